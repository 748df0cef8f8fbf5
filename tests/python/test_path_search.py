"""Path search from a script: the path record, the search on the example hall, and the
vertices as tuples of angle pairs."""
import math
import random

import numpy as np
import pytest

import _movrane_py as m
import movrane_py
from movrane_tools.planner import Planner
from movrane_tools.settings import MeshSettings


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


def free_regions(free):
    """Labels of the 4-connected free regions of a boolean image (-1 elsewhere)."""
    labels = np.full(free.shape, -1)
    h, w = free.shape
    count = 0
    for y0, x0 in zip(*np.nonzero(free)):
        if labels[y0, x0] >= 0:
            continue
        labels[y0, x0] = count
        stack = [(y0, x0)]
        while stack:
            y, x = stack.pop()
            for ny, nx in ((y + 1, x), (y - 1, x), (y, x + 1), (y, x - 1)):
                if 0 <= ny < h and 0 <= nx < w and free[ny, nx] and labels[ny, nx] < 0:
                    labels[ny, nx] = count
                    stack.append((ny, nx))
        count += 1
    return labels


# Positions that one free region joins, a degree or more from obstacles: the search must find
# a way between them, also where their nearest roadmap vertices lie on pieces of the roadmap
# that do not meet (seen on this hall for about one pair in 25 before the ends were joined to a
# common piece).
@pytest.mark.parametrize("min_wall_dist", [0, 2])
def test_every_pair_that_one_free_region_joins_is_planned(example, min_wall_dist):
    planner = Planner.load(example["instrument"], example["crystal"], MeshSettings(min_wall_dist=min_wall_dist))
    builder = planner.build()
    frame = planner.frame
    free = movrane_py.image_array(builder.GetImage()) == 0
    labels = free_regions(free)
    # a degree or more from every obstacle pixel, and from the image's edge, in pixels along
    # both axes
    r = math.ceil(1 / frame.step)
    padded = np.pad(~free, r, constant_values=True)
    near = np.zeros_like(free)
    for dy in range(2 * r + 1):
        for dx in range(2 * r + 1):
            near |= padded[dy:dy + free.shape[0], dx:dx + free.shape[1]]
    (s4, e4), (s2, e2) = frame.a4_range, frame.a2_range

    def mesh_angles(x, y):  # radians, at the pixel's centre
        return (math.radians(s4 + (e4 - s4) * (x + 0.5) / frame.width),
                math.radians(s2 + (e2 - s2) * (y + 0.5) / frame.height))

    ys, xs = np.nonzero(~near)
    assert len(xs) > 0
    rng = random.Random(1)
    unplanned = []
    pairs = 0
    while pairs < 100:
        i, j = rng.randrange(len(xs)), rng.randrange(len(xs))
        if labels[ys[i], xs[i]] != labels[ys[j], xs[j]]:
            continue
        a, b = mesh_angles(xs[i], ys[i]), mesh_angles(xs[j], ys[j])
        pairs += 1
        path = builder.FindPath(a[1], a[0], b[1], b[0], m.PathStrategy_SHORTEST)
        if not (path.ok and builder.GetPathVerticesAsPairs(path, False, False)):
            unplanned.append((math.degrees(a[0]), math.degrees(a[1]), math.degrees(b[0]), math.degrees(b[1])))
    assert unplanned == []
