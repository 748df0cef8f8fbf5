"""Completeness and clearance of `movrane plan` with its default settings, on instruments made to
trouble a roadmap (tests/python/data) and on the two example halls.

For random pairs of positions that one free region of the configuration space joins, a degree
or more from obstacles, the command must write a path; every move of it, on the straight line
and on the line that the motors drive, must be free on the instrument itself; and the path must
keep a fair share of the clearance of the best way between the same ends. The best way is an
independent widest-path search over the free pixels, on a distance transform of the image of
the test's own; both clearances are distances in degrees in the (a4, a2) plane to the nearest
obstacle pixel (the image's edge is no obstacle: beyond it the space goes on)."""
import functools
import math
import pathlib
import random

import numpy as np
import pytest

import _movrane_py as m
import movrane_py
from movrane_tools import cli, plan
from movrane_tools.crystal import Crystal
from movrane_tools.planner import Planner
from movrane_tools.settings import MeshSettings

HERE = pathlib.Path(__file__).resolve().parent
DATA = HERE / "data"
EXAMPLES = HERE.parents[1] / "examples"

# instrument, crystal, the mesh ranges that the command is given (None: its defaults)
INSTRUMENTS = {
    "open_edges": (DATA / "open_edges.xml", DATA / "crystal.json", (35, 145), (35, 100)),
    "pocket": (DATA / "pocket.xml", DATA / "crystal.json", None, None),
    "gates": (DATA / "gates.xml", DATA / "crystal.json", (0, 130), (30, 130)),
    "arm_pillar": (DATA / "arm_pillar.xml", DATA / "crystal.json", None, None),
    "example": (EXAMPLES / "instrument.xml", EXAMPLES / "crystal.json", None, None),
    "crowded_hall": (EXAMPLES / "crowded_hall.xml", EXAMPLES / "crystal.json", None, None),
}

PAIRS = 15
MIN_CLEARANCE = 1.0     # deg from every obstacle pixel, for both ends of a pair
SHARE_MEDIAN = 0.7      # of the best clearance, over the pairs of an instrument
SHARE_EACH = 0.4        # of the best clearance, for every pair
SAMPLE_STEP = 0.02      # deg between the samples of a move


# ----------------------------------------------------------------------------
# the image, its distance transform and the widest ways through it
# ----------------------------------------------------------------------------

def distance_transform(obstacle, sx, sy):
    """Exact Euclidean distance of every pixel to the nearest obstacle pixel, with pixel
    spacings sx (columns) and sy (rows), and that pixel's coordinates (fy, fx). Inf and -1
    where there is no obstacle at all."""
    h, w = obstacle.shape
    rows = np.arange(h)[:, None].repeat(w, axis=1)
    big = 10 * (h + w)
    # per column, the nearest obstacle row above and below
    above = np.maximum.accumulate(np.where(obstacle, rows, -big), axis=0)
    below = np.flipud(np.minimum.accumulate(np.flipud(np.where(obstacle, rows, 2 * big)), axis=0))
    col_fy = np.where(rows - above <= below - rows, above, below)
    has = (col_fy >= 0) & (col_fy < h)
    g2 = np.where(has, ((rows - col_fy) * sy) ** 2, np.inf)

    # along the rows: the best column x' for (x - x')^2 sx^2 + g2[y, x'], trying x' = x -+ k
    # for growing k until k sx exceeds every distance found
    d2 = g2.copy()
    cols = np.broadcast_to(np.arange(w)[None, :], (h, w))
    fx = np.where(has, cols, -1)
    fy = np.where(has, col_fy, -1)
    k, bound = 1, np.max(d2)
    while k < w and (k * sx) ** 2 < bound:
        for src, dst in ((slice(0, w - k), slice(k, w)), (slice(k, w), slice(0, w - k))):
            cand = g2[:, src] + (k * sx) ** 2
            better = cand < d2[:, dst]
            np.copyto(d2[:, dst], cand, where=better)
            np.copyto(fx[:, dst], cols[:, src], where=better)
            np.copyto(fy[:, dst], col_fy[:, src], where=better)
        k += 1
        if k % 8 == 0:
            bound = np.max(d2)
    return np.sqrt(d2), fy, fx


