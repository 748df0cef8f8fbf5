"""The floor plan of the module against the collision verdict: on random positions of both
example halls, the footprints it gives overlap, by an overlap test of this file's own, exactly
where CheckCollision2D reports a collision, over the pairs of objects that the check compares;
the pairs it names are those that overlap, and its closest pair is the nearest one. And the
`movrane show` command that draws it."""
import math
import os
import random

import pytest
from PIL import Image

import movrane_py

from drive_check import load_space, run_movrane

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
HALLS = ["instrument.xml", "crowded_hall.xml"]

# ----------------------------------------------------------------------------
# an overlap test of the test's own: separating axes for two convex polygons, point distances
# for circles
# ----------------------------------------------------------------------------


def _sub(p, q):
    return p[0] - q[0], p[1] - q[1]


def _segment_distance(p, a, b):
    ex, ey = _sub(b, a)
    wx, wy = _sub(p, a)
    length2 = ex * ex + ey * ey
    t = 0.0 if length2 == 0 else min(1.0, max(0.0, (wx * ex + wy * ey) / length2))
    return math.hypot(wx - t * ex, wy - t * ey)


def _edges(poly):
    return [(poly[i], poly[(i + 1) % len(poly)]) for i in range(len(poly))]


def _projections_overlap(p, q):
    """No edge normal of p or q separates the two convex polygons."""
    for a, b in _edges(p) + _edges(q):
        nx, ny = b[1] - a[1], a[0] - b[0]
        pa = [nx * x + ny * y for x, y in p]
        pb = [nx * x + ny * y for x, y in q]
        if max(pa) <= min(pb) or max(pb) <= min(pa):
            return False
    return True


def _inside(poly, point):
    """Strictly inside a convex polygon of either orientation."""
    sides = [(b[0] - a[0]) * (point[1] - a[1]) - (b[1] - a[1]) * (point[0] - a[0]) for a, b in _edges(poly)]
    return all(s > 0 for s in sides) or all(s < 0 for s in sides)


def distance(f, g):
    """The least distance between two footprints, 0 where they share area."""
    if f["kind"] == "circle" and g["kind"] == "circle":
        return max(0.0, math.dist(f["centre"], g["centre"]) - f["radius"] - g["radius"])
    if f["kind"] == "polygon" and g["kind"] == "polygon":
        p, q = f["points"], g["points"]
        if _projections_overlap(p, q):
            return 0.0
        return min(min(_segment_distance(v, a, b) for v in p for a, b in _edges(q)),
                   min(_segment_distance(v, a, b) for v in q for a, b in _edges(p)))
    circle, poly = (f, g) if f["kind"] == "circle" else (g, f)
    if _inside(poly["points"], circle["centre"]):
        return 0.0
    rim = min(_segment_distance(circle["centre"], a, b) for a, b in _edges(poly["points"]))
    return max(0.0, rim - circle["radius"])


# The footprint sets of the check: (axis, sides, kind).
ALL = ("incoming", "internal", "outgoing")
SETS = {
    "C1": ("monochromator", ALL, "circle"), "C2": ("monochromator", ALL[1:], "circle"),
    "C3": ("sample", ALL, "circle"), "C4": ("analyser", ALL, "circle"),
    "P1": ("monochromator", ALL, "polygon"), "P2": ("monochromator", ALL[:1], "polygon"),
    "P3": ("monochromator", ALL[1:], "polygon"), "P4": ("sample", ALL, "polygon"),
    "P5": ("sample", ALL[:1], "polygon"), "P6": ("analyser", ALL, "polygon"),
    "P7": ("analyser", ALL[2:], "polygon"),
}
WALL_BOX_AGAINST = ("P3", "P4", "P6", "C2", "C3", "C4")
WALL_CIRCLE_AGAINST = ("C2", "C3", "C4", "P1", "P4", "P6")
BETWEEN_AXES = [("C1", "C3"), ("C3", "C4"), ("C1", "C4"), ("C1", "P6"), ("C1", "P4"), ("C3", "P2"), ("C3", "P6"),
                ("C4", "P1"), ("C4", "P5"), ("P6", "P1"), ("P4", "P7")]


