"""The NICOS scripts of `movrane plan` and `movrane scan` run in a stand-in of the control system
(devices with limits, speeds and backlash, commands that log every call): they check before
anything moves, drive nothing but the planned and checked moves, restore backlash and air also
when a device fails midway, and count at each scan point only once it reads as (h, k, l, E).
And the raw table's header, the device names and the fixed-crystal modes."""
import math
import re

import pytest

import movrane_py
from movrane_tools import cli, scripts
from movrane_tools.crystal import Crystal, sample_table_angle

from drive_check import load_space, run_movrane
from nicos_standin import Fault, Motor, Switch, Tas, Wave, World

if not hasattr(movrane_py.PathsBuilder, "FindPath"):
    pytest.skip("the module has no path search", allow_module_level=True)

START, TARGET = (1, 0, 0, 0), (3, 0, 3, 40)
KI_TARGET = (1, 0, 2, 3)  # the target with ki fixed at 2.662 1/A: (3, 0, 3, 40) is beyond its kf
POINTS = [(1, 0, 1, 0), (1, 0, 1, 2), (1.2, 0, 1, 2), (1.4, 0, 1, 2)]
BACKLASH = 1.0


def crystal_of(example, **update):
    crystal = Crystal.from_file(example["crystal"])
    crystal.update(**update)
    return crystal


def stand_of(crystal, hkle):
    """Where each motor stands at (h, k, l, E), instrument degrees, computed here from the
    calculator: the arms, the tables at half of them, the sample table in -180 to 180 deg."""
    calc = crystal.calculator()
    a4, a2 = (math.degrees(a) for a in crystal.angles_of(calc, *hkle))
    a3 = (math.degrees(sample_table_angle(calc, *hkle)) + 180) % 360 - 180
    fixed = math.degrees(crystal.fixed_crystal_angle())
    arm, table, fixed_arm, fixed_table = ("mtt", "mth", "att", "ath") if crystal.kf_fixed else \
        ("att", "ath", "mtt", "mth")
    return {"stt": a4, "sth": a3, arm: a2, table: a2 / 2, fixed_arm: fixed, fixed_table: fixed / 2}


def world_of(example, crystal, stand, names=None, fail=None, limits=None):
    """The stand-in instrument: limits and speeds from the instrument file, every motor with a
    backlash, the air off; fail = (role, n): that motor fails at its n-th move."""
    names = dict(scripts.Devices().names, **(names or {}))
    instr = load_space(example["instrument"]).GetInstrument()
    axes = {"stt": (instr.GetSample(), "Out"), "sth": (instr.GetSample(), "Internal"),
            "mtt": (instr.GetMonochromator(), "Out"), "mth": (instr.GetMonochromator(), "Internal"),
            "att": (instr.GetAnalyser(), "Out"), "ath": (instr.GetAnalyser(), "Internal")}
    world = World()
    for role, (axis, side) in axes.items():
        lo, hi = (math.degrees(getattr(axis, f"GetAxisAngle{side}{end}Limit")()) for end in ("Lower", "Upper"))
        world.add(Motor(world, names[role], stand[role], (limits or {}).get(role, (lo, hi)),
                        getattr(axis, f"GetAxisAngle{side}Speed")(), BACKLASH,
                        fail[1] if fail and fail[0] == role else None))
    for role in ("air_sample", "air_mono", "air_ana"):
        world.add(Switch(world, names[role], 0))
    world.add(Wave(world, names["kf"], names["ath"], crystal.dana))
    world.add(Wave(world, names["ki"], names["mth"], crystal.dmono))
    world.add(Tas(world, names["tas"], crystal.lattice, crystal.dmono, crystal.dana, names))
    return world


def write_plan(example, tmp_path, *args, target=TARGET):
    out = tmp_path / "path.py"
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], "--start", *START,
                         "--target", *target, *args, "-o", out, "--no-picture", "-q")
    assert result.returncode == 0, result.stderr
    return out.read_text()


@pytest.fixture(scope="module")
def kf_script(example, tmp_path_factory):
    return write_plan(example, tmp_path_factory.mktemp("kf"))


def path_lines(text):
    """The (stt, arm, table) targets of the script's path lines."""
    return [tuple(float(v) for v in line.strip()[4:-1].split(", ")[1::2])
            for line in text.splitlines() if line.strip().startswith("maw(stt, ")]