class WidestWays:
    """The widest way between any two free pixels: the largest c such that a 4-connected chain
    of free pixels of clearance at least c joins them. Free pixels are added from the largest
    clearance down and joined to their added neighbours; each join is a node of a tree at the
    clearance of that moment, so that the widest way between two pixels is the clearance of
    their lowest common node."""

    def __init__(self, free, clearance):
        h, w = free.shape
        flat = clearance.ravel()
        pixels = np.flatnonzero(free.ravel())
        order = pixels[np.argsort(-flat[pixels], kind="stable")]
        n = h * w
        sets = list(range(n))           # union-find over pixel indices
        node = list(range(n))           # tree node that stands for a set's root
        self.up = [-1] * n              # tree parent of pixels and joins
        self.level = flat.tolist()      # clearance of pixels; joins appended
        added = bytearray(n)

        def find(p):
            root = p
            while sets[root] != root:
                root = sets[root]
            while sets[p] != root:
                sets[p], p = root, sets[p]
            return root

        up, level = self.up, self.level
        for p in order.tolist():
            added[p] = 1
            c = level[p]
            x = p % w
            for q, inside in ((p - 1, x > 0), (p + 1, x + 1 < w), (p - w, p >= w), (p + w, p + w < n)):
                if not (inside and added[q]):
                    continue
                a, b = find(p), find(q)
                if a == b:
                    continue
                join = len(level)
                level.append(c)
                up.append(-1)
                up[node[a]] = join
                up[node[b]] = join
                sets[b] = a
                node[a] = join
        self.region = [find(p) if added[p] else -1 for p in range(n)]

    def same_region(self, p, q):
        return self.region[p] >= 0 and self.region[p] == self.region[q]

    def widest(self, p, q):
        """Clearance of the widest way between pixel indices p and q (None when apart)."""
        if not self.same_region(p, q):
            return None
        seen = set()
        a = p
        while a >= 0:
            seen.add(a)
            a = self.up[a]
        b = q
        while b not in seen:
            b = self.up[b]
        return self.level[b]


class Mesh:
    """The configuration space that the command computes for an instrument, with the test's
    own clearance of every pixel and of any point."""

    def __init__(self, instrument, crystal, a4_range, a2_range):
        settings = {}
        if a4_range:
            settings["a4_range"] = a4_range
        if a2_range:
            settings["a2_range"] = a2_range
        planner = Planner.load(str(instrument), str(crystal), MeshSettings(**settings))
        builder = planner.build()
        frame = planner.frame
        self.image = movrane_py.image_array(builder.GetImage())
        h, w = self.image.shape
        (s4, e4), (s2, e2) = frame.a4_range, frame.a2_range
        # pixel (x, y) stands for the angles s + (e - s) * x / size
        self.origin, self.spacing = (s4, s2), ((e4 - s4) / w, (e2 - s2) / h)
        self.free = self.image == 0
        self.clearance, self.fy, self.fx = distance_transform(~self.free, *self.spacing)
        self.ways = WidestWays(self.free, self.clearance)

    def angles(self, p):
        """Mesh angles (degrees, senses taken out) of pixel index p."""
        y, x = divmod(p, self.image.shape[1])
        return (self.origin[0] + x * self.spacing[0], self.origin[1] + y * self.spacing[1])

    def point_clearance(self, points):
        """Distance (degrees) of mesh positions to the nearest obstacle pixel: the nearest of
        the obstacle pixels nearest to the 4 x 4 pixels around each position."""
        h, w = self.image.shape
        pts = np.asarray(points, dtype=float)
        px = (pts[:, 0] - self.origin[0]) / self.spacing[0]
        py = (pts[:, 1] - self.origin[1]) / self.spacing[1]
        best = np.full(len(pts), np.inf)
        for dy in (-1, 0, 1, 2):
            for dx in (-1, 0, 1, 2):
                x = np.clip(np.floor(px).astype(int) + dx, 0, w - 1)
                y = np.clip(np.floor(py).astype(int) + dy, 0, h - 1)
                fx, fy = self.fx[y, x], self.fy[y, x]
                d = np.hypot((px - fx) * self.spacing[0], (py - fy) * self.spacing[1])
                best = np.minimum(best, np.where(fx >= 0, d, np.inf))
        return best


