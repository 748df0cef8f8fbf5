"""The native dense check of moves (MoveCheck) against the script-side oracle: the same samples,
each looked up on the image and asked of the instrument model, must give the same first
blocked sample; and the check's refusals of what it cannot sample."""
import math
import random

import numpy as np
import pytest

import movrane_py
from movrane_tools import motion, plan
from movrane_tools.crystal import Crystal
from movrane_tools.planner import Planner
from movrane_tools.settings import MeshSettings

from drive_check import Placed

if not hasattr(movrane_py, "MoveCheck"):
    pytest.skip("the module has no move check", allow_module_level=True)


@pytest.fixture(scope="module")
def mesh(source_dir):
    planner = Planner.load(source_dir / "examples" / "instrument.xml", source_dir / "examples" / "crystal.json",
                           MeshSettings(step=0.5, min_wall_dist=2.0, threads=2))
    return planner, planner.build()


def oracle(planner, builder):
    """First blocked sample by the image array and the instrument model, in mesh degrees."""
    image = movrane_py.image_array(builder.GetImage())
    frame, checker = planner.frame, Placed(planner.space, planner.crystal)
    (s4, e4), (s2, e2) = frame.a4_range, frame.a2_range

    def collides(m4, m2):
        x = math.floor((m4 - s4) / (e4 - s4) * frame.width)
        y = math.floor((m2 - s2) / (e2 - s2) * frame.height)
        if not (0 <= x < frame.width and 0 <= y < frame.height) or image[y, x]:
            return True
        return checker.blocked(*frame.to_instrument(m4, m2))

    return lambda points, step: motion.first_collision(points, step, collides)


def test_native_check_gives_the_oracles_first_blocked_sample(mesh):
    planner, builder = mesh
    check, reference = movrane_py.MoveCheck(builder), oracle(planner, builder)
    rng = random.Random(11)
    outcomes = {"free": 0, "blocked": 0}
    for _ in range(300):
        # short moves near the free region's border as well as long ones across it
        x, y = rng.uniform(40, 125), rng.uniform(10, 140)
        points = [(x, y)] + [(x + rng.uniform(-15, 15), y + rng.uniform(-15, 15)) for _ in range(2)]
        want = reference(points, 0.1)
        got = check.FirstBlockedSample(points, 0.1, True)
        assert got == want, points
        outcomes["free" if want is None else "blocked"] += 1
        # the same in radians
        rad = check.FirstBlockedSample([tuple(math.radians(v) for v in p) for p in points], math.radians(0.1))
        assert (rad is None) == (want is None)
    assert min(outcomes.values()) >= 30, outcomes


@pytest.mark.parametrize("step", [0.0, -0.1, math.nan, math.inf])
def test_a_step_that_samples_nothing_is_refused(mesh, step):
    with pytest.raises(ValueError, match="sampling step must be a positive number"):
        movrane_py.MoveCheck(mesh[1]).FirstBlockedSample([(60, 60), (61, 61)], step, True)


def test_edge_cases_of_the_polyline(mesh):
    check = movrane_py.MoveCheck(mesh[1])
    assert check.FirstBlockedSample([], 0.1, True) is None
    assert check.FirstBlockedSample([(60, 80)], 0.1, True) is None      # one free vertex
    assert check.FirstBlockedSample([(60, 30)], 0.1, True) == (60, 30)  # on the obstacle
    hit = check.FirstBlockedSample([(60, 80), (math.nan, 80)], 0.1, True)
    assert math.isnan(hit[0])
    with pytest.raises(ValueError, match="too small"):
        check.FirstBlockedSample([(60, 80), (61, 80)], 1e-12, True)
    with pytest.raises(ValueError, match="not a pair of numbers"):
        check.FirstBlockedSample([(60, 80, 1)], 0.1, True)


