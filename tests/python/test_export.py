"""Exporters and the segment dump from a script: the binding surface, the dump of a real mesh,
and the NICOS scripts being Python."""
import math
import re

import pytest

import _movrane_py as m
import movrane_py


@pytest.mark.parametrize("name", ["PathsExporterRaw", "PathsExporterNomad", "PathsExporterNicos"])
def test_exporter_construction(name, tmp_path):
    exporter = getattr(movrane_py, name)(str(tmp_path / "path.txt"))
    assert isinstance(exporter, movrane_py.PathsExporterBase)
    assert not (tmp_path / "path.txt").exists()  # nothing is opened yet

    with pytest.raises(ValueError) as err:
        getattr(m, "new_" + name)(None)
    assert str(err.value) == (
        f"invalid null reference in method 'new_{name}', argument 1 of type 'std::string const &'")
    with pytest.raises(TypeError) as err:
        getattr(m, "new_" + name)(3)
    assert str(err.value) == f"in method 'new_{name}', argument 1 of type 'std::string const &'"


def test_the_base_class_is_abstract():
    assert not hasattr(m, "new_PathsExporterBase")
    with pytest.raises(AttributeError):
        movrane_py.PathsExporterBase()


@pytest.mark.parametrize("name, value", [
    ("PathsExporterFormat_RAW", 0), ("PathsExporterFormat_NOMAD", 1), ("PathsExporterFormat_NICOS", 2)])
def test_format_constants(name, value):
    assert getattr(m, name) == value


def test_dump_overloads_try_the_stream_first():
    with pytest.raises(TypeError) as err:
        m.PathsBuilder_SaveToLinesTool(movrane_py.PathsBuilder(), 1)
    lines = str(err.value).splitlines()
    assert lines[0] == "Wrong number or type of arguments for overloaded function 'PathsBuilder_SaveToLinesTool'."
    assert lines[2:] == ["    PathsBuilder::SaveToLinesTool(std::ostream &) const",
                         "    PathsBuilder::SaveToLinesTool(std::string const &) const"]


def test_accepting_no_exporter_is_refused():
    with pytest.raises(TypeError, match="overloaded function 'PathsBuilder_AcceptExporter'"):
        m.PathsBuilder_AcceptExporter(movrane_py.PathsBuilder(), None, None)


@pytest.fixture(scope="module")
def mesh(source_dir):
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(source_dir / "examples" / "crowded_hall.xml"), space)
    assert ok, msg
    calc = movrane_py.TasCalculator()
    b = movrane_py.PathsBuilder()
    b.SetInstrumentSpace(space)
    b.SetTasCalculator(calc)
    b.keep = (space, calc)
    assert b.CalculateConfigSpace(math.radians(2), math.radians(2))
    assert b.CalculateWallsIndexTree() and b.CalculateWallContours() and b.CalculateLineSegments()
    return b


def test_dump_of_a_mesh(mesh, tmp_path):
    out = tmp_path / "lines.txt"
    assert mesh.SaveToLinesTool(str(out)) is True
    text = out.read_text()
    assert text.startswith("<lines2d>\n<vertices>\n") and text.endswith("</groups>\n</lines2d>\n")

    regions = mesh.GetNumberOfLineSegmentRegions()
    groups = [(int(b), int(e)) for b, e in re.findall(r"<begin>(\d+)</begin>\n\t\t<end>(\d+)</end>", text)]
    assert len(groups) == regions
    start = 0
    for r, (begin, end) in enumerate(groups):
        assert begin == start and end - begin == 2 * len(mesh.GetLineSegmentRegionAsArray(r))
        start = end

    # pixel coordinates of a 90 x 90 image, not the degrees of the angle arrays
    vertices = re.findall(r'\t<(\d+) x="([^"]*)" y="([^"]*)"/>', text)
    assert [int(v[0]) for v in vertices] == list(range(start))
    first = mesh.GetLineSegmentRegionAsArray(0)[0]
    assert float(vertices[0][1]) == pytest.approx(first[0] / 2, abs=1e-9)
    # (the frame that the contours are traced in lies one pixel beyond the image)
    assert all(-1 <= float(x) <= 91 and -1 <= float(y) <= 91 for _, x, y in vertices)


@pytest.mark.parametrize("target", ["missing/lines.txt", "/dev/full"])
def test_dump_failures(mesh, tmp_path, target):
    path = tmp_path / target if not target.startswith("/") else target
    assert mesh.SaveToLinesTool(str(path)) is False
    if not target.startswith("/"):
        assert not path.exists()


