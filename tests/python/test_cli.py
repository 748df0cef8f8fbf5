"""The main job `movrane plan`: options, crystal and angles, refusals with their exit status and
message, outputs that are whole or untouched, and the picture."""
import math
import os
import re
import xml.etree.ElementTree as ET

import numpy as np
import pytest
from PIL import Image

import _movrane_py as m
import movrane_py
from movrane_tools import atomic, cli, motion, plan, scan
from movrane_tools.crystal import Crystal, Unreachable, parse_senses
from movrane_tools.planner import MeshFrame, Planner
from movrane_tools.settings import MeshSettings

from drive_check import Placed, assert_drivable, load_space, nicos_vertices, run_movrane

HAS_SEARCH = hasattr(movrane_py.PathsBuilder, "FindPath")


def run_plan(*args, cwd=None):
    return run_movrane("plan", *args, cwd=cwd)


# ----------------------------------------------------------------------------
# options
# ----------------------------------------------------------------------------

def plan_actions():
    parser = cli.argparse.ArgumentParser()
    sub = parser.add_subparsers()
    return [a for a in cli.plan_parser(sub)._actions if a.option_strings or a.dest == "instrument"]


def test_help_documents_every_option():
    result = run_plan("--help")
    assert result.returncode == 0
    text = result.stdout
    actions = plan_actions()
    assert len(actions) > 20
    for action in actions:
        names = action.option_strings or [action.dest]
        assert all(name in text for name in names), names
        assert action.help, names
    assert "exit status" in text


@pytest.mark.parametrize(
    "args, message",
    [
        (["--start", 1, 0, 0, 0], "one of the arguments --target --target-angles is required"),
        (["--start", 1, 0, 0, 0, "--start-angles", 1, 2, "--target", 1, 0, 0, 0], "not allowed with argument"),
        (["--kf", 1, "--ki", 1], "not allowed with argument"),
        (["--picture-size", "49x800"], "between 50 and 10000"),
        (["--picture-size", "50x10001"], "between 50 and 10000"),
        (["--picture-size", "wide"], "expected WIDTHxHEIGHT"),
        (["--step", 0], "must be positive"),
        (["--threads", 0], "must be positive"),
        (["--min-wall-dist", -1], "must not be negative"),
        (["--min-clearance", -0.1], "must not be negative"),
        (["--min-clearance", "nan"], "expected a finite number"),
        (["--a4-range", 10, 10], "--a4-range needs FROM < TO"),
        (["--a2-range", 10, 9], "--a2-range needs FROM < TO"),
        (["--format", "xml"], "invalid choice"),
        (["--picture", "@out"], "must be different files"),
    ],
)
def test_usage_errors(example, tmp_path, args, message):
    base = ["--start", 1, 0, 0, 0, "--target", 1, 0, 1, 2.5]
    # later options of the same name win; the table's own start/target rows replace the base
    if any(str(a).startswith(("--start", "--target")) for a in args):
        base = []
    out = tmp_path / "path.txt"
    args = [out if a == "@out" else a for a in args]
    result = run_plan(example["instrument"], *base, *args, "-o", out)
    assert result.returncode == plan.EXIT_USAGE
    assert message in result.stderr
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("text", ["49x800", "50x50", "10000x10000", "10001x50"])
def test_picture_size_limits(text):
    w, h = (int(v) for v in text.split("x"))
    ok = 50 <= w <= 10000 and 50 <= h <= 10000
    if ok:
        assert cli._size(text) == (w, h)
    else:
        with pytest.raises(cli.argparse.ArgumentTypeError):
            cli._size(text)


# ----------------------------------------------------------------------------
# crystal and angles
# ----------------------------------------------------------------------------

@pytest.mark.parametrize(
    "text, senses",
    [("+-+", (1, -1, 1)), ("---", (-1, -1, -1)), ([1, 1, -1], (1, 1, -1)), ([-1.0, 1, 1], (-1, 1, 1))],
)
def test_senses(text, senses):
    assert parse_senses(text) == senses


@pytest.mark.parametrize("text", ["+-", "+-+-", "+0+", [1, 0, 1], [1, 1], [2, -1, 1], "abc"])
def test_bad_senses(text):
    with pytest.raises(ValueError):
        parse_senses(text)


@pytest.mark.parametrize(
    "content, message",
    [
        ('{"lattice": [1, 2]}', "lattice must be 3"),
        ('{"kf": 1.5, "ki": 1.5}', "either kf or ki"),
        ('{"kf": -1}', "kf must be positive"),
        ('{"dmono": "x"}', "dmono must be a number"),
        ('{"colour": 1}', "unknown keys colour"),
        ('[1, 2]', "expected a JSON object"),
    ],
)
def test_bad_crystal_files(tmp_path, content, message):
    path = tmp_path / "c.json"
    path.write_text(content)
    with pytest.raises(ValueError, match=message):
        Crystal.from_file(path)


def test_example_crystal_angles(example):
    crystal = Crystal.from_file(example["crystal"])
    assert (crystal.lattice, crystal.kfix, crystal.kf_fixed) == ((3.9, 3.9, 9.6), 1.55, True)
    calc = crystal.calculator()
    # (1 0 0) elastic: a4 = -2 asin(|Q| / 2k) with |Q| = 2 pi / 3.9 (sample sense -1), and the
    # monochromator at 2 asin(pi / (k d)) (sense +1)
    a4, a2 = crystal.angles_of(calc, 1, 0, 0, 0)
    assert a4 == pytest.approx(-2 * math.asin(math.pi / 3.9 / 1.55), abs=1e-12)
    assert a2 == pytest.approx(2 * math.asin(math.pi / (1.55 * 3.355)), abs=1e-12)
    # with energy transfer ki grows and the monochromator angle shrinks
    _, a2e = crystal.angles_of(calc, 1, 0, 1, 2.5)
    ki = math.sqrt(1.55 ** 2 + 0.4825964487976762 * 2.5)
    assert a2e == pytest.approx(2 * math.asin(math.pi / (ki * 3.355)), abs=1e-12)


