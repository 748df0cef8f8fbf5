"""`movrane scan` and plan_scan: the scan file, one script through every point in order with its
markers and at-point commands, every move safe as the motors drive it, unreachable points
listed (nothing written) or skipped, and a clean stop on Ctrl-C."""
import math
import os
import threading

import numpy as np
import pytest

import movrane_py
from movrane_tools import cli, scan
from movrane_tools.crystal import Crystal

from drive_check import Placed, assert_drivable, load_space, nicos_vertices, run_movrane

if not hasattr(movrane_py.PathsBuilder, "FindPath"):
    pytest.skip("the module has no path search", allow_module_level=True)

START = (1, 0, 0, 0)
PASSAGE = ["--min-wall-dist", "2"]
POINTS = [(1, 0, 1, 0), (1, 0, 1, 2), (1.2, 0, 1, 2), (1.4, 0, 1, 2)]
# |Q| of (5, 0, 5) is far beyond what ki and kf reach; (3, 0, 3, 40) lies in the pocket below the
# obstacle's tip, whose passage the default distance to walls (5 deg) closes
NO_TRIANGLE, BEHIND_PASSAGE = (5, 0, 5, 0), (3, 0, 3, 40)


def scripts_hkle(hkle):
    return "(" + ", ".join(f"{v:g}" for v in hkle) + ")"


def run_scan(*args, cwd=None):
    return run_movrane("scan", *args, cwd=cwd)


def write_points(path, points):
    path.write_text("# h k l E\n" + "".join(" ".join(f"{v:g}" for v in p) + "\n" for p in points))
    return path


def instrument_angles(crystal_file, hkle):
    crystal = Crystal.from_file(crystal_file)
    return tuple(math.degrees(a) for a in crystal.angles_of(crystal.calculator(), *hkle))


# ----------------------------------------------------------------------------
# the scan file
# ----------------------------------------------------------------------------

def test_scan_file_reads_points_comments_and_a_header(tmp_path):
    f = tmp_path / "scan.txt"
    f.write_text("# energy scan\n\nH K L E\n1 0 1 0   # first\n1, 0, 1, 2.5\n\t1.5 0 -1 -3\n")
    points = scan.read_scan_file(f)
    assert [(p.number, p.hkle, p.line) for p in points] == [
        (1, (1, 0, 1, 0), 4), (2, (1, 0, 1, 2.5), 5), (3, (1.5, 0, -1, -3), 6)]


@pytest.mark.parametrize("text, line, what", [
    ("1 0 1\n", 1, "four finite numbers"),
    ("1 0 1 0\n1 0 1 0 0\n", 2, "four finite numbers"),
    ("1 0 1 0\nh k l E\n", 2, "the numbers h k l E"),      # a header only before the first point
    ("1 0 x 0\n", 1, "the numbers h k l E"),
    ("1 0 1 nan\n", 1, "four finite numbers"),
    ("1 0 1 inf\n", 1, "four finite numbers"),
])
def test_scan_file_names_the_bad_line(tmp_path, text, line, what):
    f = tmp_path / "scan.txt"
    f.write_text(text)
    with pytest.raises(ValueError, match=rf"scan.txt:{line}: expected {what}"):
        scan.read_scan_file(f)


@pytest.mark.parametrize("text", ["", "# only a comment\n\n", "h k l E\n"])
def test_scan_file_without_points_is_refused(tmp_path, text):
    f = tmp_path / "scan.txt"
    f.write_text(text)
    with pytest.raises(ValueError, match="no scan points"):
        scan.read_scan_file(f)


# ----------------------------------------------------------------------------
# end to end
# ----------------------------------------------------------------------------

def split_at_markers(text):
    """The script's path vertices between its markers: [(marker, [command lines], vertices)]."""
    sections, vertices, current = [], [], None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("# point "):
            current = (line, [], nicos_vertices("\n".join(vertices)))
            sections.append(current)
            vertices = []
        elif line.startswith("maw(stt, "):
            vertices.append(line)
            current = None
        elif not line or line == "finally:":
            current = None  # the script's closing part
        elif current is not None and not line.startswith("#"):
            current[1].append(line)
    return sections