@functools.lru_cache(maxsize=None)
def mesh_of(name):
    instrument, crystal, a4_range, a2_range = INSTRUMENTS[name]
    return Mesh(instrument, crystal, a4_range, a2_range)


def random_pairs(mesh, count, seed):
    """count pairs of pixel indices, each in one free region and a degree or more from
    obstacles; the region is drawn first, evenly among those with room for a pair, so that a
    small pocket gets its share."""
    eligible = np.flatnonzero((mesh.free & (mesh.clearance >= MIN_CLEARANCE)).ravel())
    by_region = {}
    for p in eligible.tolist():
        by_region.setdefault(mesh.ways.region[p], []).append(p)
    regions = sorted(r for r, members in by_region.items() if len(members) >= 2)
    assert regions, "no free region with room for a pair"
    rng = random.Random(seed)
    pairs = []
    for _ in range(count):
        members = by_region[rng.choice(regions)]
        pairs.append(tuple(rng.sample(members, 2)))
    return pairs


# ----------------------------------------------------------------------------
# the moves, as planned and as driven, on the instrument itself
# ----------------------------------------------------------------------------

class Checker:
    """The loaded instrument, put into mesh positions as the configuration space puts it: the
    fixed crystal at its wave number, the moving one and the sample table at half their
    scattering angles."""

    def __init__(self, instrument, crystal_file):
        crystal = Crystal.from_file(crystal_file)
        assert crystal.kf_fixed  # the cases here move the monochromator
        self.space = movrane_py.InstrumentSpace()
        ok, msg = m.InstrumentSpace_load(str(instrument), self.space)
        assert ok, msg
        instr = self.space.GetInstrument()
        self.sample, self.crystal = instr.GetSample(), instr.GetMonochromator()
        fixed = 2 * crystal.senses[2] * math.asin(math.pi / (crystal.kfix * crystal.dana))
        instr.GetAnalyser().SetAxisAngleOut(fixed)
        instr.GetAnalyser().SetAxisAngleInternal(fixed / 2)
        self.senses = (crystal.senses[1], crystal.senses[0])
        self.speeds = (self.sample.GetAxisAngleOutSpeed(), self.crystal.GetAxisAngleOutSpeed())

    def free(self, m4, m2):
        a4, a2 = math.radians(m4 * self.senses[0]), math.radians(m2 * self.senses[1])
        self.sample.SetAxisAngleOut(a4)
        self.sample.SetAxisAngleInternal(a4 / 2)
        self.crystal.SetAxisAngleOut(a2)
        self.crystal.SetAxisAngleInternal(a2 / 2)
        return self.space.CheckAngularLimits() and not self.space.CheckCollision2D()


def straight_samples(a, b, step):
    n = max(1, math.ceil(math.dist(a, b) / step))
    return [(a[0] + (b[0] - a[0]) * i / n, a[1] + (b[1] - a[1]) * i / n) for i in range(n + 1)]


def driven_samples(a, b, speeds, step):
    """Positions of the move from a to b with both motors started together, each at its own
    speed until it arrives, sampled in time no more than step apart."""
    d = (b[0] - a[0], b[1] - a[1])
    duration = max(abs(d[0]) / speeds[0], abs(d[1]) / speeds[1])
    n = max(1, math.ceil((abs(d[0]) + abs(d[1])) / step))
    out = []
    for i in range(n + 1):
        t = duration * i / n
        out.append(tuple(a[k] + math.copysign(min(speeds[k] * t, abs(d[k])), d[k]) for k in (0, 1)))
    return out


def read_raw(path):
    """(a4, a2) rows of a raw path table, in mesh degrees."""
    rows = []
    for line in path.read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            a4, a2 = line.split()
            rows.append((float(a4), float(a2)))
    return rows


# ----------------------------------------------------------------------------
# the oracle and the instruments, checked
# ----------------------------------------------------------------------------

def brute_widest(free, clearance, p, q):
    """The widest way by brute force: the largest clearance whose free pixels join p and q."""
    h, w = free.shape
    for c in sorted(set(clearance[free].tolist()), reverse=True):
        ok = (free & (clearance >= c)).ravel()
        if not (ok[p] and ok[q]):
            continue
        seen, todo = {p}, [p]
        while todo:
            a = todo.pop()
            y, x = divmod(a, w)
            for b, inside in ((a - 1, x > 0), (a + 1, x + 1 < w), (a - w, y > 0), (a + w, y + 1 < h)):
                if inside and ok[b] and b not in seen:
                    seen.add(b)
                    todo.append(b)
        if q in seen:
            return c
    return None