def test_ki_fixed_moves_the_analyser(example):
    crystal = Crystal.from_file(example["crystal"])
    crystal.update(ki=2.662, senses="+--")
    calc = crystal.calculator()
    a4, a6 = crystal.angles_of(calc, 1, 0, 0, 5)
    kf = math.sqrt(2.662 ** 2 - 0.4825964487976762 * 5)
    assert a6 == pytest.approx(-2 * math.asin(math.pi / (kf * 3.355)), abs=1e-12)
    assert crystal.moving_crystal == "analyser"

    planner = Planner(load_space(example["instrument"]), crystal)
    fixed = planner.fixed
    mono = planner.space.GetInstrument().GetMonochromator()
    assert fixed == pytest.approx(math.degrees(2 * math.asin(math.pi / (2.662 * 3.355))))
    assert mono.GetAxisAngleOut() == pytest.approx(math.radians(fixed))
    assert mono.GetAxisAngleInternal() == pytest.approx(math.radians(fixed) / 2)


@pytest.mark.parametrize(
    "update, hkle, message",
    [
        ({}, (4, 0, 0, 0), "scattering triangle does not close"),
        # ki fixed at 1.55: kf reaches 0 at E = 4.978 meV, and the analyser's reach
        # (kf = pi / 3.355) at E = 3.161 meV
        ({"ki": 1.55}, (0.5, 0, 0, 4.98), "no real kf for this energy transfer with ki = 1.55 1/A"),
        ({"ki": 1.55}, (0.5, 0, 0, 4.97), "the analyser cannot reflect"),
        ({"ki": 1.55}, (0.5, 0, 0, 3.17), "the analyser cannot reflect"),
        ({"ki": 1.55}, (0.5, 0, 0, 3.16), None),
        # kf fixed at 1.55: ki reaches 0 at E = -4.978 meV
        ({}, (0.5, 0, 0, -4.98), "no real ki for this energy transfer with kf = 1.55 1/A"),
        ({}, (0.5, 0, 0, -3.17), "the monochromator cannot reflect"),
        ({}, (0.5, 0, 0, -3.16), None),
        # the plane is spanned by (1 0 0) and (0 0 1): k leaves it by k 2 pi / 3.9 1/A, and
        # the tolerance of 1e-4 1/A lies at k = 6.21e-5
        ({}, (1, 6e-5, 1, 0), None),
        ({}, (1, 6.5e-5, 1, 0), r"Q lies 0.0001047 1/A off the scattering plane \(tolerance 0.0001 1/A\)"),
        ({}, (1, -6.5e-5, 1, 0), "off the scattering plane"),
        ({}, (0, 1, 0, 0), "Q lies 1.611 1/A off the scattering plane"),
    ],
)
def test_reach_of_conditions(example, update, hkle, message):
    crystal = Crystal.from_file(example["crystal"])
    crystal.update(**update)
    if message is None:
        assert all(math.isfinite(a) for a in crystal.angles_of(crystal.calculator(), *hkle))
    else:
        with pytest.raises(Unreachable, match=message):
            crystal.angles_of(crystal.calculator(), *hkle)


@pytest.mark.parametrize("k, ok", [(math.pi / 3.355 * 1.0001, True), (math.pi / 3.355 * 0.9999, False)])
def test_fixed_crystal_reach(k, ok):
    crystal = Crystal(kfix=k)
    if ok:
        assert crystal.fixed_crystal_angle() == pytest.approx(2 * math.asin(math.pi / (k * 3.355)))
    else:
        with pytest.raises(Unreachable, match="the analyser cannot reflect"):
            crystal.fixed_crystal_angle()


@pytest.mark.parametrize(
    "a4, a2, verdict",
    [
        (-124.9, 100, None),
        (-125.1, 100, "is outside the angular limits"),   # sample limit at 125
        (-60, 139.9, None),
        (-60, 140.1, "is outside the angular limits"),    # monochromator limit at 140
        (-95.2, 40.8, "collides"),
    ],
)
def test_position_verdicts(example, a4, a2, verdict):
    crystal = Crystal.from_file(example["crystal"])
    space = load_space(example["instrument"])
    assert Planner(space, crystal).verdict((a4, a2)) == verdict
    # the private copy moves; the loaded space keeps its angles
    assert space.GetInstrument().GetSample().GetAxisAngleOut() == pytest.approx(math.radians(-70))


# ----------------------------------------------------------------------------
# refusals: exit status, one line, nothing written
# ----------------------------------------------------------------------------

@pytest.mark.parametrize(
    "args, code, message",
    [
        (["--target", 4, 0, 0, 0], plan.EXIT_UNREACHABLE,
         "target (h, k, l, E) = (4, 0, 0, 0 meV): the scattering triangle does not close"),
        (["--target", 2, 0, 0, 10], plan.EXIT_UNREACHABLE,
         "target (h, k, l, E) = (2, 0, 0, 10 meV) at a4 = -95.172 deg, a2 = 40.765 deg collides"),
        (["--target-angles", -125.1, 100], plan.EXIT_UNREACHABLE, "is outside the angular limits"),
        (["--target-angles", 0.1, 100], plan.EXIT_UNREACHABLE, "lies outside the mesh ranges"),
        (["--target-angles", -60, 100, "--a4-range", 0, 60], plan.EXIT_UNREACHABLE, "lies outside the mesh ranges"),
        (["--target", 1, 0, 1, 2.5, "--ki", 0.9], plan.EXIT_UNREACHABLE,
         "the monochromator cannot reflect k = 0.9 1/A"),
        (["--target", 1, 0, 1, 2.5, "--lattice", 3.9, 3.9], plan.EXIT_USAGE, "expected 3 arguments"),
        (["--target", 1, 1, 0, 0], plan.EXIT_UNREACHABLE,
         "target (h, k, l, E) = (1, 1, 0, 0 meV): Q lies 1.611 1/A off the scattering plane"),
    ],
)
def test_refusals_leave_outputs_untouched(example, tmp_path, args, code, message):
    out, pic = tmp_path / "path.py", tmp_path / "path.png"
    out.write_text("old path\n")
    pic.write_bytes(b"old picture")
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", 1, 0, 0, 0, *args,
                      "-o", out)
    assert result.returncode == code, result.stderr
    lines = result.stderr.strip().splitlines()
    assert message in lines[-1]
    if code != plan.EXIT_USAGE:
        assert len(lines) == 1 and lines[0].startswith("movrane plan: error: ")
    assert out.read_text() == "old path\n" and pic.read_bytes() == b"old picture"
    assert sorted(os.listdir(tmp_path)) == ["path.png", "path.py"]