@pytest.mark.parametrize("name", ["nicos_kf_deg.txt", "nicos_ki_rad.txt", "nicos_nocalc_deg.txt"])
def test_nicos_scripts_are_python(source_dir, name):
    text = (source_dir / "tests" / "paths" / "data" / "export" / name).read_text()
    compile(text, name, "exec")
    assert "maw(stt, " in text


def make_calc(kind):
    if kind is None:
        return None
    calc = movrane_py.TasCalculator()
    if kind == "kf, senses -+-":
        calc.SetScatteringSenses(False, True, False)
    elif kind == "ki 1.55, analyser -":
        calc.SetKi(1.55)
        calc.SetScatteringSenses(True, True, False)
    elif kind == "ki 2.662":
        calc.SetKi(2.662)
    return calc


TWO_DEG = [(math.radians(80), math.radians(60)), (math.radians(-12.5), math.radians(1 / 3))]


# The same cases as the native tests, through the module: the vertex list made by the script.
@pytest.mark.parametrize(
    "expected, exporter, calc, deg, vertices",
    [
        ("raw_kf_deg.txt", movrane_py.PathsExporterRaw, "kf", True, TWO_DEG),
        ("raw_ki_empty.txt", movrane_py.PathsExporterRaw, "ki 2.662", True, []),
        ("raw_nocalc_rad.txt", movrane_py.PathsExporterRaw, None, False, [(1 / 3, 2.5), (1e-7, 1234567)]),
        # the mesh's angles, whatever the senses and the fixed wave number
        ("raw_kf_flipped_deg.txt", movrane_py.PathsExporterRaw, "kf, senses -+-", True, TWO_DEG),
        ("raw_ki_analyser_minus_deg.txt", movrane_py.PathsExporterRaw, "ki 1.55, analyser -", True, TWO_DEG),
        # the instrument's angles, signed as in the NICOS lines; a6 when ki is fixed
        ("nomad_kf_deg.txt", movrane_py.PathsExporterNomad, "kf", True, TWO_DEG),
        ("nomad_kf_flipped_deg.txt", movrane_py.PathsExporterNomad, "kf, senses -+-", True, TWO_DEG),
        ("nomad_ki_rad.txt", movrane_py.PathsExporterNomad, "ki 2.662", False, [(1 / 3, 1234567)]),
        ("nomad_ki_analyser_minus_deg.txt", movrane_py.PathsExporterNomad, "ki 1.55, analyser -", True, TWO_DEG),
        ("nomad_nocalc_deg.txt", movrane_py.PathsExporterNomad, None, True, TWO_DEG),
        ("nicos_kf_deg.txt", movrane_py.PathsExporterNicos, "kf", True, TWO_DEG),
        ("nicos_ki_rad.txt", movrane_py.PathsExporterNicos, "ki 1.55, analyser -", False, [(1.5, 0.25)]),
        ("nicos_nocalc_deg.txt", movrane_py.PathsExporterNicos, None, True, TWO_DEG),
    ],
)
def test_export_from_a_script(source_dir, tmp_path, expected, exporter, calc, deg, vertices):
    b = movrane_py.PathsBuilder()
    c = make_calc(calc)
    b.SetTasCalculator(c)
    out = tmp_path / expected
    path = movrane_py.Vec2List_FromPairs(vertices)
    assert movrane_py.Vec2List_AsPairs(path) == tuple((float(x), float(y)) for x, y in vertices)

    assert b.AcceptExporter(exporter(str(out)), path, deg) is True
    want = (source_dir / "tests" / "paths" / "data" / "export" / expected).read_bytes()
    assert out.read_bytes() == want
    # the exporter's own entry, with the builder as visitor argument, writes the same
    out.unlink()
    assert exporter(str(out)).Export(b, path, deg) is True
    assert out.read_bytes() == want
    if expected.startswith("nicos"):
        compile(out.read_text(), expected, "exec")


@pytest.mark.parametrize("exporter", [movrane_py.PathsExporterRaw, movrane_py.PathsExporterNomad,
                                      movrane_py.PathsExporterNicos])
def test_export_failures_from_a_script(tmp_path, exporter):
    b = movrane_py.PathsBuilder()
    path = movrane_py.Vec2List_FromPairs(TWO_DEG)
    assert b.AcceptExporter(exporter(str(tmp_path / "missing" / "p.txt")), path, True) is False
    assert b.AcceptExporter(exporter("/dev/full"), path) is False
    assert exporter(str(tmp_path / "p.txt")).Export(None, path) is False
    assert not (tmp_path / "p.txt").exists()


