"""The path builder's Voronoi step from a script: both backends, progress lines, a backend
that does not exist, and the result handle."""
import math

import pytest

import _movrane_py as m
import movrane_py


@pytest.fixture(scope="module")
def meshed(source_dir):
    """A builder with the configuration space, contours and segments of the crowded hall, at
    two-degree steps."""
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(source_dir / "examples" / "crowded_hall.xml"), space)
    assert ok, msg
    calc = movrane_py.TasCalculator()
    b = movrane_py.PathsBuilder()
    b.SetInstrumentSpace(space)
    b.SetTasCalculator(calc)
    assert b.CalculateConfigSpace(math.radians(2), math.radians(2)) is True
    assert b.CalculateWallsIndexTree() is True
    assert b.CalculateWallContours() is True
    assert b.CalculateLineSegments() is True
    assert b.GetNumberOfLineSegmentRegions() > 0
    b.AddConsoleProgressHandler()
    return b


def test_backend_constants():
    assert (m.VoronoiBackend_BOOST, m.VoronoiBackend_CGAL) == (0, 1)


@pytest.mark.parametrize(
    "args",
    [
        (),
        (True,),
        (False, m.VoronoiBackend_BOOST),
        (True, m.VoronoiBackend_CGAL),
        (True, m.VoronoiBackend_CGAL, False),
        (False, m.VoronoiBackend_BOOST, False),
    ],
)
def test_calculate_voronoi(meshed, capfd, args):
    capfd.readouterr()
    assert meshed.CalculateVoronoi(*args) is True
    out = capfd.readouterr().out.splitlines()
    assert out == ["[  0%] Calculating Voronoi diagram...", "[100%] Calculating Voronoi diagram..."]


@pytest.mark.parametrize("backend", [2, -1])
def test_unknown_backend_fails(meshed, capfd, backend):
    capfd.readouterr()
    assert m.PathsBuilder_CalculateVoronoi(meshed, True, backend, True) is False
    out = capfd.readouterr().out.splitlines()
    assert out == ["[  0%] Calculating Voronoi diagram...", "[100% -- FAIL] Calculating Voronoi diagram..."]


def test_wrong_argument_types(meshed):
    with pytest.raises(TypeError) as err:
        m.PathsBuilder_CalculateVoronoi(meshed, True, "CGAL")
    assert str(err.value).startswith(
        "Wrong number or type of arguments for overloaded function 'PathsBuilder_CalculateVoronoi'.")
    with pytest.raises(TypeError):
        m.PathsBuilder_CalculateVoronoi(meshed, 1)


def test_result_is_a_reference_into_the_builder(meshed):
    assert meshed.CalculateVoronoi() is True
    results = meshed.GetVoronoiResults()
    assert isinstance(results, movrane_py.VoronoiResults)
    assert results.thisown is False
    assert "VoronoiLinesResults" in repr(results)
    # the handle keeps the builder alive
    assert results._movrane_parent is meshed
    # dropping the handle leaves the builder's result alone
    del results
    again = m.PathsBuilder_GetVoronoiResults(meshed)
    assert int(again.this) == int(meshed.GetVoronoiResults().this)


def test_empty_builder_gives_an_empty_result():
    b = movrane_py.PathsBuilder()
    assert b.CalculateVoronoi(True, m.VoronoiBackend_CGAL, True) is True
    assert b.GetVoronoiResults() is not None
