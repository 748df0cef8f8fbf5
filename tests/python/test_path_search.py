"""Path search from a script: the path record, the search on the example hall, and the
vertices as tuples of angle pairs."""
import math

import pytest

import _movrane_py as m
import movrane_py


def test_new_path_record():
    path = movrane_py.InstrumentPath()
    assert path.ok is False
    assert path.is_direct is False
    assert path.is_linear_i is True
    assert path.is_linear_f is True
    assert path.param_i == 0.0
    assert path.param_f == 1.0
    path.param_i = 0.25
    assert path.param_i == 0.25


def test_strategy_constants():
    assert (m.PathStrategy_SHORTEST, m.PathStrategy_PENALISE_WALLS) == (0, 1)
    assert m.MOVRANE_SSSP_IMPL == 2


@pytest.fixture
def mesh(source_dir):
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(source_dir / "examples" / "instrument.xml"), space)
    assert ok, msg
    b = movrane_py.PathsBuilder()
    b.SetInstrumentSpace(space)
    b.keep = space
    assert b.CalculateConfigSpace(math.radians(1), math.radians(1))
    assert b.CalculateWallsIndexTree()
    assert b.CalculateWallContours()
    assert b.CalculateLineSegments()
    assert b.CalculateVoronoi()
    return b


@pytest.mark.parametrize("strategy", [m.PathStrategy_SHORTEST, m.PathStrategy_PENALISE_WALLS])
def test_path_on_the_example(mesh, strategy):
    # a2 then a4, radians: from a small to a large sample angle
    start, target = (math.radians(80), math.radians(40)), (math.radians(70), math.radians(100))
    path = mesh.FindPath(start[0], start[1], target[0], target[1], strategy)
    assert path.ok is True
    assert path.is_direct is False

    pairs = mesh.GetPathVerticesAsPairs(path, True, True)
    assert isinstance(pairs, tuple) and len(pairs) >= 2
    assert all(isinstance(p, tuple) and len(p) == 2 and all(isinstance(v, float) for v in p) for p in pairs)
    # (a4, a) in degrees, from the start to the target
    assert pairs[0] == pytest.approx((40, 80))
    assert pairs[-1] == pytest.approx((100, 70))
    pixels = [mesh.AngleToPixel(a4, a, True, False) for a4, a in pairs]
    for p, q in zip(pixels, pixels[1:]):
        assert not mesh.DoesDirectPathCollidePixel(p, q, False)


def test_indices_keep_their_path_alive(mesh):
    path = mesh.FindPath(math.radians(80), math.radians(40), math.radians(70), math.radians(100))
    indices = path.voronoi_indices
    assert indices._movrane_parent is path


def test_failed_search_gives_no_vertices(mesh):
    # a sample angle of 150 degrees lies outside the limits
    path = mesh.FindPath(math.radians(80), math.radians(40), math.radians(80), math.radians(150))
    assert path.ok is False
    assert mesh.GetPathVerticesAsPairs(path) == ()


@pytest.mark.parametrize("strategy", [m.PathStrategy_SHORTEST, m.PathStrategy_PENALISE_WALLS])
def test_shortened_path_on_the_example(mesh, strategy):
    start, target = (math.radians(80), math.radians(40)), (math.radians(70), math.radians(100))
    path = mesh.FindPath(start[0], start[1], target[0], target[1], strategy)
    assert path.ok is True
    plain = mesh.GetPathVerticesAsPairs(path, False, True)
    assert mesh.GetShortenPath() is False
    mesh.SetShortenPath(True)
    assert mesh.GetShortenPath() is True
    taut = mesh.GetPathVerticesAsPairs(path, False, True)

    def length(pairs):
        return sum(math.dist(p, q) for p, q in zip(pairs, pairs[1:]))

    # the same ends, points of the roadmap's list in their order, and a shorter way between them
    assert taut[0] == plain[0] and taut[-1] == plain[-1]
    positions = [plain.index(p) for p in taut]
    assert positions == sorted(positions)
    assert length(taut) < length(plain)
    # every move is free, and every move it adds keeps the minimum wall distance
    added = 0
    for p, q in zip(taut, taut[1:]):
        pix_p, pix_q = mesh.AngleToPixel(*p, True, False), mesh.AngleToPixel(*q, True, False)
        assert not mesh.DoesDirectPathCollidePixel(pix_p, pix_q, False)
        if plain.index(q) != plain.index(p) + 1:
            added += 1
            assert not mesh.DoesDirectPathCollidePixel(pix_p, pix_q, True)
    assert added > 0