def test_scan_end_to_end(example, tmp_path):
    points = write_points(tmp_path / "points.txt", POINTS)
    out = tmp_path / "scan.py"
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START, *PASSAGE,
                      "--at-point", "count(60)", "-o", out)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert sorted(os.listdir(tmp_path)) == ["points.txt", "scan.png", "scan.py", "scan_table.txt"]
    for i in range(1, len(POINTS) + 1):
        assert f"point {i} of {len(POINTS)}: " in result.stdout
    assert f"planned {len(POINTS)} of {len(POINTS)} points" in result.stdout

    text = out.read_text()
    compile(text, str(out), "exec")
    assert text.startswith("# movrane scan: NICOS script of a planned scan\n") and "kf(" not in text
    sections = split_at_markers(text)
    assert [s[0].split(":")[0] for s in sections] == [f"# point {i} of {len(POINTS)}" for i in range(1, 5)]
    # at each point the sample table turns, the instrument must read the point, then it counts
    for i, (_, commands, _) in enumerate(sections, 1):
        assert len(commands) == 3 and commands[0].startswith("maw(sth, ") and commands[2] == "count(60)"
        assert commands[1] == f"_movrane_at('point {i} of {len(POINTS)}', {scripts_hkle(POINTS[i - 1])}, _movrane_stop)"
    # each point's moves end on the point itself, and the first starts where the instrument is
    for (marker, _, vertices), hkle in zip(sections, POINTS):
        assert vertices, marker
        assert vertices[-1] == pytest.approx(instrument_angles(example["crystal"], hkle), abs=1e-3), marker
    route = nicos_vertices(text)
    assert route[0] == pytest.approx(instrument_angles(example["crystal"], START), abs=1e-3)
    assert_drivable(example["instrument"], example["crystal"], route)

    # the raw table holds the same route (without the senses) and the markers, but no commands
    table = (tmp_path / "scan_table.txt").read_text().splitlines()
    rows = np.array([[float(v) for v in line.split()] for line in table if not line.startswith("#")])
    assert rows.shape == (len(route), 2)
    assert rows == pytest.approx(np.array([(-a4, a2) for a4, a2 in route]), abs=1e-3)
    assert [line for line in table if line.startswith("# point ")] == [s[0] for s in sections]
    assert "count(60)" not in "\n".join(table)


def test_unreachable_points_are_listed_and_nothing_is_written(example, tmp_path):
    points = write_points(tmp_path / "points.txt", [POINTS[0], NO_TRIANGLE, BEHIND_PASSAGE, POINTS[1]])
    out = tmp_path / "scan.py"
    out.write_text("old script\n")
    # 5 deg from the walls close the passage to the point behind it
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                      "--at-point", "count(60)", "--min-wall-dist", 5, "-o", out)
    assert result.returncode == 3, result.stdout + result.stderr
    lines = result.stderr.strip().splitlines()
    assert lines[0] == "movrane scan: error: 2 of 4 scan points cannot be reached:"
    assert lines[1].startswith("  point 2 of 4 (5, 0, 5, 0 meV) (line 3): the scattering triangle does not close")
    assert lines[2].startswith("  point 3 of 4 (3, 0, 3, 40 meV) (line 4): no collision-free path from point 1 "
                               "to point 3")
    assert len(lines) == 3
    assert out.read_text() == "old script\n"
    assert sorted(os.listdir(tmp_path)) == ["points.txt", "scan.py"]


def test_min_clearance_beyond_the_instrument_reaches_no_point(example, tmp_path):
    points = write_points(tmp_path / "points.txt", POINTS[:2])
    out = tmp_path / "scan.py"
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START, *PASSAGE,
                      "--min-clearance", 0.56, "-o", out)
    assert result.returncode == 3, result.stdout + result.stderr
    lines = result.stderr.strip().splitlines()
    assert lines[0] == "movrane scan: error: none of the 2 scan points can be reached:"
    assert len(lines) == 3 and all(" path refused: move 1 from " in line for line in lines[1:])
    assert all(line.endswith('("sample stage" and "analyser shielding" 0.55 apart there, --min-clearance 0.56)')
               for line in lines[1:])
    assert sorted(os.listdir(tmp_path)) == ["points.txt"]


# By default a move that the usual wall distance closes is planned at the largest distance that
# opens it, and driven keeping that distance.
def test_a_point_behind_a_narrow_passage_is_reached_by_default(example, tmp_path):
    points = write_points(tmp_path / "points.txt", [POINTS[0], BEHIND_PASSAGE])
    out = tmp_path / "scan.py"
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                      "--no-picture", "--no-table", "-o", out)
    assert result.returncode == 0, result.stderr
    vertices = nicos_vertices(out.read_text())
    assert vertices[-1] == pytest.approx(instrument_angles(example["crystal"], BEHIND_PASSAGE), abs=1e-3)  # as written
    assert_drivable(example["instrument"], example["crystal"], vertices)