def test_the_stand_in_reads_the_calculators_conditions(example):
    # the stand-in's triple-axis device, against the calculator it stands in for
    for update in ({}, {"ki": 2.662}, {"senses": "+++"}):
        crystal = crystal_of(example, **update)
        for hkle in [START, TARGET if crystal.kf_fixed else KI_TARGET] + POINTS + [(0.5, 0, 2, 1), (2, 0, -1, 3)]:
            world = world_of(example, crystal, stand_of(crystal, hkle))
            assert world["tas"].read() == pytest.approx(hkle, abs=1e-9), (update, hkle)


def test_a_planned_move_drives_only_what_was_planned(example, kf_script):
    crystal = crystal_of(example)
    world = world_of(example, crystal, stand_of(crystal, START))
    assert world.run(kf_script) is None
    # the moves are the script's path lines, then the sample table's turn, nothing else
    driven = [entry[1] for entry in world.log if entry[0] == "maw"]
    lines = path_lines(kf_script)
    assert [tuple(v for _, v in m) for m in driven[1:1 + len(lines)]] == lines
    assert all(table == pytest.approx(arm / 2, abs=1e-12) for _, arm, table in lines)
    assert [name for name, _ in driven[1 + len(lines)]] == ["sth"]
    assert world["tas"].read() == pytest.approx(TARGET, abs=1e-3)
    # nothing passed its target, and everything is as before, but where the motors went
    assert world.overshoots() == []
    assert all(m.backlash == BACKLASH for m in world.motors())
    assert [world[s].value for s in ("air_sample", "air_mono", "air_ana")] == [0, 0, 0]
    assert world["att"].value == stand_of(crystal, START)["att"]
    # the air went on before the first move and off once nothing moved any more
    switches = [entry for entry in world.log if entry[0] == "switch"]
    assert [(name, value) for _, name, value, _ in switches] == [
        ("air_sample", 1), ("air_mono", 1), ("air_sample", 0), ("air_mono", 0)]
    assert all(moving == [] for *_, moving in switches)
    # the drive time that the header gives is the one the stand-in's motors take
    seconds = float(re.search(r"^# \d+ moves, about (\d+) s of driving", kf_script, re.M).group(1))
    assert world.clock == pytest.approx(seconds, abs=0.5 + 1e-6)


# Each case changes the instrument before the script runs: wrong wave number, a motor off its
# place (the tolerance of 0.05 deg and one past it), a vertex beyond a device's limit. The
# script must stop before anything moves, with the message, or run.
@pytest.mark.parametrize("change, message", [
    ("kf 1.4", "kf reads 1.4"),
    ("stt +0.049", None),
    ("stt +0.051", "stt reads"),
    ("sth -0.06", "sth reads"),
    ("att +0.1", "att reads"),
    ("mtt limit", "mtt may not go to"),
    ("sth limit", "sth may not go to"),
    ("tas elsewhere", "the start: tas reads"),
])
def test_the_script_stops_before_anything_moves(example, kf_script, change, message):
    crystal = crystal_of(example)
    stand, limits = stand_of(crystal, START), {}
    what, _, value = change.partition(" ")
    if what == "kf":
        stand.update({k: v for k, v in stand_of(crystal_of(example, kf=float(value)), START).items()
                      if k in ("att", "ath")})
    elif value == "limit":
        # a lower limit just above the least position the script sends the device to
        positions = [float(v) for v in re.search(rf"allowed\({what}, '{what}', \[([^]]*)\]", kf_script)
                     .group(1).split(", ")]
        limits[what] = (min(positions) + 0.01, 180)
    elif what != "tas":
        stand[what] += float(value)
    world = world_of(example, crystal, stand, limits=limits)
    if what == "tas":
        # another sample: the motors stand where the plan starts, (1 0 0) does not lie there
        world["tas"].lattice = (4.0, 3.9, 9.6)
    err = world.run(kf_script)
    if message is None:
        assert err is None
        return
    assert isinstance(err, RuntimeError) and str(err).startswith("movrane: not started, nothing moved: ")
    assert message in str(err)
    assert world.log == []  # not a motor, a parameter or a switch touched


@pytest.mark.parametrize("role, n", [("mth", 3), ("stt", 1), ("sth", 1)])
def test_a_device_that_fails_midway_leaves_backlash_and_air_as_they_were(example, kf_script, role, n):
    crystal = crystal_of(example)
    world = world_of(example, crystal, stand_of(crystal, START), fail=(role, n))
    err = world.run(kf_script)
    assert isinstance(err, Fault) and f"{role} fails at its move {n}" in str(err)
    assert all(m.backlash == BACKLASH for m in world.motors())
    assert [world[s].value for s in ("air_sample", "air_mono")] == [0, 0]
    # the air went off only once the motors that had started stood still, and nothing moved after
    off = [i for i, entry in enumerate(world.log) if entry[0] == "switch" and entry[2] == 0]
    assert off and all(world.log[i][3] == [] for i in off)
    after = world.log[off[0]:]
    assert all(entry[0] in ("switch", "maw", "backlash") for entry in after)
    assert all(entry[1] in ([("air_sample", 0)], [("air_mono", 0)]) for entry in after if entry[0] == "maw")
    assert world.overshoots() == []


