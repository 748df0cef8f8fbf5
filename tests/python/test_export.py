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
    assert all(0 <= float(x) <= 90 and 0 <= float(y) <= 90 for _, x, y in vertices)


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