def test_bad_inputs(example, tmp_path):
    bad = tmp_path / "bad.xml"
    bad.write_text("<movrane><ident>other</ident></movrane>")
    result = run_plan(bad, "--start", 1, 0, 0, 0, "--target", 1, 0, 1, 2.5, "-o", tmp_path / "p.py")
    assert result.returncode == plan.EXIT_INPUT
    assert result.stderr.startswith(f"movrane plan: error: cannot load instrument file {bad}")

    crystal = tmp_path / "c.json"
    crystal.write_text('{"lattice": [1, 2]}')
    result = run_plan(example["instrument"], "--crystal", crystal, "--start", 1, 0, 0, 0, "--target", 1, 0, 1, 2.5,
                      "-o", tmp_path / "p.py")
    assert result.returncode == plan.EXIT_INPUT
    assert "crystal: lattice must be 3 finite numbers" in result.stderr
    assert sorted(os.listdir(tmp_path)) == ["bad.xml", "c.json"]


def _with_nul(text):
    return text.replace("\n", "\n\0", 1)


def _nested_xml(text):
    return text.replace("</movrane>", "<a>" * 2000 + "</a>" * 2000 + "</movrane>")


def _speed_not_a_number(text):
    return text.replace("<angle_out_speed>0.25</angle_out_speed>", "<angle_out_speed>0/0</angle_out_speed>", 1)


def _nested_json(text):
    return "[" * 100000 + "]" * 100000


@pytest.mark.parametrize("instrument, crystal, args, code, message", [
    (_with_nul, None, [], plan.EXIT_INPUT, "cannot load instrument file inst.xml: "),
    (_nested_xml, None, [], plan.EXIT_INPUT, "cannot read the XML: elements nested deeper than 1000 levels"),
    (_speed_not_a_number, None, [], plan.EXIT_INPUT, 'the value "0/0" of movrane.instrument_space.instrument.'),
    (None, _nested_json, [], plan.EXIT_INPUT, "crystal: c.json: nested too deeply"),
    (None, _with_nul, [], plan.EXIT_INPUT, "crystal: "),
    (None, None, ["--threads", "257"], plan.EXIT_USAGE, "argument --threads: must be positive and at most 256"),
    (None, None, ["--ki", "1e308"], plan.EXIT_INPUT, "crystal: ki must be at most 1000 1/A, got 1e+308"),
    (None, None, ["--kf", "inf"], plan.EXIT_INPUT, "crystal: kf must be positive"),
    (None, None, ["--target", "1", "0", "1", "nan"], plan.EXIT_USAGE, "argument --target: expected a finite number"),
    (None, None, ["--target-angles", "1e400", "50"], plan.EXIT_USAGE, "expected a finite number, got 1e400"),
    (None, None, ["--target", "1", "0", "1", "1e308"], plan.EXIT_UNREACHABLE, "scattering triangle does not close"),
    (None, None, ["--step", "inf"], plan.EXIT_USAGE, "argument --step: expected a finite number"),
    (None, None, ["--min-wall-dist", "inf"], plan.EXIT_USAGE, "argument --min-wall-dist: expected a finite number"),
    (None, None, ["--a2-range", "0", "nan"], plan.EXIT_USAGE, "argument --a2-range: expected a finite number"),
])
def test_user_errors_end_in_one_line(example, tmp_path, instrument, crystal, args, code, message):
    text = open(example["instrument"]).read()
    (tmp_path / "inst.xml").write_text(instrument(text) if instrument else text)
    text = open(example["crystal"]).read()
    (tmp_path / "c.json").write_text(crystal(text) if crystal else text)
    result = run_plan("inst.xml", "--crystal", "c.json", "--start", 1, 0, 0, 0, "--target", 1, 0, 1, 2.5, *args,
                      "-o", "path.py", "-q", cwd=tmp_path)
    assert result.returncode == code, result.stderr
    assert "Traceback" not in result.stderr
    lines = result.stderr.strip().splitlines()
    if code != plan.EXIT_USAGE:  # a usage error shows the usage before its line
        assert len(lines) == 1
    assert lines[-1].startswith("movrane plan: error: ") and message in lines[-1], lines[-1]
    assert sorted(os.listdir(tmp_path)) == ["c.json", "inst.xml"]


# Both commands take the mesh settings' defaults from the one record, and give the options
# back as that record; a setting that is given replaces its default alone.
@pytest.mark.parametrize("argv", [
    ["plan", "inst.xml", "--start", "1", "0", "0", "0", "--target", "1", "0", "1", "0", "-o", "p.py"],
    ["scan", "inst.xml", "scan.txt", "--start", "1", "0", "0", "0", "-o", "s.py"],
])
def test_mesh_options_default_to_the_settings_record(argv):
    assert MeshSettings.of(cli.parser().parse_args(argv)) == MeshSettings()
    given = MeshSettings.of(cli.parser().parse_args(argv + ["--a2-range", "10", "90", "--min-wall-dist", "2"]))
    assert given == MeshSettings(a2_range=(10, 90), min_wall_dist=2)
    with pytest.raises(TypeError):
        scan.plan_scan("inst.xml", None, [(1, 0, 0, 0)], (1, 0, 0, 0), stepp=1)


@pytest.mark.parametrize("option, value, ok", [
    ("--threads", "256", True), ("--threads", "257", False), ("--query-threads", "256", True),
    ("--query-threads", "257", False),
])
def test_thread_counts_are_bounded(option, value, ok):
    argv = ["scan", "inst.xml", "scan.txt", "--start", "1", "0", "0", "0", "-o", "s.py", option, value]
    if ok:
        assert getattr(cli.parser().parse_args(argv), option[2:].replace("-", "_")) == int(value)
    else:
        with pytest.raises(SystemExit):
            cli.parser().parse_args(argv)


@pytest.mark.parametrize("k, ok", [(1000, True), (1000.001, False)])
def test_wave_numbers_are_bounded(k, ok):
    for name in ("kf", "ki"):
        crystal = Crystal()
        if ok:
            crystal.update(**{name: k})
            assert crystal.kfix == k
        else:
            with pytest.raises(ValueError, match=f"{name} must be at most 1000 1/A"):
                crystal.update(**{name: k})