def test_backlash_left_on_would_overshoot_the_vertices(example, kf_script):
    # the fault of a script that set maxtries instead: the stand-in shows the overshoot
    crystal = crystal_of(example)
    world = world_of(example, crystal, stand_of(crystal, START))
    assert world.run(kf_script.replace("_movrane_dev.backlash = 0", "_movrane_dev.maxtries = 0")) is None
    assert world.overshoots()


@pytest.fixture(scope="module")
def scan_script(example, tmp_path_factory):
    tmp = tmp_path_factory.mktemp("scan")
    points = tmp / "points.txt"
    points.write_text("".join(" ".join(f"{v:g}" for v in p) + "\n" for p in POINTS))
    out = tmp / "scan.py"
    result = run_movrane("scan", example["instrument"], points, "--crystal", example["crystal"], "--start", *START,
                         "--at-point", "count(60)", "-o", out, "--no-picture", "--no-table", "-q")
    assert result.returncode == 0, result.stderr
    return out.read_text()


def test_a_scan_counts_at_each_point_once_it_reads_as_the_point(example, scan_script):
    crystal = crystal_of(example)
    world = world_of(example, crystal, stand_of(crystal, START))
    assert world.run(scan_script) is None
    counts = [entry for entry in world.log if entry[0] == "count"]
    assert [c[2] for c in counts] == [(60,)] * len(POINTS)
    for (_, read, _), point in zip(counts, POINTS):
        assert read == pytest.approx(point, abs=1e-3)
    assert world.overshoots() == []
    assert all(m.backlash == BACKLASH for m in world.motors())
    seconds = float(re.search(r"^# \d+ moves, about (\d+) s of driving", scan_script, re.M).group(1))
    assert world.clock == pytest.approx(seconds, abs=0.5 + 1e-6)


def test_a_scan_stops_before_counting_where_the_sample_is_not_the_planned_one(example, scan_script):
    # another sample, whose c differs: the start (1 0 0) reads right, point 1 (1 0 1) does not
    crystal = crystal_of(example)
    world = world_of(example, crystal, stand_of(crystal, START))
    world["tas"].lattice = (3.9, 3.9, 9.0)
    err = world.run(scan_script)
    assert isinstance(err, RuntimeError) and str(err).startswith("movrane: stopped: point 1 of 4: tas reads")
    assert not [entry for entry in world.log if entry[0] == "count"]
    assert [world[s].value for s in ("air_sample", "air_mono")] == [0, 0]


@pytest.mark.parametrize("update, names", [
    ({"ki": 2.662}, {}),
    ({}, {"stt": "a4m", "mth": "m1th", "tas": "spectro", "air_mono": "mono_air"}),
])
def test_fixed_modes_and_device_names(example, tmp_path, update, names):
    args = [a for k, v in update.items() for a in (f"--{k}", str(v))]
    if names:
        args += ["--devices", ",".join(f"{k}={v}" for k, v in names.items())]
    crystal = crystal_of(example, **update)
    target = TARGET if crystal.kf_fixed else KI_TARGET
    text = write_plan(example, tmp_path, *args, target=target)
    world = world_of(example, crystal, stand_of(crystal, START), names=names)
    assert world.run(text) is None
    assert world[names.get("tas", "tas")].read() == pytest.approx(target, abs=1e-3)
    moved = {name for _, m, _ in world.moves() for name in m}
    arm, table = ("mtt", "mth") if crystal.kf_fixed else ("att", "ath")
    assert moved == {names.get(r, r) for r in ("stt", arm, table, "sth")}
    assert world.overshoots() == []
    assert f"{'kf' if crystal.kf_fixed else 'ki'}(" not in text  # the wave number is read, not driven


@pytest.mark.parametrize("entry, message", [
    ("stt=a4m,nope=x", "unknown device role 'nope'"),
    ("stt=1x", "device name '1x' of stt is not a name that a script can use"),
    ("stt=mtt", "stt and mtt are both named 'mtt'"),
    ("stt=a4m,sth", "expected ROLE=NAME, got 'sth'"),
    ("stt", "cannot read device file stt"),
])
def test_bad_device_names_are_refused(entry, message):
    with pytest.raises(scripts.DeviceError, match=re.escape(message)):
        scripts.Devices.parse([entry])