@pytest.mark.parametrize("bad", [3, [(1,)], [(1, 2, 3)], [("a", 2)], [(True, 1)], ["ab"], [None]])
def test_vertex_lists_need_pairs_of_numbers(bad):
    with pytest.raises(ValueError):
        movrane_py.Vec2List_FromPairs(bad)


def _drive_poses(poses):
    """The poses read by the drive check (of a builder without a mesh: reading comes first)."""
    return movrane_py.MoveCheck(movrane_py.PathsBuilder()).FirstBlockedDriveSample(poses, 0.1, True)


# (reader, sequence, its refusal): the count of numbers an item needs, one fewer and one more,
# items that are no numbers, and the index of the first bad item.
READER_CASES = [
    (movrane_py.Vec2List_FromPairs, 3, "expected a sequence of (a4, a2) pairs"),
    (movrane_py.Vec2List_FromPairs, [(1, 2), (1,)], "vertex 1 is not a pair of numbers"),
    (movrane_py.Vec2List_FromPairs, [(1, 2), (3, 4), (1, 2, 3)], "vertex 2 is not a pair of numbers"),
    (movrane_py.Vec2List_FromPairs, [(1, False)], "vertex 0 is not a pair of numbers"),
    (movrane_py.Vec2List_FromPairs, ["ab"], "vertex 0 is not a pair of numbers"),
    (_drive_poses, None, "expected a sequence of (a4, a2, table, sample table) poses"),
    (_drive_poses, [(1, 2, 3, 4), (1, 2, 3)], "pose 1 is not four numbers"),
    (_drive_poses, [(1, 2, 3, 4, 5)], "pose 0 is not four numbers"),
    (_drive_poses, [(1, 2, 3, True)], "pose 0 is not four numbers"),
    (_drive_poses, ["abcd"], "pose 0 is not four numbers"),
]


@pytest.mark.parametrize("reader, seq, message", READER_CASES, ids=[m for _, _, m in READER_CASES])
def test_sequence_readers_name_the_first_bad_item(reader, seq, message):
    with pytest.raises(ValueError) as err:
        reader(seq)
    assert str(err.value) == message


def test_sequence_readers_take_items_of_the_count_they_need():
    pairs = [(1, 2.5), (-3, 4e-3)]
    assert movrane_py.Vec2List_AsPairs(movrane_py.Vec2List_FromPairs(pairs)) == ((1.0, 2.5), (-3.0, 0.004))
    assert _drive_poses([(1, 2, 3, 4), [5.5, 6, 7, 8]]) is None


EXPORTERS = [movrane_py.PathsExporterRaw, movrane_py.PathsExporterNomad, movrane_py.PathsExporterNicos]


# A NUL character would end the name early, so that a shorter name than the one asked for is
# written over: every writer refuses the name and writes nothing.
@pytest.mark.parametrize("writer", ["dump"] + EXPORTERS, ids=["dump", "raw", "nomad", "nicos"])
def test_names_with_a_nul_are_refused(mesh, tmp_path, writer):
    short = tmp_path / "out"
    short.write_text("kept")
    name = str(short) + "\0.txt"
    if writer == "dump":
        assert mesh.SaveToLinesTool(name) is False
    else:
        assert mesh.AcceptExporter(writer(name), movrane_py.Vec2List_FromPairs(TWO_DEG), True) is False
    assert short.read_text() == "kept"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out"]


# The control system would stop at a "nan" or "inf", or read it as a position: such a path is
# refused whole, also where only the conversion to degrees overflows.
@pytest.mark.parametrize("exporter", EXPORTERS)
@pytest.mark.parametrize("vertex, deg, written", [
    ((math.nan, 0.5), False, False),
    ((0.5, math.inf), False, False),
    ((-math.inf, 0.5), True, False),
    ((1e308, 0.5), True, False),
    ((1e308, 0.5), False, True),
    ((3.0, -2.0), True, True),
])
def test_vertices_that_are_not_finite_are_refused(tmp_path, exporter, vertex, deg, written):
    out = tmp_path / "path.txt"
    b = movrane_py.PathsBuilder()
    path = movrane_py.Vec2List_FromPairs([(0.1, 0.2), vertex])
    assert b.AcceptExporter(exporter(str(out)), path, deg) is written
    assert out.exists() is written
    if written:
        assert "nan" not in out.read_text() and "inf" not in out.read_text()