@pytest.mark.parametrize("min_wall_dist, advice", [
    (0, None),
    (2, "narrower than 4 deg; a smaller --min-wall-dist may open them"),
])
def test_no_path_advises_a_smaller_wall_distance_only_above_zero(min_wall_dist, advice):
    # without the search for the distance that opens the way, as the scan's moves are planned
    free = movrane_py.PathsBuilder()
    free.SetInstrumentSpace(movrane_py.InstrumentSpace())
    assert free.CalculateConfigSpace(math.radians(1), math.radians(1))

    class NoPath:
        def FindPath(self, *args):
            return type("Path", (), {"ok": False})()

        def GetImage(self):
            return free.GetImage()

        def GetMinDistToWalls(self):
            return math.radians(min_wall_dist)

        def GetWidestPath(self):
            return False

    planner = Planner(movrane_py.InstrumentSpace(), Crystal(), MeshSettings(min_wall_dist=min_wall_dist))
    planner.frame = MeshFrame((0, 180), (0, 180), 1, 1, 1, free)
    planner.builder = NoPath()
    with pytest.raises(plan.PlanError) as err:
        planner.path((10, 20), (30, 40))
    assert err.value.code == plan.EXIT_NO_PATH
    message = str(err.value)
    assert message.startswith("no collision-free path from start to target")
    if advice:
        assert message.endswith(advice + ")")
    else:
        assert message == "no collision-free path from start to target"


@pytest.mark.parametrize("args, bad, reason", [
    (["-o", "missing/path.py"], "missing/path.py", "No such file or directory"),
    (["-o", "path.py", "--picture", "pictures"], "pictures", "Is a directory"),
])
def test_unwritable_output_is_refused_before_the_work(example, tmp_path, args, bad, reason):
    out = tmp_path / "path.py"
    out.write_text("old path\n")
    (tmp_path / "pictures").mkdir()
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", 1, 0, 0, 0,
                      "--target", 1, 0, 1, 2.5, *(tmp_path / a if a.endswith(("py", "pictures")) else a for a in args))
    assert result.returncode == plan.EXIT_WRITE
    assert result.stderr.strip() == f"movrane plan: error: cannot write {tmp_path / bad}: {reason}"
    assert "configuration space" not in result.stdout
    assert out.read_text() == "old path\n"
    assert sorted(os.listdir(tmp_path)) == ["path.py", "pictures"] and os.listdir(tmp_path / "pictures") == []


@pytest.mark.parametrize("args, message", [
    (["-o", "inst.xml"], "the output and the instrument file must be different files"),
    (["-o", "path.py", "--picture", "crystal.json"], "the picture and the crystal file must be different files"),
    (["-o", "linked_inst.xml"], "the output and the instrument file must be different files"),
    (["-o", "hard_crystal.json", "--no-picture"], "the output and the crystal file must be different files"),
    (["-o", "path.py", "--picture", "sub/../path.py"], "the output and the picture must be different files"),
])
def test_outputs_must_not_overwrite_each_other_or_the_inputs(example, tmp_path, args, message):
    inputs = {"inst.xml": example["instrument"], "crystal.json": example["crystal"]}
    for name, source in inputs.items():
        (tmp_path / name).write_text(open(source).read())
    os.symlink("inst.xml", tmp_path / "linked_inst.xml")
    os.link(tmp_path / "crystal.json", tmp_path / "hard_crystal.json")
    (tmp_path / "sub").mkdir()
    before = sorted(os.listdir(tmp_path))
    result = run_plan("inst.xml", "--crystal", "crystal.json", "--start", *START, "--target", *TARGET, *args,
                      cwd=tmp_path)
    assert result.returncode == plan.EXIT_USAGE
    assert result.stderr.strip() == f"movrane plan: error: {message}"
    assert sorted(os.listdir(tmp_path)) == before
    assert all((tmp_path / name).read_text() == open(source).read() for name, source in inputs.items())


@pytest.mark.parametrize("command, option, what", [
    ("plan", "-o", "the output"),
    ("plan", "--picture", "the picture"),
    ("scan", "--table", "the table"),
])
def test_names_with_a_nul_character_are_refused(example, tmp_path, capsys, command, option, what):
    points = tmp_path / "points.txt"
    points.write_text("1 0 1 0\n")
    target = ["--target", "1", "0", "1", "2.5"] if command == "plan" else []
    names = {"-o": str(tmp_path / "path.py"), option: str(tmp_path / "cut") + "\0.py"}
    code = cli.main([command, example["instrument"], *([str(points)] if command == "scan" else []),
                     "--crystal", example["crystal"], "--start", "1", "0", "0", "0", *target,
                     *(v for pair in names.items() for v in pair), "-q"])
    assert code == plan.EXIT_USAGE
    assert capsys.readouterr().err.strip().splitlines() == [
        f"movrane {command}: error: {what} {names[option]!r} holds a NUL character"]
    assert os.listdir(tmp_path) == ["points.txt"]


# ----------------------------------------------------------------------------
# atomic outputs
# ----------------------------------------------------------------------------

def test_atomic_outputs_commit_and_discard(tmp_path):
    a, b = tmp_path / "a.txt", tmp_path / "b.png"
    a.write_text("old")
    with atomic.AtomicOutputs(a, b) as out:
        with open(out.temp(a), "w") as f:
            f.write("new")
        with open(out.temp(b), "w") as f:
            f.write("picture")
        assert a.read_text() == "old" and not b.exists()  # nothing visible before the commit
        out.commit()
    assert a.read_text() == "new" and b.read_text() == "picture"
    assert sorted(os.listdir(tmp_path)) == ["a.txt", "b.png"]
    umask = os.umask(0)
    os.umask(umask)
    assert a.stat().st_mode & 0o777 == 0o666 & ~umask

    with pytest.raises(RuntimeError):
        with atomic.AtomicOutputs(a, b) as out:
            with open(out.temp(a), "w") as f:
                f.write("half")
            raise RuntimeError("failed in the middle")
    assert a.read_text() == "new" and b.read_text() == "picture"
    assert sorted(os.listdir(tmp_path)) == ["a.txt", "b.png"]


def test_atomic_outputs_make_temporary_files_only_when_written(tmp_path):
    a = tmp_path / "a.txt"
    with atomic.AtomicOutputs(a) as out:
        assert os.listdir(tmp_path) == []
        temp = out.temp(a)
        assert os.listdir(tmp_path) == [os.path.basename(temp)] and out.temp(a) == temp
    assert os.listdir(tmp_path) == []