def test_device_names_from_a_file(tmp_path):
    f = tmp_path / "devices.json"
    f.write_text('{"stt": "a4m", "tas": "spectro"}')
    devices = scripts.Devices.parse([str(f), "tas=tas2"])
    assert (devices["stt"], devices["tas"], devices["mtt"]) == ("a4m", "tas2", "mtt")


# The raw table keeps the mesh's angles and its header says how they become the instrument's:
# the columns times the senses it names are the NICOS script's stt and arm, for both fixed modes
# and both sample senses.
@pytest.mark.parametrize("update", [{}, {"senses": "+++"}, {"ki": 2.662}, {"ki": 2.662, "senses": "+++"}],
                         ids=["kf +-+", "kf +++", "ki +-+", "ki +++"])
def test_the_raw_table_says_how_its_angles_become_the_instruments(example, tmp_path, update):
    args = [a for k, v in update.items() for a in (f"--{k}", str(v))]
    crystal = crystal_of(example, **update)
    target = TARGET if crystal.kf_fixed else KI_TARGET
    nicos = path_lines(write_plan(example, tmp_path, *args, target=target))
    raw = write_plan(example, tmp_path, *args, "--format", "raw", target=target)
    moving = "monochromator" if crystal.kf_fixed else "analyser"
    senses = re.search(r"^# is the first column times the sample sense \(([-+]1)\), its (a[26]) the second "
                       rf"times the {moving} sense \(([-+]1)\)\.$", raw, re.M)
    assert senses.group(2) == ("a2" if crystal.kf_fixed else "a6")
    s4, s2 = int(senses.group(1)), int(senses.group(3))
    assert (s4, s2) == (crystal.senses[1], crystal.senses[0 if crystal.kf_fixed else 2])
    rows = [tuple(float(v) for v in line.split()) for line in raw.splitlines() if not line.startswith("#")]
    # (the table's six digits)
    assert [(a * s4, b * s2) for a, b in rows] == [pytest.approx((a4, a2), abs=1e-3) for a4, a2, _ in nicos]
    assert raw.startswith("# movrane plan: raw table of a planned move\n# instrument file: ")


# Given as angles, the start has no a3 of its own: the sample table is checked, and expected,
# where the instrument file has it (30 deg in the example), or where --start-a3 puts it.
@pytest.mark.parametrize("args, sth, message", [
    ([], 30.0, None),
    ([], 30.06, "sth reads 30.06 deg, the plan has 30 deg"),
    (["--start-a3", "-12.5"], -12.5, None),
    (["--start-a3", "-12.5"], 30.0, "sth reads 30.0 deg, the plan has -12.5 deg"),
])
def test_a_start_given_as_angles_takes_the_sample_table_from_the_file_or_start_a3(example, tmp_path, args, sth,
                                                                                    message):
    crystal = crystal_of(example)
    stand, target = stand_of(crystal, START), stand_of(crystal, TARGET)
    out = tmp_path / "path.py"
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], "--start-angles",
                         round(stand["stt"], 4), round(stand["mtt"], 4), "--target-angles", round(target["stt"], 4),
                         round(target["mtt"], 4), *args, "-o", out, "--no-picture", "-q")
    assert result.returncode == 0, result.stderr
    stand["sth"] = sth
    world = world_of(example, crystal, stand)
    err = world.run(out.read_text())
    if message is None:
        assert err is None
        assert world["sth"].value == sth  # it stood still: a target given as angles has no a3
        assert (world["stt"].value, world["mtt"].value) == (round(target["stt"], 4), round(target["mtt"], 4))
    else:
        assert message in str(err) and world.log == []


def test_bad_device_names_are_refused_before_any_work(example, tmp_path):
    result = run_movrane("plan", example["instrument"], "--start", *START, "--target", *TARGET, "--devices",
                         "stt=a4m", "--devices", "mtt=for", "-o", tmp_path / "path.py")
    assert result.returncode == 2
    assert result.stderr.strip() == ("movrane plan: error: --devices: device name 'for' of mtt is not a name that a "
                                     "script can use")
    assert result.stdout == "" and list(tmp_path.iterdir()) == []


def test_help_and_readme_state_the_tolerances_the_scripts_use(source_dir):
    readme = (source_dir / "README.md").read_text()
    for text in (cli.DESCRIPTION, " ".join(readme.split())):
        assert f"within {scripts.K_TOLERANCE:g} 1/A" in text
        assert f"within {scripts.ANGLE_TOLERANCE:g} deg" in text
    assert f"within {scripts.HKL_TOLERANCE:g} r.l.u. and {scripts.E_TOLERANCE:g} meV" in " ".join(readme.split())
