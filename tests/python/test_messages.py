"""Messages for the user's slips: a malformed instrument file names its file and line, an angle
of the wrong sign names the scattering sense that signs it, and a mistyped option the nearest
option."""
import pytest

from movrane_tools import plan

from drive_check import run_movrane

ANGLES = ["--start-angles", -62, 74, "--target-angles", -70, 60]


def _unclosed(text):
    return text.replace("</instrument_space>", "", 1)


def _attribute_without_quotes(text):
    return text.replace("<instrument_space>", "<instrument_space a=1>", 1)


def _cut_short(text):
    return text[:len(text) // 2]


def _not_xml(text):
    return "walls: 4\naxes: 3\n"


def _nested_deeply(text):
    return text.replace("</movrane>", "<a>" * 2000 + "</a>" * 2000 + "</movrane>")


def _line_of(text, needle):
    return text[:text.index(needle)].count("\n") + 1


@pytest.mark.parametrize("broken, line, reason", [
    (_unclosed, lambda t: t.count("\n") + 1, "unexpected end of data"),
    (_attribute_without_quotes, lambda t: _line_of(t, "<instrument_space>"), "expected ' or \""),
    (_cut_short, lambda t: len(t[:len(t) // 2].split("\n")), "unexpected end of data"),
    (_not_xml, lambda t: 1, "expected <"),
    (_nested_deeply, lambda t: _line_of(t, "</movrane>"), "elements nested deeper than 1000 levels"),
])
def test_a_malformed_instrument_file_names_its_line(example, tmp_path, broken, line, reason):
    text = open(example["instrument"]).read()
    (tmp_path / "inst.xml").write_text(broken(text))
    result = run_movrane("plan", "inst.xml", *ANGLES, "-o", "path.py", "-q", cwd=tmp_path)
    assert result.returncode == plan.EXIT_INPUT
    assert result.stderr.splitlines() == [f"movrane plan: error: inst.xml:{line(text)}: cannot read the XML: {reason}"]


# a4 is signed by the sample's sense, a2 by the monochromator's (kf fixed); the mesh holds |a4| and |a2|
@pytest.mark.parametrize("senses, angles, message", [
    ("+-+", [62, 74], "lies outside the mesh ranges (|a4| 0 to 180, |a2| 0 to 180 deg): a4 = 62.000 deg has the "
                      "wrong sign: the sign of a4 is the sample's scattering sense, -1 (senses +-+), so that position "
                      "is a4 = -62.000 deg"),
    ("+++", [-62, 74], "a4 = -62.000 deg has the wrong sign: the sign of a4 is the sample's scattering sense, +1 "
                       "(senses +++), so that position is a4 = 62.000 deg"),
    ("+-+", [-62, -74], "a2 = -74.000 deg has the wrong sign: the sign of a2 is the monochromator's scattering sense, "
                        "+1 (senses +-+)"),
    ("--+", [-62, 74], "a2 = 74.000 deg has the wrong sign: the sign of a2 is the monochromator's scattering sense, -1"),
])
def test_an_angle_of_the_wrong_sign_names_its_sense(example, tmp_path, senses, angles, message):
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], f"--senses={senses}",
                         "--start-angles", *angles, "--target-angles", -70, 60, "-o", "path.py", "-q", cwd=tmp_path)
    assert result.returncode == plan.EXIT_UNREACHABLE, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith("movrane plan: error: start ") and message in lines[0], lines


@pytest.mark.parametrize("senses, angles", [("+-+", [-62, 74]), ("+++", [62, 74])])
def test_an_angle_of_the_right_sign_is_planned(example, tmp_path, senses, angles):
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], f"--senses={senses}",
                         "--start-angles", *angles, "--target-angles", *angles, "-o", "path.py", "-q",
                         "--no-picture", cwd=tmp_path)
    assert result.returncode == plan.EXIT_OK, result.stderr


# the example's senses are +-+: a4 negative, a2 positive; the mesh holds |a4| from 0 up to 180
WRONG_A4 = "a4 = {:.3f} deg has the wrong sign: the sign of a4 is the sample's scattering sense, -1 (senses +-+), " \
           "so that position is a4 = {:.3f} deg"