def test_atomic_outputs_check_every_target_before_renaming_any(tmp_path):
    a, b = tmp_path / "a.txt", tmp_path / "b.png"
    a.write_text("old")
    with pytest.raises(OSError) as err:
        with atomic.AtomicOutputs(a, b) as out:
            for final in (a, b):
                with open(out.temp(final), "w") as f:
                    f.write("new")
            b.mkdir()  # the second target turns bad while the outputs are written
            out.commit()
    assert err.value.filename == str(b)
    assert a.read_text() == "old"
    assert sorted(os.listdir(tmp_path)) == ["a.txt", "b.png"] and os.listdir(b) == []


@pytest.mark.parametrize("length", [250, 255, 256])
def test_atomic_outputs_take_every_name_the_directory_takes(tmp_path, length):
    limit = os.pathconf(tmp_path, "PC_NAME_MAX")
    final = tmp_path / ("n" * (length - 4) + ".txt")
    if length > limit:
        with pytest.raises(OSError) as err:
            atomic.AtomicOutputs(final)
        assert err.value.filename == str(final)
    else:
        with atomic.AtomicOutputs(final) as out:
            with open(out.temp(final), "w") as f:
                f.write("whole")
            out.commit()
        assert final.read_text() == "whole"
    assert os.listdir(tmp_path) == ([final.name] if length <= limit else [])


def test_atomic_outputs_in_a_missing_directory(tmp_path):
    with pytest.raises(OSError) as err:
        atomic.AtomicOutputs(tmp_path / "ok.txt", tmp_path / "missing" / "x.png")
    assert err.value.filename == str(tmp_path / "missing" / "x.png")
    assert os.listdir(tmp_path) == []  # the first temporary file is gone again


# ----------------------------------------------------------------------------
# the picture
# ----------------------------------------------------------------------------

def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")


def test_picture_of_the_mesh(example, tmp_path):
    from matplotlib.image import imread
    from movrane_tools import picture

    crystal = Crystal.from_file(example["crystal"])
    space = Planner(load_space(example["instrument"]), crystal).space
    calc = crystal.calculator()
    b = movrane_py.PathsBuilder()
    b.SetInstrumentSpace(space)
    b.SetTasCalculator(calc)
    assert b.CalculateConfigSpace(math.radians(2), math.radians(2), 0, math.pi, 0, math.pi)
    assert b.CalculateWallsIndexTree() and b.CalculateWallContours() and b.CalculateLineSegments()
    assert b.CalculateVoronoi()
    image = movrane_py.image_array(b.GetImage())
    frame = MeshFrame((0, 180), (0, 180), 2, -1, 1, b)
    assert frame.pixel_to_degrees(90, 45) == (-180, 90)

    contours = movrane_py.WallContours_AsPoints(b.GetWallContours())
    assert contours and all(len(c) >= 3 for c in contours)
    # the roadmap: polylines through free pixels only
    roadmap = movrane_py.VoronoiResults_GetBisectors(b.GetVoronoiResults())
    assert len(roadmap) > 10 and all(len(line) >= 2 for line in roadmap)
    assert all(image[int(y), int(x)] == 0 for line in roadmap for x, y in line)

    out = tmp_path / "mesh.png"
    picture.draw(str(out), image, frame, ("a4", "a2"), contours=contours, roadmap=roadmap,
                 start=(-62.6, 74.3), target=(-59.5, 59.1), size=(640, 480))
    assert png_size(out) == (640, 480)
    rgb = imread(str(out))[:, :, :3]
    pixels = (rgb.reshape(-1, 3) * 255).round()
    # every layer shows: the three pixel kinds, the contours and the (thin, blended) roadmap
    for hex_colour, tolerance in ((picture.FREE, 0), (picture.LIMIT, 0), (picture.COLLISION, 0), ("#c0392b", 0),
                                  ("#2e86c1", 30)):
        colour = np.array([int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)])
        assert np.abs(pixels - colour).max(axis=1).min() <= tolerance, hex_colour
    # the pixel kinds as areas of the raster, not only as the legend's swatches
    for hex_colour in (picture.LIMIT, picture.COLLISION):
        colour = np.array([int(hex_colour[i:i + 2], 16) for i in (1, 3, 5)])
        assert (np.abs(pixels - colour).max(axis=1) == 0).mean() > 0.005, hex_colour


class DrawnFrame:
    """The mapping of a drawn image: step degrees per pixel, a4 falling with the column (a
    negative sense, so that the picture mirrors the image), a2 rising with the row."""

    def __init__(self, step):
        self.step = step

    def pixel_to_degrees(self, x, y):
        return -x * self.step, y * self.step


def raster_box(rgb):
    """The columns and rows inside the axes' black border of a written picture."""
    dark = rgb.max(axis=2) < 40
    cols, rows = np.flatnonzero(dark.mean(axis=0) > 0.6), np.flatnonzero(dark.mean(axis=1) > 0.6)
    assert len(cols) == 2 and len(rows) == 2, (cols, rows)
    return range(cols[0] + 1, cols[1]), range(rows[0] + 1, rows[1])