def pairs_compared(footprints):
    """The index pairs of the footprints that the collision check compares."""
    def members(name):
        axis, sides, kind = SETS[name]
        return [i for i, f in enumerate(footprints) if f["axis"] == axis and f["side"] in sides and f["kind"] == kind]

    pairs = set()
    for w, wall in enumerate(footprints):
        if wall["axis"] == "wall":
            against = WALL_BOX_AGAINST if wall["kind"] == "polygon" else WALL_CIRCLE_AGAINST
            pairs |= {frozenset((w, i)) for name in against for i in members(name)}
    for a, b in BETWEEN_AXES:
        pairs |= {frozenset((i, j)) for i in members(a) for j in members(b)}
    return pairs


def placed(space, mono_moves, a4, a2):
    """A copy of the space with the angles set by the axis setters as the image sets them: the
    sample's and the moving crystal's arms, every table at half its arm."""
    copy = movrane_py.InstrumentSpace(space)
    instr = copy.GetInstrument()
    mono, sample, ana = instr.GetMonochromator(), instr.GetSample(), instr.GetAnalyser()
    moving, fixed = (mono, ana) if mono_moves else (ana, mono)
    for axis, angle in ((sample, a4), (moving, a2), (fixed, fixed.GetAxisAngleOut())):
        axis.SetAxisAngleOut(angle)
        axis.SetAxisAngleInternal(angle / 2)
    return copy


@pytest.mark.parametrize("hall", HALLS)
def test_drawn_shapes_overlap_exactly_where_the_check_says(hall):
    space = load_space(os.path.join(EXAMPLES, hall))
    rng = random.Random(11)
    verdicts, first = [], {}
    for trial in range(300):
        mono_moves = trial % 3 != 0
        a4, a2 = rng.uniform(-math.pi, math.pi), rng.uniform(-math.pi, math.pi)
        at = f"{hall}, {'mono' if mono_moves else 'ana'} moves, a4 {math.degrees(a4):.3f}, a2 {math.degrees(a2):.3f}"
        plan = movrane_py.floor_plan(space, mono_moves, a4, a2)
        fs = plan["footprints"]
        there = placed(space, mono_moves, a4, a2)
        collides = there.CheckCollision2D()
        # placed where the image places the instrument, as the setters place it
        assert there.GetFloorPlan() == plan, at
        verdicts.append(collides)

        pairs = pairs_compared(fs)
        assert pairs, at
        # the module's own list of what it compares, each pair once, the same at every position
        assert {frozenset(p) for p in plan["pairs"]} == pairs and len(plan["pairs"]) == len(pairs), at
        assert plan["pairs"] == first.setdefault(mono_moves, plan["pairs"]), at
        apart = {pair: distance(*(fs[i] for i in pair)) for pair in pairs}
        overlapping = {pair for pair, d in apart.items() if d == 0}
        assert bool(overlapping) == collides, at
        assert plan["collides"] == collides, at
        assert plan["within_limits"] == there.CheckAngularLimits(), at
        assert {frozenset(p) for p in plan["colliding"]} == overlapping, at
        assert all(frozenset(p) in pairs for p in plan["colliding"]), at

        d, i, j, p, q = plan["closest"]
        assert d == pytest.approx(min(apart.values()), abs=1e-9), at
        assert apart[frozenset((i, j))] == pytest.approx(d, abs=1e-9), at
        closest = there.GetClosestApproach()
        assert d == closest[0], at
        assert {fs[i]["name"], fs[j]["name"]} == set(closest[1:]), at
        if d > 0:
            assert math.dist(p, q) == pytest.approx(d, abs=1e-9), at
    # both verdicts must be common, or the agreement says little
    assert 0.25 < sum(verdicts) / len(verdicts) < 0.75, sum(verdicts)