def test_skipped_points_leave_the_route_at_the_last_point_reached(example, tmp_path):
    points = write_points(tmp_path / "points.txt", [POINTS[0], NO_TRIANGLE, BEHIND_PASSAGE, POINTS[1]])
    out = tmp_path / "scan.py"
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                      "--skip-unreachable", "--min-wall-dist", 5, "--no-picture", "--no-table", "-o", out)
    assert result.returncode == 0, result.stderr
    assert "skipped 2 of 4 scan points:" in result.stdout
    text = out.read_text()
    compile(text, str(out), "exec")
    markers = [line.strip() for line in text.splitlines() if line.strip().startswith("# point ")]
    assert [m.split(":")[0] for m in markers] == [
        "# point 1 of 4", "# point 2 of 4 skipped", "# point 3 of 4 skipped", "# point 4 of 4"]
    sections = split_at_markers(text)
    p1, p4 = (instrument_angles(example["crystal"], hkle) for hkle in (POINTS[0], POINTS[1]))
    assert sections[0][2][-1] == pytest.approx(p1, abs=1e-3)
    assert sections[1][2] == [] and sections[2][2] == []
    assert sections[3][2][-1] == pytest.approx(p4, abs=1e-3)
    route = nicos_vertices(text)
    assert_drivable(example["instrument"], example["crystal"], route)
    assert sorted(os.listdir(tmp_path)) == ["points.txt", "scan.py"]


@pytest.mark.parametrize("command, message", [
    ("count(60)\nmove(stt, 0)", "needs one line of script"),
    ("count(60", "is not a valid script line"),
    ("  ", "needs one line of script"),
])
def test_bad_at_point_command_is_refused_before_any_work(example, tmp_path, command, message):
    points = write_points(tmp_path / "points.txt", POINTS[:1])
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                      "--at-point", command, "-o", tmp_path / "scan.py")
    assert result.returncode == 1
    assert message in result.stderr and result.stdout == ""
    assert os.listdir(tmp_path) == ["points.txt"]