def test_the_check_keeps_its_builder_alive(mesh, run_script, source_dir):
    result = run_script(f"""
        import gc
        from movrane_tools.planner import Planner
        from movrane_tools.settings import MeshSettings
        import movrane_py
        planner = Planner.load({str(source_dir / "examples" / "instrument.xml")!r},
                               settings=MeshSettings(step=1.0, min_wall_dist=2.0, threads=1))
        builder = planner.build()
        check = movrane_py.MoveCheck(builder)
        del builder, planner
        gc.collect()
        print(check.FirstBlockedSample([(60, 30)], 0.1, True))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "(60.0, 30.0)"


# A sample is blocked for a clearance it does not keep: the move's least clearance itself is
# kept, a little more is not; the first sample that falls short is the one returned.
def test_a_clearance_blocks_the_samples_nearer_to_the_walls(mesh):
    planner, builder = mesh
    check = movrane_py.MoveCheck(builder)
    a, b = planner.frame.to_mesh(-63, 74), planner.frame.to_mesh(-90, 56)  # free, towards the obstacle
    assert check.FirstBlockedSample([a, b], 0.1, True) is None
    least = check.PolylineClearance([a, b], 0.1, True)
    assert 0 < least < check.PolylineClearance([a], 0.1, True)
    assert check.FirstBlockedSample([a, b], 0.1, True, least) is None
    hit = check.FirstBlockedSample([a, b], 0.1, True, least * 1.001)
    assert hit is not None
    samples = motion.sample_polyline([a, b], 0.1)
    first_short = next(p for p in samples if check.PolylineClearance([p], 0.1, True) < least * 1.001)
    assert hit == pytest.approx(first_short)


# A length clearance blocks the samples at which two objects come nearer to each other than it:
# the least closest approach of the move is kept, a little more is not, and the first sample that
# falls short is the one returned. Each sample's approach is the instrument model's at the same
# angles (the mesh's position: crystal and sample table at half their angles).
def test_a_length_clearance_blocks_the_samples_where_objects_come_nearer(mesh):
    planner, builder = mesh
    frame = planner.frame
    check = movrane_py.MoveCheck(builder)
    a, b = frame.to_mesh(-63, 74), frame.to_mesh(-90, 56)  # free; the analyser nears the electronics rack
    least, one, other, where = check.PolylineClosestApproach([a, b], 0.1, True)
    assert {one, other} == {"analyser shielding", "electronics rack"}
    assert 0 < least < check.PolylineClosestApproach([a], 0.1, True)[0]
    assert check.FirstBlockedSample([a, b], 0.1, True) is None
    assert check.FirstBlockedSample([a, b], 0.1, True, 0, least) is None
    hit = check.FirstBlockedSample([a, b], 0.1, True, 0, least * 1.001)
    assert hit is not None

    samples = motion.sample_polyline([a, b], 0.1)
    approaches = [check.PolylineClosestApproach([p], 0.1, True) for p in samples]
    first_short = next(p for p, got in zip(samples, approaches) if got[0] < least * 1.001)
    assert hit == pytest.approx(first_short)
    assert min(got[0] for got in approaches) == least
    assert where == pytest.approx(next(p for p, got in zip(samples, approaches) if got[0] == least))
    # both forms of a clearance at once: the wall distance that the move keeps changes nothing
    keep = check.PolylineClearance([a, b], 0.1, True)
    assert check.FirstBlockedSample([a, b], 0.1, True, keep, least * 1.001) == hit

    checker = Placed(planner.space, planner.crystal)
    for p, (distance, one, other, at) in list(zip(samples, approaches))[::7]:
        checker.set(*frame.to_instrument(*p))
        assert (distance, one, other) == (pytest.approx(checker.space.GetClosestApproach()[0], abs=1e-12),
                                          *checker.space.GetClosestApproach()[1:]), p
        assert at == pytest.approx(p)


def test_closest_approach_of_polylines_without_a_position(mesh):
    check = movrane_py.MoveCheck(mesh[1])
    assert check.PolylineClosestApproach([], 0.1, True) == (math.inf, None, None, None)
    distance, one, other, at = check.PolylineClosestApproach([(60, 80), (math.nan, 80)], 0.1, True)
    assert (distance, one, other) == (0.0, None, None) and math.isnan(at[0])
    with pytest.raises(ValueError, match="sampling step must be a positive number"):
        check.PolylineClosestApproach([(60, 80), (61, 80)], 0.0, True)
    # radians and degrees sample the same move
    assert check.PolylineClosestApproach([(math.radians(60), math.radians(80))], 0.1)[:3] == \
        check.PolylineClosestApproach([(60, 80)], 0.1, True)[:3]


# Crystals and a goniometer that reach out of their drums and stage: where the tables stand
# decides whether the instrument collides, which the image (tables at half their arms' angles)
# does not show.
def long_tables(text):
    for old, new in (("<pos1>-0.15 0 0.9</pos1>\n                        <pos2>0.15 0 0.9</pos2>",
                      "<pos1>-2.0 0 0.9</pos1>\n                        <pos2>2.0 0 0.9</pos2>"),
                     ("<pos1>-0.1 0 0.9</pos1>\n                        <pos2>0.1 0 0.9</pos2>",
                      "<pos1>-1.1 0 0.9</pos1>\n                        <pos2>1.1 0 0.9</pos2>"),
                     ("<pos1>-0.12 0 0.5</pos1>\n                        <pos2>0.12 0 0.5</pos2>",
                      "<pos1>-0.9 0 0.5</pos1>\n                        <pos2>0.9 0 0.5</pos2>")):
        assert text.count(old) == 1, old
        text = text.replace(old, new)
    return text


@pytest.fixture(scope="module", params=[{}, {"ki": 2.662, "senses": "+++"}], ids=["kf, senses +-+", "ki, senses +++"])
def table_mesh(request, source_dir, tmp_path_factory):
    path = tmp_path_factory.mktemp("tables") / "long_tables.xml"
    path.write_text(long_tables((source_dir / "examples" / "instrument.xml").read_text()))
    crystal = Crystal.from_file(source_dir / "examples" / "crystal.json")
    crystal.update(**request.param)
    planner = Planner.load(path, crystal, MeshSettings(step=1.0, min_wall_dist=0, threads=2))
    return planner, planner.build()


def drive_oracle(planner):
    """First blocked sample of a drive, the instrument placed setter by setter (instrument angles
    are the mesh's times the senses) and asked for its limits and collisions."""
    space = movrane_py.InstrumentSpace(planner.space)
    instr = space.GetInstrument()
    sample = instr.GetSample()
    crystal = instr.GetMonochromator() if planner.crystal.kf_fixed else instr.GetAnalyser()
    s4, s2 = planner.frame.sense4, planner.frame.sense2

    def blocked(a4, a2, table, a3):
        sample.SetAxisAngleOut(math.radians(a4 * s4))
        sample.SetAxisAngleInternal(math.radians(a3 * s4))
        crystal.SetAxisAngleOut(math.radians(a2 * s2))
        crystal.SetAxisAngleInternal(math.radians(table * s2))
        return not space.CheckAngularLimits() or space.CheckCollision2D()

    def first(poses, step):
        samples = [tuple(poses[0])]
        for a, b in zip(poses, poses[1:]):
            n = max(1, math.ceil(math.sqrt(sum((y - x) ** 2 for x, y in zip(a, b))) / step))
            samples.extend(tuple(x + (y - x) * i / n for x, y in zip(a, b)) for i in range(1, n + 1))
        return next((p for p in samples if blocked(*p)), None)

    return first


def test_native_drive_check_gives_the_oracles_first_blocked_sample(table_mesh):
    planner, builder = table_mesh
    check, reference = movrane_py.MoveCheck(builder), drive_oracle(planner)
    rng = random.Random(5)
    outcomes = {"free": 0, "blocked": 0, "free on the image, blocked here": 0}
    for _ in range(300):
        a4, a2 = rng.uniform(40, 125), rng.uniform(15, 135)
        # the tables near half their arms' angles and the sample table anywhere, beyond its
        # limits (+-180 deg) too
        poses = [(a4, a2, a2 / 2 + rng.uniform(-25, 25), rng.uniform(-200, 200))]
        poses.append(tuple(v + rng.uniform(-10, 10) for v in poses[0]))
        want = reference(poses, 0.2)
        got = check.FirstBlockedDriveSample(poses, 0.2, True)
        assert got == (pytest.approx(want, abs=1e-9) if want else None), poses
        outcomes["free" if want is None else "blocked"] += 1
        if want and check.FirstBlockedSample([p[:2] for p in poses], 0.2, True) is None:
            outcomes["free on the image, blocked here"] += 1
        rad = check.FirstBlockedDriveSample([tuple(math.radians(v) for v in p) for p in poses], math.radians(0.2))
        assert (rad is None) == (want is None)
    assert min(outcomes.values()) >= 20, outcomes


def test_drive_check_refusals_and_edge_cases(table_mesh):
    check = movrane_py.MoveCheck(table_mesh[1])
    assert check.FirstBlockedDriveSample([], 0.1, True) is None
    free = next(p for p in ((a4, a2, a2 / 2, a3) for a4 in range(50, 120, 10) for a2 in range(40, 120, 10)
                            for a3 in range(-150, 180, 30)) if check.FirstBlockedDriveSample([p], 0.1, True) is None)
    hit = check.FirstBlockedDriveSample([free, free[:2] + (math.nan, 0)], 0.1, True)
    assert math.isnan(hit[2])
    with pytest.raises(ValueError, match="sampling step must be a positive number"):
        check.FirstBlockedDriveSample([(60, 80, 40, 0)], 0.0, True)
    with pytest.raises(ValueError, match="pose 0 is not four numbers"):
        check.FirstBlockedDriveSample([(60, 80, 40)], 0.1, True)
    # with the tables at half the arms' angles the drive's approach is the image's placement's
    for a4, a2 in ((60, 80), (70, 90), (100, 50)):
        got = check.DriveClosestApproach([(a4, a2, a2 / 2, a4 / 2)], 0.1, True)
        want = check.PolylineClosestApproach([(a4, a2)], 0.1, True)
        assert got[1:] == want[1:] and got[0] == pytest.approx(want[0], abs=1e-12)


def timed_drive(a, b, speeds, dt):
    """The positions of motors started together at a and running to b, each at its speed,
    every dt seconds until the last arrives: a simulation of the drive by the clock."""
    end = max(abs(y - x) / v for x, y, v in zip(a, b, speeds))
    steps = max(1, math.ceil(end / dt))
    return [tuple(x + math.copysign(min(v * end * i / steps, abs(y - x)), y - x) for x, y, v in zip(a, b, speeds))
            for i in range(steps + 1)]


# A move whose arms' line is free with the tables at half their arms' angles, as the image has
# them, but which the crystal table running at its own speed, or the sample table standing
# still, takes into a collision: the move check splits it, and every piece it writes is free as
# the motors drive it, simulated by the clock on the instrument.
def test_tables_where_their_motors_hold_them_split_the_move(table_mesh):
    planner, builder = table_mesh
    moves = planner.moves
    oracle = drive_oracle(planner)
    rng = random.Random(3)
    found = 0
    for _ in range(20000):
        a3 = rng.uniform(-170, 170)
        a = (rng.uniform(40, 125), rng.uniform(15, 135))
        b = (a[0] + rng.uniform(-20, 20), a[1] + rng.uniform(-40, 40))
        if moves.check.FirstBlockedSample(motion.bent_line(a, b, moves.speeds), moves.step, True) is not None:
            continue
        if moves.drive_blocked(moves.drive(a, a, a3)) or moves.drive_blocked(moves.drive(b, b, a3)):
            continue  # the ends themselves collide where the sample table stands
        if moves.drive_blocked(moves.drive(a, b, a3)) is None:
            continue
        try:
            vertices, splits = moves.drivable([a, b], 0, a3)
        except plan.PlanError:
            continue  # no split helps this one
        assert splits == 1 and len(vertices) > 2
        s3 = a3 * planner.frame.sense4
        for p, q in zip(vertices, vertices[1:]):
            drive = timed_drive((p[0], p[1], p[1] / 2, s3), (q[0], q[1], q[1] / 2, s3), moves.drive_speeds, 0.02)
            assert oracle(drive, 10.0) is None, (a, b, p, q)
        found += 1
        if found == 5:
            break
    assert found == 5