def test_the_space_at_its_own_angles_is_the_position_it_stands_at(example):
    space = load_space(example["instrument"])
    instr = space.GetInstrument()
    a4, a2 = instr.GetSample().GetAxisAngleOut(), instr.GetMonochromator().GetAxisAngleOut()
    here = space.GetFloorPlan()
    for axis in (instr.GetMonochromator(), instr.GetSample(), instr.GetAnalyser()):
        axis.SetAxisAngleInternal(axis.GetAxisAngleOut() / 2)
    assert movrane_py.floor_plan(space, True, a4, a2) == space.GetFloorPlan()
    assert here["collides"] == space.CheckCollision2D()
    names = [f["name"] for f in here["footprints"]]
    assert "monochromator drum" in names and "pillar" in names
    # the beam: each axis stands where the one before it sends the beam
    for before, axis in zip(here["axes"], here["axes"][1:]):
        assert axis["incoming"] == pytest.approx(before["outgoing"], abs=1e-12)
        dx, dy = (axis["position"][k] - before["position"][k] for k in (0, 1))
        assert math.atan2(dy, dx) == pytest.approx(before["outgoing"], abs=1e-12)


def _turned(point, about, angle):
    c, s = math.cos(angle), math.sin(angle)
    dx, dy = point[0] - about[0], point[1] - about[1]
    return about[0] + c * dx - s * dy, about[1] + s * dx + c * dy


def _geometry(f):
    return [c for p in f["points"] for c in p] if f["kind"] == "polygon" else [*f["centre"], f["radius"]]


def _turned_geometry(f, about, angle):
    if f["kind"] == "polygon":
        return [c for p in f["points"] for c in _turned(p, about, angle)]
    return [*_turned(f["centre"], about, angle), f["radius"]]


@pytest.mark.parametrize("mono_moves", [True, False])
@pytest.mark.parametrize("a3, table", [
    (0.0, 0.0), (90.0, 0.0), (-90.0, 0.0), (360.0, 0.0), (450.0, 0.0),
    # the moving crystal's table on its own, and both at once
    (0.0, 25.0), (-90.0, -40.0),
])
def test_the_tables_turn_where_they_are_given(example, mono_moves, a3, table):
    """The sample table's objects stand turned by a3 about the sample's axis from where a3 = 0
    puts them, the moving crystal's table's by its angle about its axis; nothing else moves."""
    space = load_space(example["instrument"])
    a4, a2 = math.radians(-70), math.radians(50)
    plan = movrane_py.floor_plan(space, mono_moves, a4, a2, math.radians(table), math.radians(a3))
    zero = movrane_py.floor_plan(space, mono_moves, a4, a2, 0.0, 0.0)
    crystal = "monochromator" if mono_moves else "analyser"
    turns = {"sample": math.radians(a3), crystal: math.radians(table)}
    axes = {axis["name"]: axis for axis in plan["axes"]}
    assert [f["name"] for f in plan["footprints"]] == [f["name"] for f in zero["footprints"]]
    turned = 0
    for f, f0 in zip(plan["footprints"], zero["footprints"]):
        if f["side"] == "internal" and f["axis"] in turns:
            about, angle = axes[f["axis"]]["position"], turns[f["axis"]]
            assert _geometry(f) == pytest.approx(_turned_geometry(f0, about, angle), abs=1e-9), f["name"]
            turned += 1
        else:
            assert f == f0, f["name"]
    assert turned >= 2  # the example has objects on both tables
    for axis, axis0 in zip(plan["axes"], zero["axes"]):
        turn = turns.get(axis["name"], 0.0)
        assert math.remainder(axis["internal"] - axis0["internal"] - turn, math.tau) == pytest.approx(0, abs=1e-12)
        assert axis["outgoing"] == axis0["outgoing"] and axis["position"] == axis0["position"]


