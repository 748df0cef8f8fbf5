"""The main job `movrane plan`, end to end, on what a user relies on: a position at the edge of
the mesh ranges, the scattering senses of each crystal, a path pulled taut, and moves checked
densely enough as the motors drive them.

The command runs in its own interpreter. The oracles are the test's own, on the module's
interface (the instrument file, the calculator, the builder's image and angle-to-pixel
mapping), beside the shared dense check of the driven moves on the instrument."""
import heapq
import json
import math
import pathlib
import re

import pytest

import movrane_py

from drive_check import assert_drivable, load_space, nicos_vertices, run_movrane

if not hasattr(movrane_py.PathsBuilder, "FindPath"):
    pytest.skip("the module has no path search", allow_module_level=True)

DATA = pathlib.Path(__file__).resolve().parent / "data"
THIN_POST = DATA / "thin_post.xml"
CRYSTAL = DATA / "crystal.json"      # kf 1.55 1/A, senses +-+
KI = 2.662                           # the ki of the runs with ki fixed

EXIT_OK, EXIT_UNREACHABLE, EXIT_UNSAFE = 0, 3, 5  # as `movrane plan --help` documents them


def run_plan(*args):
    return run_movrane("plan", *args)


def raw_rows(path):
    """(a4, a2) rows of a raw table: the configuration space's angles, without the senses."""
    return [tuple(float(v) for v in line.split()) for line in path.read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def length(vertices):
    return sum(math.dist(a, b) for a, b in zip(vertices, vertices[1:]))


def calculator(crystal_file, senses=None, ki=None):
    """A calculator made here from a crystal file, with the senses (three of +1 and -1) and a
    fixed ki replacing the file's."""
    c = json.loads(pathlib.Path(crystal_file).read_text())
    calc = movrane_py.TasCalculator()
    calc.SetSampleLatticeConstants(*c["lattice"])
    calc.SetSampleLatticeAngles(*c["angles"], True)
    calc.UpdateB()
    calc.SetSampleScatteringPlane(*c["plane"])
    calc.UpdateUB()
    calc.SetMonochromatorD(c["dmono"])
    calc.SetAnalyserD(c["dana"])
    calc.SetScatteringSenses(*(s > 0 for s in (senses or c["senses"])))
    if ki is None:
        calc.SetKfix(c["kf"], True)
    else:
        calc.SetKfix(ki, False)
    return calc


def turn_fixed_crystal(space, crystal_file):
    """Turns the analyser of a kf-fixed crystal file to its kf, arm and table; radians."""
    c = json.loads(pathlib.Path(crystal_file).read_text())
    angle = 2 * c["senses"][2] * math.asin(math.pi / (c["kf"] * c["dana"]))
    analyser = space.GetInstrument().GetAnalyser()
    analyser.SetAxisAngleOut(angle)
    analyser.SetAxisAngleInternal(angle / 2)
    return angle


def mesh_image(instrument_file, crystal_file, step, a4_range=(0, 180), a2_range=(0, 180)):
    """The configuration-space image (rows a2, columns a4; degrees of the ranges and step) that
    the module computes for a kf-fixed crystal file."""
    space = load_space(instrument_file)
    turn_fixed_crystal(space, crystal_file)
    builder = movrane_py.PathsBuilder()
    builder.SetInstrumentSpace(space)
    builder.SetTasCalculator(calculator(crystal_file))
    r = math.radians
    assert builder.CalculateConfigSpace(r(step), r(step), r(a2_range[0]), r(a2_range[1]), r(a4_range[0]),
                                        r(a4_range[1]))
    return movrane_py.image_array(builder.GetImage())


# ----------------------------------------------------------------------------
# positions at the edges of the mesh ranges
# ----------------------------------------------------------------------------

# The image covers each range from its start up to its end, without it: the last column and row
# lie just below the end, and a position there has no pixel. Mesh degrees (senses taken out);
# the crystal's sample sense is -1, so the instrument reads a4 = -|a4|.
RANGES = ["--a4-range", 30, 110, "--a2-range", 80, 130, "--step", 1]
MIDDLE = (70, 105)


@pytest.mark.parametrize("end", ["start", "target"])
@pytest.mark.parametrize("axis, value, code", [
    ("a4", 110, EXIT_UNREACHABLE),     # the upper end itself
    ("a4", 109.99, EXIT_OK),           # just inside it
    ("a4", 110.01, EXIT_UNREACHABLE),
    ("a4", 30, EXIT_OK),               # the lower end belongs to the range
    ("a4", 29.99, EXIT_UNREACHABLE),
    ("a2", 130, EXIT_UNREACHABLE),
    ("a2", 129.99, EXIT_OK),
    ("a2", 130.01, EXIT_UNREACHABLE),
    ("a2", 80, EXIT_OK),
    ("a2", 79.99, EXIT_UNREACHABLE),
])
def test_positions_at_the_ends_of_the_mesh_ranges(tmp_path, end, axis, value, code):
    edge = (value, MIDDLE[1]) if axis == "a4" else (MIDDLE[0], value)
    ends = {"start": edge, "target": MIDDLE} if end == "start" else {"start": MIDDLE, "target": edge}
    instrument = {k: (-m4, m2) for k, (m4, m2) in ends.items()}
    out = tmp_path / "path.py"
    out.write_text("old path\n")
    result = run_plan(THIN_POST, "--crystal", CRYSTAL, "--start-angles", *instrument["start"],
                      "--target-angles", *instrument["target"], *RANGES, "-o", out, "--no-picture", "-q")
    assert result.returncode == code, result.stderr
    if code == EXIT_UNREACHABLE:
        lines = result.stderr.strip().splitlines()
        assert len(lines) == 1 and lines[0].startswith(f"movrane plan: error: {end} (a4, a2) = ")
        assert lines[0].endswith("lies outside the mesh ranges (|a4| 30 to 110, |a2| 80 to 130 deg)"), lines[0]
        assert out.read_text() == "old path\n"
    else:
        vertices = nicos_vertices(out.read_text())
        assert vertices[0] == pytest.approx(instrument["start"], abs=1e-9)
        assert vertices[-1] == pytest.approx(instrument["target"], abs=1e-9)
    assert [p.name for p in tmp_path.iterdir()] == ["path.py"]


# ----------------------------------------------------------------------------
# the scattering senses
# ----------------------------------------------------------------------------

# Every combination, the monochromator's and the analyser's senses equal and different: the
# mesh's a2 takes the sense of the crystal that moves, the monochromator's with kf fixed and the
# analyser's with ki fixed, and a4 the sample's. The start is given as (h, k, l, E), the target as
# instrument angles.
SENSES = [(1, -1, 1), (-1, 1, -1), (1, 1, -1), (-1, -1, 1), (1, -1, -1), (-1, 1, 1), (1, 1, 1), (-1, -1, -1)]
TARGET_MESH = (80, 100)


def module_mesh_angles(calc, instrument_angles):
    """The mesh angles (degrees, senses taken out) of instrument positions (a4, a2 in degrees)
    by the module's own mapping for the calculator's senses: each to its pixel with the senses
    taken out and back to angles without them. The pixels are handles that scripts cannot
    read, so a direct path between the two gives their angles back."""
    builder = movrane_py.PathsBuilder()
    builder.SetInstrumentSpace(movrane_py.InstrumentSpace())
    builder.SetTasCalculator(calc)
    assert builder.CalculateConfigSpace(math.radians(1), math.radians(1))  # the command's mesh
    path = movrane_py.InstrumentPath()
    path.vec_i = builder.AngleToPixel(*instrument_angles[0], True, True)
    path.vec_f = builder.AngleToPixel(*instrument_angles[1], True, True)
    path.ok = path.is_direct = True
    angles = builder.GetPathVerticesAsPairs(path, False, True)
    assert len(angles) == 2, f"no angles back for the pixels of {instrument_angles}"
    return angles


@pytest.mark.parametrize("fixed", ["kf", "ki"])
@pytest.mark.parametrize("senses", SENSES, ids=lambda s: "".join("+" if v > 0 else "-" for v in s))
def test_start_and_target_take_their_pixels_for_any_senses(tmp_path, senses, fixed):
    text = "".join("+" if v > 0 else "-" for v in senses)
    sense2 = senses[0] if fixed == "kf" else senses[2]
    target = (TARGET_MESH[0] * senses[1], TARGET_MESH[1] * sense2)
    out = tmp_path / "path.txt"
    result = run_plan(THIN_POST, "--crystal", CRYSTAL, f"--senses={text}", *(["--ki", KI] if fixed == "ki" else []),
                      "--start", 1, 0, 0, 0, "--target-angles", *target, "--step", 1, "--format", "raw",
                      "-o", out, "--no-picture", "-q")
    assert result.returncode == EXIT_OK, result.stderr

    calc = calculator(CRYSTAL, senses, KI if fixed == "ki" else None)
    a = calc.GetAngles(1, 0, 0, 0)
    a2 = 2 * (a.monoXtalAngle if fixed == "kf" else a.anaXtalAngle)
    start = (math.degrees(a.sampleScatteringAngle), math.degrees(a2))
    assert math.copysign(1, start[0]) == senses[1] and math.copysign(1, start[1]) == sense2  # signed by the senses

    rows = raw_rows(out)
    want = module_mesh_angles(calc, (start, target))
    # the raw table writes four decimals of a degree, a ten-thousandth of a pixel here
    assert rows[0] == pytest.approx(want[0], abs=1e-4)
    assert rows[-1] == pytest.approx(want[1], abs=1e-4)
    assert want[1] == pytest.approx(TARGET_MESH, abs=1e-9)
    crystal = "monochromator" if fixed == "kf" else "analyser"
    assert (f"is the first column times the sample sense ({senses[1]:+d}), its {'a2' if fixed == 'kf' else 'a6'} "
            f"the second times the {crystal} sense ({sense2:+d})") in " ".join(out.read_text().split("\n# "))


# ----------------------------------------------------------------------------
# the path pulled taut
# ----------------------------------------------------------------------------

# Steps between pixels for the reference: the 16 directions of a 5 x 5 neighbourhood, each
# with the pixels that its straight line crosses in between. A path along them is at most
# 1 / cos(13.3 deg) = 2.75 % longer than the shortest way through the same free pixels.
STEPS = [((1, 0), []), ((0, 1), []), ((1, 1), []), ((1, -1), []),
         ((2, 1), [(1, 0), (1, 1)]), ((1, 2), [(0, 1), (1, 1)]),
         ((2, -1), [(1, 0), (1, -1)]), ((1, -2), [(0, -1), (1, -1)])]
GRID_EXCESS = 1 / math.cos(math.atan(0.5) / 2)


def shortest_through_free_pixels(free, step, source, target):
    """Length (degrees) of the shortest way from pixel source to pixel target (x, y) through the
    free pixels of the image, along the grid steps; inf without one. A search towards the target
    (A*, with the straight distance as the estimate, which no grid step beats)."""
    h, w = free.shape
    ok = free.ravel().tolist()
    moves = [(sign * dx, sign * dy, [(sign * bx, sign * by) for bx, by in between], step * math.hypot(dx, dy))
             for (dx, dy), between in STEPS for sign in (1, -1)]

    def estimate(x, y):
        return step * math.hypot(x - target[0], y - target[1])

    best = {source: 0.0}
    todo = [(estimate(*source), 0.0, source)]
    done = set()
    while todo:
        _, d, (x, y) = heapq.heappop(todo)
        if (x, y) == target:
            return d
        if (x, y) in done:
            continue
        done.add((x, y))
        for dx, dy, between, cost in moves:
            nx, ny = x + dx, y + dy
            # the pixels in between lie within the step's box, inside the image with its ends
            if not (0 <= nx < w and 0 <= ny < h and ok[ny * w + nx]):
                continue
            if not all(ok[(y + by) * w + x + bx] for bx, by in between) or d + cost >= best.get((nx, ny), math.inf):
                continue
            best[(nx, ny)] = d + cost
            heapq.heappush(todo, (d + cost + estimate(nx, ny), d + cost, (nx, ny)))
    return math.inf


# The example's move round the obstacle's tip: the roadmap runs midway between the obstacles,
# half as long again as the way round the tip; pulled taut, the path keeps close to that way and
# gives up only what its clearance from the obstacles costs.
@pytest.mark.parametrize("args", [[], ["--min-wall-dist", 1]], ids=["widest", "wall-dist-1"])
def test_the_path_is_pulled_taut(example, tmp_path, args):
    out = tmp_path / "path.py"
    result = run_plan(example["instrument"], "--crystal", example["crystal"], "--start", 1, 0, 0, 0,
                      "--target", 3, 0, 3, 40, *args, "-o", out, "--no-picture", "-q")
    assert result.returncode == EXIT_OK, result.stderr
    senses = json.loads(pathlib.Path(example["crystal"]).read_text())["senses"]
    mesh = [(a4 * senses[1], a2 * senses[0]) for a4, a2 in nicos_vertices(out.read_text())]

    step = 0.25  # the command's default mesh
    free = mesh_image(example["instrument"], example["crystal"], step) == 0
    source, target = ((round(m4 / step), round(m2 / step)) for m4, m2 in (mesh[0], mesh[-1]))
    assert free[source[1], source[0]] and free[target[1], target[0]]
    # from the exact ends to their nearest pixels
    ends = sum(math.dist(v, (p[0] * step, p[1] * step)) for v, p in ((mesh[0], source), (mesh[-1], target)))
    reference = shortest_through_free_pixels(free, step, source, target)
    assert math.isfinite(reference)
    # no way through the free pixels is shorter than the shortest one (the reference's grid
    # steps make it up to 2.75 % longer)
    assert length(mesh) >= reference / GRID_EXCESS - ends
    assert length(mesh) <= 1.1 * reference + ends, (length(mesh), reference)


# ----------------------------------------------------------------------------
# moves checked densely as the motors drive them
# ----------------------------------------------------------------------------

POST_BAND = (70.21, 70.65)  # a2 (deg) where the rail meets the post, at every a4


def test_the_thin_post_lies_between_the_pixels():
    # the fixture as it claims to be: the instrument collides inside the band, not beside it,
    # and the image of a degree per pixel shows nothing anywhere near it
    space = load_space(THIN_POST)
    turn_fixed_crystal(space, CRYSTAL)
    instr = space.GetInstrument()
    for a2, collides in ((POST_BAND[0] - 0.02, False), (POST_BAND[0] + 0.02, True), (70.43, True),
                         (POST_BAND[1] - 0.02, True), (POST_BAND[1] + 0.02, False)):
        for a4 in (-60, -100):
            instr.GetMonochromator().SetAxisAngleOut(math.radians(a2))
            instr.GetMonochromator().SetAxisAngleInternal(math.radians(a2 / 2))
            instr.GetSample().SetAxisAngleOut(math.radians(a4))
            instr.GetSample().SetAxisAngleInternal(math.radians(a4 / 2))
            assert space.CheckAngularLimits()
            assert space.CheckCollision2D() == collides, (a4, a2)
    image = mesh_image(THIN_POST, CRYSTAL, 1)
    assert (image[60:90, 30:120] == 0).all()


# Moves from a2 = 64 deg at a4 = -60 deg, with a mesh of a degree per pixel that misses the post:
# one that ends below the band is written; an end in it is refused as colliding; one across it
# can be split into no safe moves and is refused, nothing written. The check samples a quarter
# pixel apart; a sampling a pixel apart would step over the band.
@pytest.mark.parametrize("a2, code", [
    (70.1, EXIT_OK),
    (70.3, EXIT_UNREACHABLE),
    (70.8, EXIT_UNSAFE),
    (78, EXIT_UNSAFE),
])
def test_a_move_across_an_obstacle_narrower_than_a_pixel(tmp_path, a2, code):
    start, target = (-60, 64), (-60, a2)
    out = tmp_path / "path.py"
    out.write_text("old path\n")
    result = run_plan(THIN_POST, "--crystal", CRYSTAL, "--start-angles", *start, "--target-angles", *target,
                      "--step", 1, "-o", out, "--no-picture", "-q")
    assert result.returncode == code, result.stdout + result.stderr
    lines = result.stderr.strip().splitlines()
    if code == EXIT_OK:
        vertices = nicos_vertices(out.read_text())
        assert vertices[0] == pytest.approx(start) and vertices[-1] == pytest.approx(target)
        assert_drivable(THIN_POST, CRYSTAL, vertices, step=0.005)
        return
    assert out.read_text() == "old path\n" and [p.name for p in tmp_path.iterdir()] == ["path.py"]
    assert len(lines) == 1
    if code == EXIT_UNREACHABLE:
        assert lines[0].endswith(f"target (a4, a2) = (-60, {a2:g}) deg at a4 = -60.000 deg, a2 = {a2:.3f} deg collides")
    else:
        refused = re.fullmatch(rf"movrane plan: error: path refused: move 1 from \(-60\.000, 64\.000\) to "
                               rf"\(-60\.000, {a2:.3f}\) deg collides or comes too near an obstacle at "
                               r"\(-60\.000, ([0-9.]+)\) deg as the motors drive it, even when split", lines[0])
        assert refused, lines[0]
        assert POST_BAND[0] - 0.01 <= float(refused.group(1)) <= POST_BAND[1] + 0.01, lines[0]