# random small images, some with hardly any obstacle, some nearly full, none at all, unequal
# pixel spacings
@pytest.mark.parametrize("seed, share", [(1, 0.02), (2, 0.2), (3, 0.5), (4, 0.8), (5, 0.0)])
def test_the_oracle_agrees_with_brute_force(seed, share):
    rng = np.random.default_rng(seed)
    for _ in range(4):
        h, w = rng.integers(1, 25, 2)
        obstacle = rng.random((h, w)) < share
        sx, sy = rng.uniform(0.1, 1.0, 2)
        dist, fy, fx = distance_transform(obstacle, sx, sy)
        oy, ox = np.nonzero(obstacle)
        for y in range(h):
            for x in range(w):
                if not len(oy):
                    assert np.isinf(dist[y, x]) and fx[y, x] == -1
                    continue
                assert dist[y, x] == pytest.approx(np.min(np.hypot((ox - x) * sx, (oy - y) * sy)), abs=1e-12)
                assert obstacle[fy[y, x], fx[y, x]]
                assert math.hypot((fx[y, x] - x) * sx, (fy[y, x] - y) * sy) == pytest.approx(dist[y, x], abs=1e-12)
        free = ~obstacle
        ways = WidestWays(free, dist)
        pixels = np.flatnonzero(free.ravel())
        for _ in range(10 if len(pixels) else 0):
            p, q = (int(v) for v in rng.choice(pixels, 2))
            assert ways.widest(p, q) == brute_widest(free, dist, p, q)
            assert ways.same_region(p, q) == (brute_widest(free, np.zeros_like(dist), p, q) is not None)


def runs(column, value_is):
    """(first, end) pixel ranges of a column where value_is holds."""
    out, y = [], 0
    while y < len(column):
        if value_is(column[y]):
            first = y
            while y < len(column) and value_is(column[y]):
                y += 1
            out.append((first, y))
        else:
            y += 1
    return out


def column_at(mesh, a4):
    return int(round((a4 - mesh.origin[0]) / mesh.spacing[0]))


def open_edges(mesh, checker):
    assert mesh.free[0].all() and mesh.free[-1].all() and mesh.free[:, 0].all() and mesh.free[:, -1].all()
    assert (~mesh.free).sum() > 0.1 * mesh.free.size


def pocket(mesh, checker):
    # a free region with room for a pair that touches no edge of the image
    h, w = mesh.image.shape
    region = np.array(mesh.ways.region).reshape(h, w)
    roomy = np.unique(region[mesh.free & (mesh.clearance >= MIN_CLEARANCE)])
    edges = set(np.concatenate([region[0], region[-1], region[:, 0], region[:, -1]]).tolist())
    assert len(roomy) >= 2 and set(roomy.tolist()) - edges


def gates(mesh, checker):
    # across the fence, three corridors 2, 3 and 4 deg high; the widest way over keeps half the widest
    for a4 in (62, 70):
        widths = [(end - first) * mesh.spacing[1] for first, end in runs(mesh.free[:, column_at(mesh, a4)], bool)]
        assert widths == pytest.approx([2, 3, 4], abs=0.3)
    w = mesh.image.shape[1]
    y = int(round((80 - mesh.origin[1]) / mesh.spacing[1]))
    assert 1.5 <= mesh.ways.widest(y * w + column_at(mesh, 10), y * w + column_at(mesh, 120)) <= 2


def arm_pillar(mesh, checker):
    # the arm over the pillar: a thin band of collisions, and nothing else there
    band = runs(mesh.image[:, column_at(mesh, 20)], lambda v: v == movrane_py.PATHSBUILDER_PIXEL_VALUE_COLLISION)
    assert len(band) == 1 and 2 <= (band[0][1] - band[0][0]) * mesh.spacing[1] <= 5
    inside = (20, mesh.origin[1] + sum(band[0]) / 2 * mesh.spacing[1])
    assert not checker.free(*inside)
    assert checker.space.DeleteObject("slim pillar")
    assert checker.free(*inside)