@pytest.mark.parametrize("mono_moves", [True, False])
def test_the_tables_at_half_their_arms_are_the_image_placement(example, mono_moves):
    space = load_space(example["instrument"])
    a4, a2 = math.radians(-70), math.radians(50)
    assert movrane_py.floor_plan(space, mono_moves, a4, a2, a2 / 2, a4 / 2) == movrane_py.floor_plan(
        space, mono_moves, a4, a2)


@pytest.fixture(scope="module", params=[{}, {"ki": 2.662, "senses": "+++"}], ids=["kf, senses +-+", "ki, senses +++"])
def long_tables_planner(request, source_dir, tmp_path_factory):
    """The example with crystals and a goniometer that reach out of their drums and stage, so
    that where the tables stand decides what collides."""
    from movrane_tools.crystal import Crystal
    from movrane_tools.planner import Planner
    from movrane_tools.settings import MeshSettings
    from test_move_check import long_tables

    path = tmp_path_factory.mktemp("tables") / "long_tables.xml"
    path.write_text(long_tables((source_dir / "examples" / "instrument.xml").read_text()))
    crystal = Crystal.from_file(source_dir / "examples" / "crystal.json")
    crystal.update(**request.param)
    planner = Planner.load(path, crystal, MeshSettings(step=1.0, min_wall_dist=0, threads=2))
    planner.build()
    return planner


def test_the_tables_stand_where_the_move_check_places_them(long_tables_planner):
    """At random drive poses the floor plan with the tables is what the move check checks: the
    same verdict, the same closest pair at the same distance, also where the tables' angles
    decide them."""
    planner, rng = long_tables_planner, random.Random(5)
    check = movrane_py.MoveCheck(planner.builder)
    s4, s2 = planner.frame.sense4, planner.frame.sense2
    kf = planner.crystal.kf_fixed

    def plan_at(*angles):
        return movrane_py.floor_plan(planner.space, kf, *(math.radians(v) for v in angles))

    def verdict(plan):
        return plan["closest"][0], plan["collides"]

    verdicts, decided = [], {"table": 0, "a3": 0}
    for trial in range(300):
        a4, a2, table, a3 = (rng.uniform(-180, 180) for _ in range(4))
        at = f"a4 {a4:.3f}, a2 {a2:.3f}, table {table:.3f}, a3 {a3:.3f}"
        plan = plan_at(a4, a2, table, a3)
        # the move check's poses are without the senses: the sample's for a4 and a3
        pose = [(a4 * s4, a2 * s2, table * s2, a3 * s4)]
        blocked = check.FirstBlockedDriveSample(pose, 1.0, True) is not None
        assert blocked == (plan["collides"] or not plan["within_limits"]), at
        distance, a, b, _ = check.DriveClosestApproach(pose, 1.0, True)
        d, i, j, _, _ = plan["closest"]
        assert d == distance, at
        if d > 0:  # of overlapping pairs either may be named
            assert {plan["footprints"][i]["name"], plan["footprints"][j]["name"]} == {a, b}, at
        verdicts.append(plan["collides"])
        decided["table"] += verdict(plan_at(a4, a2, -table, a3)) != verdict(plan)
        decided["a3"] += verdict(plan_at(a4, a2, table, -a3)) != verdict(plan)
    assert 0.1 < sum(verdicts) / len(verdicts) < 0.9, sum(verdicts)
    # the tables' own angles must matter often enough for the agreement to say something
    assert min(decided.values()) >= 5, decided


def test_an_angle_that_is_no_number_is_refused(example):
    space = load_space(example["instrument"])
    with pytest.raises(ValueError, match="finite"):
        movrane_py.floor_plan(space, True, float("nan"), 1.0)


# ----------------------------------------------------------------------------
# the command
# ----------------------------------------------------------------------------