@pytest.mark.parametrize("command, angles, code, said", [
    ("scan", [62, 74], plan.EXIT_UNREACHABLE, WRONG_A4.format(62, -62)),
    ("scan", [-62.624, 74.332], plan.EXIT_OK, None),
    # a4 = 0 has no sign: free there, and refused there for another reason without the hint
    ("scan", [0, 74], plan.EXIT_OK, None),
    ("scan", [0, 0], plan.EXIT_UNREACHABLE, "is outside the angular limits"),
    ("scan", [0.25, 74], plan.EXIT_UNREACHABLE, WRONG_A4.format(0.25, -0.25)),
    # the mesh ends below |a4| = 180: just inside it the other sign would lie in the mesh, at it not
    ("scan", [179.75, 74], plan.EXIT_UNREACHABLE, WRONG_A4.format(179.75, -179.75)),
    ("scan", [180, 74], plan.EXIT_UNREACHABLE, "lies outside the mesh ranges (|a4| 0 to 180, |a2| 0 to 180 deg)"),
    ("scan", [-62.624, -74.332], plan.EXIT_UNREACHABLE,
     "a2 = -74.332 deg has the wrong sign: the sign of a2 is the monochromator's scattering sense, +1 (senses +-+), "
     "so that position is a2 = 74.332 deg"),
    # the plan's target given as angles, as its start
    ("plan", [70, 60], plan.EXIT_UNREACHABLE, WRONG_A4.format(70, -70)),
    ("plan", [-70, 60], plan.EXIT_OK, None),
])
def test_a_start_given_as_angles_hints_at_a_wrong_sign(example, source_dir, tmp_path, command, angles, code, said):
    if command == "scan":
        args = ["scan", example["instrument"], source_dir / "examples" / "scan.txt", "--start-angles", *angles]
        where = f"start (a4, a2) = ({angles[0]:g}, {angles[1]:g}) deg at "
    else:
        args = ["plan", example["instrument"], "--start-angles", -62, 74, "--target-angles", *angles]
        where = f"target (a4, a2) = ({angles[0]:g}, {angles[1]:g}) deg at "
    result = run_movrane(*args, "--crystal", example["crystal"], "-o", "out.py", "-q", "--no-picture", cwd=tmp_path)
    assert result.returncode == code, result.stderr
    if said is None:
        assert result.stderr == ""
        return
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"movrane {command}: error: {where}") and said in lines[0], lines
    # the hint only where the other sign is the position meant
    assert ("wrong sign" in lines[0]) == ("wrong sign" in said), lines


@pytest.mark.parametrize("command, typo, meant", [
    ("plan", ["--targte", 3, 0, 3, 40], "--target"),
    ("plan", ["--min-wal-dist", 2], "--min-wall-dist"),
    ("plan", ["--pictrue", "x.png"], "--picture"),
    ("plan", ["--stpe=0.1"], "--step"),
    ("plan", ["--no-pictures"], "--no-picture"),
    ("scan", ["--skip-unreachble"], "--skip-unreachable"),
    ("scan", ["--at-piont", "count(1)"], "--at-point"),
])
def test_a_mistyped_option_names_the_nearest(example, source_dir, tmp_path, command, typo, meant):
    inputs = [example["instrument"]] + ([source_dir / "examples" / "scan.txt"] if command == "scan" else [])
    target = ["--target", 3, 0, 3, 40] if command == "plan" and meant != "--target" else []
    result = run_movrane(command, *inputs, "--start", 1, 0, 0, 0, *target, *typo, "-o", "out.py", cwd=tmp_path)
    assert result.returncode == plan.EXIT_USAGE
    name = str(typo[0]).split("=")[0]
    assert result.stderr.splitlines()[-1] == f"movrane {command}: error: unrecognized option {name}: did you mean {meant}?"


@pytest.mark.parametrize("args", [["--start", 1, 0, 0, 0, "--target", 3, 0, 3, 40, "--min-wall", 2],
                                  ["--start-angles", -62.624, 74.332, "--target", 3, 0, 3, 40]])
def test_abbreviations_and_negative_numbers_are_no_slips(example, tmp_path, args):
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], *args, "-o", "out.py", "-q",
                         "--no-picture", cwd=tmp_path)
    assert "unrecognized" not in result.stderr and result.returncode == 0, result.stderr