FEATURES = {"open_edges": open_edges, "pocket": pocket, "gates": gates, "arm_pillar": arm_pillar}


@pytest.mark.parametrize("name", list(FEATURES))
def test_each_instrument_shows_its_feature(name):
    instrument, crystal = INSTRUMENTS[name][:2]
    FEATURES[name](mesh_of(name), Checker(instrument, crystal))


# ----------------------------------------------------------------------------
# the property
# ----------------------------------------------------------------------------

@pytest.mark.parametrize("name", list(INSTRUMENTS))
def test_pairs_of_one_free_region_are_planned_clear_of_obstacles(name, tmp_path, capsys):
    instrument, crystal, a4_range, a2_range = INSTRUMENTS[name]
    mesh = mesh_of(name)
    checker = Checker(instrument, crystal)
    ranges = ((["--a4-range", *map(str, a4_range)] if a4_range else [])
              + (["--a2-range", *map(str, a2_range)] if a2_range else []))

    def where(p):
        m4, m2 = p
        return f"({m4 * checker.senses[0]:.3f}, {m2 * checker.senses[1]:.3f})"

    failures, ratios, unplanned, table = [], [], 0, []
    pairs = random_pairs(mesh, PAIRS, seed=sum(map(ord, name)))
    for i, (p, q) in enumerate(pairs):
        start, target = mesh.angles(p), mesh.angles(q)
        angles = [repr(v * s) for v, s in zip(start + target, checker.senses * 2)]
        pair = f"pair {i + 1} {where(start)} -> {where(target)} deg"
        out = tmp_path / f"path{i}.txt"
        code = cli.main(["plan", str(instrument), "--crystal", str(crystal), "--start-angles", *angles[:2],
                         "--target-angles", *angles[2:], *ranges, "--format", "raw", "-o", str(out),
                         "--no-picture", "-q"])
        error = capsys.readouterr().err.strip()
        if code != plan.EXIT_OK:
            unplanned += 1
            failures.append(f"{pair}: not planned (exit {code}: {error})")
            continue
        vertices = read_raw(out)
        if math.dist(vertices[0], start) > 1e-3 or math.dist(vertices[-1], target) > 1e-3:
            failures.append(f"{pair}: the path runs from {vertices[0]} to {vertices[-1]}")
        straight, driven = [], []
        for a, b in zip(vertices, vertices[1:]):
            straight += straight_samples(a, b, SAMPLE_STEP)
            driven += driven_samples(a, b, checker.speeds, SAMPLE_STEP)
        for line, samples in (("straight", straight), ("driven", driven)):
            hit = next((s for s in samples if not checker.free(*s)), None)
            if hit is not None:
                failures.append(f"{pair}: the {line} line hits the instrument at {where(hit)} deg")
        kept = (float(mesh.point_clearance(straight).min()), float(mesh.point_clearance(driven).min()))
        best = mesh.ways.widest(p, q)
        ratio = min(kept) / best
        ratios.append(ratio)
        table.append(f"{pair}: {len(vertices) - 1} moves, keeps {min(kept):.2f} deg (straight {kept[0]:.2f}, "
                     f"driven {kept[1]:.2f}) of the best {best:.2f}: {ratio:.2f}")
        if ratio < SHARE_EACH:
            failures.append(f"{pair}: keeps {min(kept):.2f} deg (straight {kept[0]:.2f}, driven {kept[1]:.2f}) of "
                            f"the best {best:.2f}: {ratio:.2f} < {SHARE_EACH}")

    median = float(np.median(ratios)) if ratios else 0.0
    summary = (f"{name}: {len(pairs) - unplanned} of {len(pairs)} pairs planned; clearance share median "
               f"{median:.2f}, least {min(ratios, default=0.0):.2f} (movrane plan "
               f"{' '.join(map(str, [instrument, '--crystal', crystal, *ranges]))} --start-angles A4 A2 ...)")
    print("\n".join([summary] + table))
    if median < SHARE_MEDIAN:
        failures.append(f"median clearance share {median:.2f} < {SHARE_MEDIAN}")
    assert not failures, "\n".join([summary] + failures)