@pytest.mark.parametrize("hall, position, verdict", [
    ("instrument.xml", [], "free: closest"),
    ("instrument.xml", ["--at", 1, 0, 1, 2.5], "free: closest"),
    ("instrument.xml", ["--at-angles", -90, 40], 'collides: "electronics rack" and "detector arm"'),
    ("crowded_hall.xml", ["--at-angles", -40, 30], "collides: "),
])
def test_show_draws_the_floor_plan(example, tmp_path, hall, position, verdict):
    result = run_movrane("show", os.path.join(EXAMPLES, hall), "--crystal", example["crystal"], *position,
                         "--size", "400x300", "-o", tmp_path / "floor.png")
    assert result.returncode == 0, result.stderr
    assert verdict in result.stdout
    with Image.open(tmp_path / "floor.png") as picture:
        assert picture.format == "PNG" and picture.size == (400, 300)
        # the colliding pairs drawn in red
        rgb = picture.convert("RGB").tobytes()
        red = sum(1 for k in range(0, len(rgb), 3) if rgb[k] > 180 and rgb[k + 1] < 80 and rgb[k + 2] < 80)
        assert (red > 0) == verdict.startswith("collides")
    assert os.listdir(tmp_path) == ["floor.png"]


@pytest.mark.parametrize("position, hkle", [
    (["--at", 1, 0, 1, 2.5], (1, 0, 1, 2.5)),
    (["--at", 3, 0, 3, 40], (3, 0, 3, 40)),
    # no point, no sample angle: the table where the image places it
    (["--at-angles", -90, 40], None),
])
def test_show_stands_the_sample_table_where_it_is_known(example, tmp_path, position, hkle):
    from movrane_tools import cli, show
    from movrane_tools.planner import Planner

    opts = cli.parser().parse_args([str(a) for a in ["show", example["instrument"], "--crystal", example["crystal"],
                                                     *position, "-o", tmp_path / "floor.png"]])
    plan, where = show.floor_plan_of(opts)
    planner = Planner.of_options(opts)
    kf = planner.crystal.kf_fixed
    if hkle is None:
        a4, a2 = position[1:]
        a3 = a4 / 2
    else:
        a4, a2 = planner.angles_of(hkle)
        a3 = planner.table_angle(hkle)
        assert f"sample table a3 = {a3:.3f} deg" in where
        # the point's sample angle is not where the image would stand the table
        assert plan != movrane_py.floor_plan(planner.space, kf, math.radians(a4), math.radians(a2))
    assert plan == movrane_py.floor_plan(planner.space, kf, *(math.radians(v) for v in (a4, a2, a2 / 2, a3)))


@pytest.mark.parametrize("args, code, message", [
    (["--at", 10, 0, 0, 0], 3, "the position (h, k, l, E) = (10, 0, 0, 0 meV): the scattering triangle does not close"),
    (["--at", 1, 0, 0], 2, "argument --at: expected 4 arguments"),
    (["--at", 1, 0, 1, 2.5, "--at-angles", 1, 2], 2, "not allowed with argument"),
    (["--at-angles", "nan", 2], 2, "expected a finite number"),
])
def test_show_refuses_a_wrong_position_and_writes_nothing(example, tmp_path, args, code, message):
    result = run_movrane("show", example["instrument"], "--crystal", example["crystal"], *args,
                         "-o", tmp_path / "floor.png")
    assert result.returncode == code
    assert "Traceback" not in result.stderr
    assert message in result.stderr.strip().splitlines()[-1]
    assert os.listdir(tmp_path) == []


def test_show_refuses_a_missing_instrument_file(tmp_path):
    result = run_movrane("show", tmp_path / "none.xml", "--at-angles", -60, 60, "-o", tmp_path / "floor.png")
    assert result.returncode == 1
    assert result.stderr.startswith("movrane show: error: cannot load instrument file")
    assert os.listdir(tmp_path) == []