@pytest.mark.parametrize("args, message", [
    (["-o", "points.txt"], "the output and the scan file must be different files"),
    (["-o", "points.py", "--table", "points.txt"], "the table and the scan file must be different files"),
    (["-o", "a.py", "--picture", "a_table.txt"], "the picture and the table must be different files"),
    (["-o", "a.py", "--table", "inst.xml"], "the table and the instrument file must be different files"),
    (["-o", "a.py", "--table", "./sub/../crystal.json"], "the table and the crystal file must be different files"),
    (["-o", "linked_points.txt"], "the output and the scan file must be different files"),
])
def test_outputs_must_not_overwrite_each_other_or_the_inputs(example, tmp_path, args, message):
    write_points(tmp_path / "points.txt", POINTS[:1])
    os.symlink("points.txt", tmp_path / "linked_points.txt")
    (tmp_path / "sub").mkdir()
    inputs = {"inst.xml": example["instrument"], "crystal.json": example["crystal"]}
    for name, source in inputs.items():
        (tmp_path / name).write_text(open(source).read())
    before = sorted(os.listdir(tmp_path))
    result = run_scan("inst.xml", "points.txt", "--crystal", "crystal.json", "--start", *START, *args, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stderr.strip() == f"movrane scan: error: {message}"
    assert sorted(os.listdir(tmp_path)) == before
    assert all((tmp_path / name).read_text() == open(source).read() for name, source in inputs.items())


def test_unwritable_table_is_refused_before_the_work(example, tmp_path):
    points = write_points(tmp_path / "points.txt", POINTS[:1])
    (tmp_path / "tables").mkdir()
    result = run_scan(example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                      "-o", tmp_path / "scan.py", "--table", tmp_path / "tables")
    assert result.returncode == 6
    assert result.stderr.strip() == f"movrane scan: error: cannot write {tmp_path / 'tables'}: Is a directory"
    assert result.stdout == ""
    assert sorted(os.listdir(tmp_path)) == ["points.txt", "tables"]


def test_ctrl_c_stops_the_workers_and_writes_nothing(example, tmp_path, monkeypatch, capsys):
    points = write_points(tmp_path / "points.txt", POINTS * 5)

    def interrupt(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(scan, "_report", interrupt)
    code = cli.main(["scan", example["instrument"], str(points), "--crystal", example["crystal"], "--start",
                     *map(str, START), *PASSAGE, "--query-threads", "2", "-o", str(tmp_path / "scan.py")])
    assert code == 130
    assert "movrane scan: interrupted; nothing written" in capsys.readouterr().err
    assert os.listdir(tmp_path) == ["points.txt"]
    assert not [t for t in threading.enumerate() if t.name.startswith("movrane-scan")]


# ----------------------------------------------------------------------------
# the Python side
# ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def scan_plans(example):
    space = load_space(example["instrument"])
    crystal = Crystal.from_file(example["crystal"])
    before = space.GetInstrument().GetAnalyser().GetAxisAngleOut()
    plans = {n: scan.plan_scan(space, crystal, POINTS, START, min_wall_dist=2, query_threads=n) for n in (1, 3)}
    assert space.GetInstrument().GetAnalyser().GetAxisAngleOut() == before  # the caller's space is left alone
    return plans


def test_plan_scan_chains_the_moves_point_to_point(example, scan_plans):
    plan = scan_plans[1]
    previous = plan.start
    assert previous == pytest.approx(instrument_angles(example["crystal"], START))
    for p, hkle in zip(plan.points, POINTS):
        assert p.ok and p.point.hkle == hkle
        assert p.angles == pytest.approx(instrument_angles(example["crystal"], hkle))
        assert p.vertices[0] == pytest.approx(previous) and p.vertices[-1] == pytest.approx(p.angles)
        previous = p.angles
    assert plan.route()[0] == plan.start and len(plan.route()) == 1 + sum(len(p.vertices) - 1 for p in plan.points)


def test_parallel_queries_give_the_sequential_moves(scan_plans):
    one, three = scan_plans[1], scan_plans[3]
    assert [(p.vertices, p.splits) for p in three.points] == [(p.vertices, p.splits) for p in one.points]


def test_plan_scan_refuses_an_unreachable_point_unless_skipping(example):
    crystal = Crystal.from_file(example["crystal"])
    with pytest.raises(scan.ScanError) as err:
        scan.plan_scan(example["instrument"], crystal, [POINTS[0], NO_TRIANGLE], START, min_wall_dist=2)
    assert [p.point.number for p in err.value.points] == [2]
    plan = scan.plan_scan(example["instrument"], crystal, [NO_TRIANGLE, POINTS[0]], START, min_wall_dist=2,
                          skip_unreachable=True)
    assert [p.ok for p in plan.points] == [False, True]
    assert plan.points[1].vertices[0] == pytest.approx(plan.start)
    with pytest.raises(scan.ScanError, match="none of the 1 scan points can be reached"):
        scan.plan_scan(example["instrument"], crystal, [NO_TRIANGLE], START, skip_unreachable=True)


def test_a_point_off_the_scattering_plane_is_listed_with_its_distance(example):
    crystal = Crystal.from_file(example["crystal"])
    with pytest.raises(scan.ScanError) as err:
        scan.plan_scan(example["instrument"], crystal, [POINTS[0], (1, 1, 1, 0)], START, min_wall_dist=2)
    assert [p.point.number for p in err.value.points] == [2]
    assert err.value.points[0].reason.startswith("Q lies 1.611 1/A off the scattering plane")


# The moves of a scan keep the asked closest approach of two objects as the motors drive them
# (checked on the instrument model at samples of the test's own); the example's sample stage and
# analyser shielding stand 0.55 apart at every position, so that asking for more reaches no point.
@pytest.mark.parametrize("min_clearance, reached", [(0.5, True), (0.56, False)])
def test_plan_scan_keeps_the_min_clearance(example, min_clearance, reached):
    space = load_space(example["instrument"])
    crystal = Crystal.from_file(example["crystal"])
    if not reached:
        with pytest.raises(scan.ScanError, match="none of the 4 scan points can be reached") as err:
            scan.plan_scan(space, crystal, POINTS, START, min_wall_dist=2, min_clearance=min_clearance)
        assert all(p.reason.startswith("path refused: move 1 from") for p in err.value.points)
        return
    result = scan.plan_scan(space, crystal, POINTS, START, min_wall_dist=2, min_clearance=min_clearance)
    assert all(p.ok for p in result.points)
    from movrane_tools import motion
    checker = Placed(space, crystal)
    speeds = checker.speeds
    route = result.route()
    nearest = math.inf
    for a, b in zip(route, route[1:]):
        for p in motion.sample_polyline(motion.bent_line(a, b, speeds), 0.01):
            checker.set(*p)
            nearest = min(nearest, checker.space.GetClosestApproach()[0])
    assert min_clearance - 6 * math.radians(1 / 32) <= nearest