# drawn images finer than the picture's raster (by a fraction and by a multiple), about as fine,
# and coarser: single colliding pixels at the corners and one-pixel-wide colliding lines
@pytest.mark.parametrize("shape", [(3000, 3600), (760, 1000), (703, 908), (80, 90)])
def test_picture_keeps_every_colliding_pixel(tmp_path, shape):
    from movrane_tools import picture

    h, w = shape
    image = np.zeros(shape, np.uint8)
    corners = [(0, 0), (0, w - 1), (h - 1, 0), (h - 1, w - 1)]
    for row, col in corners:
        image[row, col] = 255
    col, row = w // 3 + 1, h // 2 + 1
    image[h // 4:3 * h // 4, col] = 255
    image[row, w // 2:] = 255
    out = tmp_path / "drawn.png"
    picture.draw(str(out), image, DrawnFrame(180 / w), ("a4", "a2"))
    rgb = np.asarray(Image.open(out).convert("RGB")).astype(int)
    cols, rows = raster_box(rgb)
    raster = rgb[rows.start:rows.stop, cols.start:cols.stop]
    colliding = (np.abs(raster - np.array(picture.rgb(picture.COLLISION))).max(axis=2) <= 2)
    free = (raster == 255).all(axis=2)
    assert (colliding | free).all()  # nothing else in the raster, and nothing blended
    H, W = raster.shape[:2]

    def place(x, y):
        """Output column and row of the image position (x, y): mirrored along x, y upwards."""
        return W - x / w * W, H - y / h * H

    # each corner pixel shows in the raster's corner, none is cut off by the border
    for r, c in corners:
        x, y = place(c + 0.5, r + 0.5)
        assert colliding[min(int(y), H - 1), min(int(x), W - 1)], (r, c)
        assert colliding[0 if r == h - 1 else H - 1, 0 if c == w - 1 else W - 1]
    def covers(shown, lo, hi):
        """shown (output indices) are contiguous and lie on the span [lo, hi), give or take a pixel."""
        lo, hi = sorted((lo, hi))
        return (len(shown) > 0 and shown[-1] - shown[0] == len(shown) - 1
                and math.floor(lo) - 1 <= shown[0] and shown[-1] <= math.ceil(hi))

    # the vertical line at its column, unbroken over its rows
    x_edges = place(col, 0)[0], place(col + 1, 0)[0]
    shown = np.flatnonzero(colliding[H // 2])
    assert covers(shown, *x_edges), x_edges
    ys = [int(place(0, r + 0.5)[1]) for r in (h // 4, 3 * h // 4 - 1)]
    assert colliding[ys[1] + 1:ys[0], shown].any(axis=1).all()
    # the horizontal line at its row, unbroken from the image's middle to its edge
    y_edges = place(0, row)[1], place(0, row + 1)[1]
    shown = np.flatnonzero(colliding[:, W // 4])
    assert covers(shown, *y_edges), y_edges
    assert colliding[shown, :int(place(w // 2 + 0.5, 0)[0])].any(axis=0).all()


# ----------------------------------------------------------------------------
# end to end
# ----------------------------------------------------------------------------

needs_search = pytest.mark.skipif(not HAS_SEARCH, reason="the module has no path search")

START, TARGET = (1, 0, 0, 0), (3, 0, 3, 40)  # above the obstacle, and in the pocket below its tip
PASSAGE = ["--min-wall-dist", "2"]  # the passage round the tip is narrower than 10 deg


@needs_search
def test_plan_on_the_example(example, tmp_path):
    out = tmp_path / "path.py"
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START,
                      "--target", *TARGET, *PASSAGE, "-o", out)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    assert sorted(os.listdir(tmp_path)) == ["path.png", "path.py"]
    stdout = result.stdout
    assert re.search(r"^Voronoi diagram: done in \d+\.\d\d s$", stdout, re.M), stdout  # the mesh's last step
    assert "moves as the motors drive them" in stdout
    timings = [l for l in stdout.splitlines() if l.startswith("timings (s): ")]
    steps = ("image", "mesh", "Voronoi", "query", "motor check", "export", "picture")
    assert len(timings) == 1 and all(f" {n} " in timings[0] for n in steps)

    text = out.read_text()
    compile(text, str(out), "exec")
    # the script says what it is, and reads the wave number instead of driving it
    assert text.startswith(f"# movrane plan: NICOS script of a planned move\n# instrument file: {example['instrument']}\n")
    assert "_movrane_reads(kf, 'kf', 1.55, 0.001, '1/A')" in text and "kf(" not in text
    vertices = nicos_vertices(text)
    assert len(vertices) >= 2
    crystal = Crystal.from_file(example["crystal"])
    calc = crystal.calculator()
    for got, hkle in ((vertices[0], START), (vertices[-1], TARGET)):
        want = [math.degrees(a) for a in crystal.angles_of(calc, *hkle)]
        assert got == pytest.approx(want, abs=1e-3)
    assert_drivable(example["instrument"], example["crystal"], vertices)
    assert png_size(tmp_path / "path.png") == (1000, 800)


@needs_search
def test_plan_writes_names_near_the_longest_allowed(example, tmp_path):
    # the picture's default name has one character more: 251
    out = tmp_path / ("p" * 247 + ".py")
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START,
                      "--target", *TARGET, *PASSAGE, "-o", out, "-q")
    assert result.returncode == 0, result.stderr
    assert sorted(os.listdir(tmp_path)) == [out.stem + ".png", out.name]


@needs_search
def test_sigterm_removes_the_temporary_files(example, tmp_path):
    import signal
    import subprocess
    import sys

    out = tmp_path / "path.py"
    out.write_text("old path\n")
    # the child stops while the picture is drawn, when both temporary files exist
    child = f"""
import signal, sys
from movrane_tools import cli
from movrane_tools.planner import Planner

def draw_and_wait(*args, **kwargs):
    print("drawing", flush=True)
    signal.pause()

Planner.picture = draw_and_wait
sys.exit(cli.main(["plan", {example["instrument"]!r}, "--crystal", {example["crystal"]!r}, "--start", "1", "0", "0",
                   "0", "--target", "3", "0", "3", "40", "--min-wall-dist", "2", "-o", {str(out)!r}, "-q"]))
"""
    proc = subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline() == "drawing\n", proc.stderr.read()
        assert len([f for f in os.listdir(tmp_path) if f.startswith(".")]) == 2
        proc.send_signal(signal.SIGTERM)
        _, stderr = proc.communicate(timeout=120)
    finally:
        proc.kill()
        proc.wait()
    assert proc.returncode == 128 + signal.SIGTERM, stderr
    assert stderr.strip() == "movrane plan: terminated; nothing written"
    assert os.listdir(tmp_path) == ["path.py"] and out.read_text() == "old path\n"


@needs_search
@pytest.mark.parametrize("fmt, first_line", [("raw", "# movrane plan: raw table of a planned move"),
                                             ("nomad", "dr kf 1.55")])
def test_plan_formats(example, tmp_path, fmt, first_line):
    out = tmp_path / "path.txt"
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START,
                      "--target", *TARGET, *PASSAGE, "--format", fmt, "-o", out, "--no-picture", "-q")
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    assert out.read_text().splitlines()[0] == first_line
    assert os.listdir(tmp_path) == ["path.txt"]


@needs_search
def test_plan_with_ki_fixed(example, tmp_path):
    # the analyser moves (att, at its own speed) and the monochromator stays at ki
    out = tmp_path / "path.py"
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--ki", 2.662, "--start", 1, 0, 0, 0,
                      "--target", 1, 0, 2, 3, "-o", out, "--no-picture")
    assert result.returncode == 0, result.stderr
    assert "analyser moves (a6); the monochromator stays at 41.190 deg for ki = 2.662 1/A" in result.stdout
    assert "(stt at 0.5, att at 1.5 deg/s)" in result.stdout
    text = out.read_text()
    compile(text, str(out), "exec")
    # the analyser's arm and table move, the monochromator is only read, ki is not driven
    assert "_movrane_reads(ki, 'ki', 2.662, 0.001, '1/A')" in text and "ki(" not in text
    assert "maw(air_sample, 1, air_ana, 1)" in text and "air_mono" not in text
    assert not [line for line in text.splitlines() if line.strip().startswith("maw(") and "mtt" in line]
    vertices = nicos_vertices(text)
    crystal = Crystal.from_file(example["crystal"])
    crystal.update(ki=2.662)
    calc = crystal.calculator()
    for got, hkle in ((vertices[0], (1, 0, 0, 0)), (vertices[-1], (1, 0, 2, 3))):
        assert got == pytest.approx([math.degrees(a) for a in crystal.angles_of(calc, *hkle)], abs=1e-3)
    assert_drivable(example["instrument"], example["crystal"], vertices, ki=2.662)


@needs_search
def test_unequal_motor_speeds_split_moves(example, tmp_path):
    # A monochromator motor 200 times faster than the sample's: a2 arrives long before a4, so the
    # direct move past the obstacle's tip would cut through it as the motors drive it.
    text = open(example["instrument"]).read()
    assert text.count("<angle_out_speed>0.25</angle_out_speed>") == 1
    fast = tmp_path / "fast_mono.xml"
    fast.write_text(text.replace("<angle_out_speed>0.25</angle_out_speed>", "<angle_out_speed>100</angle_out_speed>"))
    start, target = (-118, 24), (-123, 45)
    with pytest.raises(AssertionError, match="hits"):
        assert_drivable(fast, example["crystal"], [start, target])

    out = tmp_path / "path.py"
    result = run_plan(fast, "--crystal", example["crystal"], "--start-angles", *start, "--target-angles", *target,
                      "--min-wall-dist", 1, "-o", out, "--no-picture")
    assert result.returncode == 0, result.stderr
    assert "(stt at 0.5, mtt at 100 deg/s): 1 split" in result.stdout
    vertices = nicos_vertices(out.read_text())
    assert len(vertices) > 2
    assert vertices[0] == pytest.approx(start) and vertices[-1] == pytest.approx(target)
    assert_drivable(fast, example["crystal"], vertices)


@needs_search
def test_no_path_leaves_outputs_untouched(example, tmp_path):
    out = tmp_path / "path.py"
    out.write_text("old path\n")
    # 5 deg from the walls close the passage round the obstacle's tip
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START,
                      "--target", *TARGET, "--min-wall-dist", 5, "-o", out)
    assert result.returncode == plan.EXIT_NO_PATH, result.stdout + result.stderr
    lines = result.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith("movrane plan: error: no collision-free path from start to target")
    assert "(the roadmap keeps 5 deg from obstacles, which closes the way; --min-wall-dist " in lines[0]
    assert out.read_text() == "old path\n"
    assert os.listdir(tmp_path) == ["path.py"]


# The distance that the failure names opens the way, and the next one of its grid does not; when
# start and target lie in different free regions, no distance is named, for none would help.
@needs_search
def test_no_path_names_the_wall_distance_that_opens_the_way(example, tmp_path):
    def run(*args):
        return run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START, "--target",
                        *TARGET, *args, "-o", tmp_path / "path.py", "--no-picture", "-q")

    failed = run("--min-wall-dist", 5)
    assert failed.returncode == plan.EXIT_NO_PATH
    opening = re.search(r"--min-wall-dist ([0-9.]+) opens it, as does auto\)$", failed.stderr.strip()).group(1)
    assert 0 < float(opening) < 5
    assert run("--min-wall-dist", opening).returncode == 0
    closed = run("--min-wall-dist", f"{float(opening) + 0.1:g}")
    assert closed.returncode == plan.EXIT_NO_PATH
    assert closed.stderr.strip().endswith(f"--min-wall-dist {opening} opens it, as does auto)")

    # a range of a4 that the obstacle spans from edge to edge: above it and below are apart
    apart = run("--a4-range", 0, 110)
    assert apart.returncode == plan.EXIT_NO_PATH
    assert apart.stderr.strip() == ("movrane plan: error: no collision-free path from start to target: they lie "
                                    "in different free regions of the configuration space, which no setting joins")


@needs_search
def test_unsafe_path_is_refused_and_nothing_written(example, tmp_path, monkeypatch, capsys):
    from movrane_tools import motion

    def refuse(vertices, speeds, collides, step, max_depth=16, check=None):
        raise motion.UnsafeMove(0, vertices[0], vertices[1], vertices[0])

    monkeypatch.setattr(motion, "make_drivable", refuse)
    out = tmp_path / "path.py"
    out.write_text("old path\n")
    code = cli.main(["plan", example["instrument"], "--crystal", example["crystal"], "--start", *map(str, START),
                     "--target", *map(str, TARGET), *PASSAGE, "-o", str(out), "-q"])
    assert code == plan.EXIT_UNSAFE
    assert "path refused: move 1 from" in capsys.readouterr().err
    assert out.read_text() == "old path\n"
    assert os.listdir(tmp_path) == ["path.py"]


# The driven line keeps the clearance of the path: a bent move that passes nearer to an obstacle
# than its straight line does (down to nine tenths of it, or of the minimum wall distance) is
# split. Measured on the written script, at samples of the test's own, finer than the check's.
@needs_search
@pytest.mark.parametrize("min_wall_dist", [1, 2])
def test_driven_moves_keep_the_clearance_of_the_straight_ones(example, tmp_path, min_wall_dist):
    out = tmp_path / "path.py"
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START, "--target", *TARGET,
                      "--min-wall-dist", min_wall_dist, "-o", out, "--no-picture", "-q")
    assert result.returncode == 0, result.stderr

    planner = Planner.load(example["instrument"], example["crystal"], MeshSettings(min_wall_dist=min_wall_dist))
    builder = planner.build()
    check = movrane_py.MoveCheck(builder)
    v4, v2 = Placed(planner.space, planner.crystal).speeds
    step = 0.01
    # between two samples of the check (a quarter pixel apart) the clearance can dip by at most
    # the length of half that spacing
    slack = math.radians(planner.frame.step / 8) / min(v4, v2)

    def clearance(points):
        return min(check.PolylineClearance([p], 1.0, True) for p in motion.sample_polyline(points, step))

    vertices = [planner.frame.to_mesh(*v) for v in nicos_vertices(out.read_text())]
    assert len(vertices) > 2
    for a, b in zip(vertices, vertices[1:]):
        straight = clearance([a, b])
        driven = clearance(motion.bent_line(a, b, (v4, v2)))
        assert driven >= 0.9 * min(builder.GetMinDistToWalls(), straight) - slack, (a, b, straight, driven)


# By default every move takes the widest way, which the passage round the obstacle's tip keeps
# open: the path keeps nine tenths of the most that any way keeps, nearly as much as the largest
# fixed wall distance that opens the way; and the clearance the command reports is the one the
# written script keeps, measured here on its driven lines.
@needs_search
@pytest.mark.parametrize("args", [[], ["--min-wall-dist", "auto"]])
def test_the_default_wall_distance_opens_a_narrow_passage(example, tmp_path, args):
    def run(*more):
        return run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START, "--target",
                        *TARGET, *more, "-o", tmp_path / "path.py", "--no-picture")

    result = run(*args)
    assert result.returncode == 0, result.stderr
    reported = float(re.search(r"the path keeps ([0-9.]+) deg from obstacles as the motors drive it \(the widest way\)",
                               result.stdout).group(1))
    crystal = Crystal.from_file(example["crystal"])
    ends = [tuple(math.degrees(a) for a in crystal.angles_of(crystal.calculator(), *hkle)) for hkle in (START, TARGET)]
    vertices = nicos_vertices((tmp_path / "path.py").read_text())
    assert vertices[0] == pytest.approx(ends[0], abs=1e-3) and vertices[-1] == pytest.approx(ends[1], abs=1e-3)
    assert_drivable(example["instrument"], example["crystal"], vertices)

    planner = Planner.load(example["instrument"], example["crystal"], MeshSettings(min_wall_dist=0))
    builder = planner.build()
    check = movrane_py.MoveCheck(builder)
    speeds = Placed(planner.space, planner.crystal).speeds
    mesh = [planner.frame.to_mesh(*v) for v in vertices]
    driven = [mesh[0]] + [p for a, b in zip(mesh, mesh[1:]) for p in motion.bent_line(a, b, speeds)[1:]]
    measured = math.degrees(min(check.PolylineClearance([p], 1.0, True) for p in motion.sample_polyline(driven, 0.01)))
    # the report samples every quarter pixel, this every hundredth of a degree
    assert measured == pytest.approx(reported, abs=planner.frame.step / 4)

    opening = float(re.search(r"--min-wall-dist ([0-9.]+) opens it", run("--min-wall-dist", 5).stderr).group(1))
    assert reported >= 0.75 * opening, (reported, opening)


# --min-clearance, in the lengths of the instrument file: a run without it reports the closest
# approach of its driven path and names the two objects; asked for a little less, the run writes
# the same path; asked for more than the example keeps anywhere (its sample stage and analyser
# shielding stand 0.55 apart at every position), the path is refused in one line, nothing
# written. The written path keeps the reported approach as the motors drive it, at samples of
# the test's own on the instrument model.
APPROACH = re.compile(r'^closest approach on the driven path: (\S+) between "(.+)" and "(.+)" '
                      r"\(lengths of the instrument file\), at a4 = (\S+) deg, a2 = (\S+) deg$", re.M)


@needs_search
def test_min_clearance_is_kept_reported_and_refused(example, tmp_path):
    def run(name, *args):
        return run_plan(example["instrument"], "--crystal", example["crystal"], "--start", *START, "--target",
                        *TARGET, *PASSAGE, "-o", tmp_path / name, "--no-picture", *args)

    free = run("free.py")
    assert free.returncode == 0, free.stderr
    found = APPROACH.findall(free.stdout)
    assert len(found) == 1, free.stdout
    distance, one, other = float(found[0][0]), found[0][1], found[0][2]
    ids = {el.get("id") for el in ET.parse(example["instrument"]).iter() if el.get("id")}
    assert {one, other} <= ids and one != other
    assert 0 < distance < 0.55

    kept = run("kept.py", "--min-clearance", f"{distance * 0.99:.6g}")
    assert kept.returncode == 0, kept.stderr
    assert APPROACH.findall(kept.stdout) == found
    def unwritten(name):  # the scripts apart from the line with the time they were written
        return [line for line in (tmp_path / name).read_text().splitlines() if not line.startswith("# written by ")]

    assert unwritten("kept.py") == unwritten("free.py")

    before = sorted(os.listdir(tmp_path))
    refused = run("refused.py", "--min-clearance", 0.56)
    assert refused.returncode == plan.EXIT_UNSAFE
    lines = refused.stderr.strip().splitlines()
    assert len(lines) == 1 and lines[0].startswith("movrane plan: error: path refused: move 1 from ")
    assert lines[0].endswith('("sample stage" and "analyser shielding" 0.55 apart there, --min-clearance 0.56)')
    assert sorted(os.listdir(tmp_path)) == before

    checker = Placed(load_space(example["instrument"]), Crystal.from_file(example["crystal"]))
    speeds = checker.speeds
    vertices = nicos_vertices((tmp_path / "free.py").read_text())
    nearest = math.inf
    for a, b in zip(vertices, vertices[1:]):
        for p in motion.sample_polyline(motion.bent_line(a, b, speeds), 0.01):
            checker.set(*p)
            nearest = min(nearest, checker.space.GetClosestApproach()[0])
    # between two samples of the check (a sixteenth of a degree apart) an object at most 6 from
    # the axis that turns it comes nearer by at most 6 times half that angle; the report's three
    # digits round by less than a thousandth
    slack = 6 * math.radians(1 / 32)
    assert distance - slack - 1e-3 <= nearest <= distance + 1e-3

