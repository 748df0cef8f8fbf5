"""The module's placement of the instrument at one (a4, a2) position and its verdict, against
the tests' own hand: a copy of the space placed setter by setter and asked by the model's own
checks, on both examples, with the monochromator moving (kf fixed) and with the analyser
moving (ki fixed)."""
import math
import random

import pytest

import movrane_py
from drive_check import Placed, load_space
from movrane_tools.crystal import Crystal
from movrane_tools.planner import Planner

INSTRUMENTS = ("instrument.xml", "crowded_hall.xml")
# kf fixed moves the monochromator; ki fixed, the analyser
FIXED = {"kf": {}, "ki": {"ki": 1.55}}
CASES = [(name, fixed) for name in INSTRUMENTS for fixed in FIXED]


def _setup(source_dir, name, fixed):
    crystal = Crystal.from_file(source_dir / "examples" / "crystal.json")
    crystal.update(**FIXED[fixed])
    space = load_space(source_dir / "examples" / name)
    return space, crystal


def _limits(axis, internal=False):
    """The limits of the arm, or of the table, in degrees."""
    if internal:
        return (math.degrees(axis.GetAxisAngleInternalLowerLimit()),
                math.degrees(axis.GetAxisAngleInternalUpperLimit()))
    return math.degrees(axis.GetAxisAngleOutLowerLimit()), math.degrees(axis.GetAxisAngleOutUpperLimit())


def _positions(oracle, count, seed):
    """Random positions (degrees) over the arms' limits and a little beyond (a2 where the moving
    crystal's table, at half of it, may stand), then each arm at each of its limits and one step
    past it, the other arm where the first random position has it."""
    rng = random.Random(seed)
    (lo4, hi4), (lo2, hi2) = _limits(oracle.sample), _limits(oracle.crystal)
    table = _limits(oracle.crystal, internal=True)
    lo2, hi2 = max(lo2, 2 * table[0]), min(hi2, 2 * table[1])
    out = [(rng.uniform(lo4 - 5, hi4 + 5), rng.uniform(lo2 - 5, hi2 + 5)) for _ in range(count)]
    past = 1e-6
    a4, a2 = out[0]
    out += [(v, a2) for v in (lo4, lo4 - past, hi4, hi4 + past)]
    out += [(a4, v) for v in (lo2, lo2 - past, hi2, hi2 + past)]
    return out


def _module(space, crystal, rule, a4, a2):
    return movrane_py.position_verdict(space, crystal.kf_fixed, rule, math.radians(a4), math.radians(a2))


@pytest.mark.parametrize("name, fixed", CASES)
def test_image_placement_verdict_is_the_instruments_own(source_dir, name, fixed):
    space, crystal = _setup(source_dir, name, fixed)
    planner = Planner(space, crystal)  # the tools' space: the fixed crystal put in place there
    oracle = Placed(space, crystal)
    seen = {0: 0, 240: 0, 255: 0}
    for a4, a2 in _positions(oracle, 3000, seed=len(name) + len(fixed)):
        want = oracle.pixel(a4, a2)
        assert _module(planner.space, crystal, movrane_py.PlacementRule_IMAGE, a4, a2) == want, (a4, a2)
        seen[want] += 1
        if planner.frame.contains(*planner.frame.to_mesh(a4, a2)):
            assert planner.verdict((a4, a2)) == {0: None, 240: "is outside the angular limits",
                                                 255: "collides"}[want], (a4, a2)
    assert min(seen.values()) >= 10, seen


@pytest.mark.parametrize("name, fixed", CASES)
def test_search_placement_keeps_the_sample_table_and_the_fixed_crystal(source_dir, name, fixed):
    space, crystal = _setup(source_dir, name, fixed)
    oracle = Placed(space, crystal)
    instr = oracle.space.GetInstrument()
    fixed_axis = instr.GetAnalyser() if crystal.kf_fixed else instr.GetMonochromator()
    rng = random.Random(7)
    seen = {0: 0, 240: 0, 255: 0}
    differs = 0
    for a4, a2 in _positions(oracle, 3000, seed=11):
        # the sample table and the fixed crystal's table off the image's half angles, at times
        # past their limits
        a3 = rng.uniform(-200, 200)
        instr.GetSample().SetAxisAngleInternal(math.radians(a3))
        fixed_axis.SetAxisAngleInternal(fixed_axis.GetAxisAngleOut() / 2 + math.radians(rng.uniform(-40, 40)))
        standing = movrane_py.InstrumentSpace(oracle.space)
        got = _module(standing, crystal, movrane_py.PlacementRule_SEARCH, a4, a2)
        # by hand: only a4, the moving arm and its table
        oracle.sample.SetAxisAngleOut(math.radians(a4))
        oracle.crystal.SetAxisAngleOut(math.radians(a2))
        oracle.crystal.SetAxisAngleInternal(math.radians(a2) / 2)
        if not oracle.space.CheckAngularLimits():
            want = 240
        else:
            want = 255 if oracle.space.CheckCollision2D() else 0
        assert got == want, (a4, a2, a3)
        seen[want] += 1
        differs += _module(standing, crystal, movrane_py.PlacementRule_IMAGE, a4, a2) != want
    assert min(seen.values()) >= 10, seen
    assert differs >= 20  # the rule decides something
