"""Shared pieces of the path-planner comparison: image files, pair and path files, the
pixel/angle mapping, the line check and the clearance of a path.

Coordinates are configuration-space pixel coordinates held as reals: x along a4 (columns),
y along a2 (rows); the pixel (i, j) covers [i, i + 1) x [j, j + 1) and is free when its byte
is 0. Everything outside the image counts as obstacle.
"""
import json
import math
import pathlib

import numpy as np

# Sampling step of the dense check, in pixels: finer than a quarter pixel.
DENSE_STEP = 0.2


class CSpace:
    """One configuration-space image with its angle ranges (degrees)."""

    def __init__(self, image, a4_range, a2_range, name=""):
        self.image = np.ascontiguousarray(image, dtype=np.uint8)
        self.height, self.width = self.image.shape
        self.a4_range = tuple(float(v) for v in a4_range)
        self.a2_range = tuple(float(v) for v in a2_range)
        self.name = name
        self.free = self.image == 0
        self._dist = None
        self._nearest = None

    # the builder's linear mapping between pixel coordinates and angles
    def to_pixel(self, a4, a2):
        x = (a4 - self.a4_range[0]) / (self.a4_range[1] - self.a4_range[0]) * self.width
        y = (a2 - self.a2_range[0]) / (self.a2_range[1] - self.a2_range[0]) * self.height
        return x, y

    def to_angle(self, x, y):
        a4 = self.a4_range[0] + (self.a4_range[1] - self.a4_range[0]) * x / self.width
        a2 = self.a2_range[0] + (self.a2_range[1] - self.a2_range[0]) * y / self.height
        return a4, a2

    @property
    def deg_per_pixel(self):
        return (self.a4_range[1] - self.a4_range[0]) / self.width

    def is_free(self, x, y):
        """Free test of points (arrays of reals)."""
        x = np.asarray(x, dtype=float)
        y = np.asarray(y, dtype=float)
        inside = (x >= 0) & (y >= 0) & (x < self.width) & (y < self.height)
        ix = np.clip(np.floor(x), 0, self.width - 1).astype(np.intp)
        iy = np.clip(np.floor(y), 0, self.height - 1).astype(np.intp)
        return inside & self.free[iy, ix]

    def segment_is_free(self, p, q):
        """Exact: every pixel the segment passes through is free."""
        x, y = crossed_points(p, q)
        return bool(self.is_free(x, y).all())

    def path_is_free(self, path):
        return all(self.segment_is_free(p, q) for p, q in zip(path[:-1], path[1:]))

    def path_is_free_sampled(self, path, step=DENSE_STEP):
        x, y = sample_path(path, step)
        return bool(self.is_free(x, y).all())

    def _distance_field(self):
        if self._dist is None:
            from scipy import ndimage

            # a frame of obstacle pixels: leaving the image is leaving the computed ranges
            padded = np.zeros((self.height + 2, self.width + 2), dtype=bool)
            padded[1:-1, 1:-1] = self.free
            self._dist, idx = ndimage.distance_transform_edt(padded, return_indices=True)
            self._nearest = (idx[1] - 1, idx[0] - 1)  # (x, y) of the nearest obstacle pixel
        return self._nearest

    def clearance(self, x, y):
        """Distance in pixels from points to the nearest obstacle pixel square (0 inside one)."""
        nx, ny = self._distance_field()
        x = np.asarray(x, dtype=float)
        y = np.asarray(y, dtype=float)
        # the transform holds the obstacle pixel nearest to each pixel centre; the one nearest
        # to a point inside a pixel is among those of the pixel and its eight neighbours
        ix = np.clip(np.floor(x), -1, self.width).astype(np.intp) + 1
        iy = np.clip(np.floor(y), -1, self.height).astype(np.intp) + 1
        best = np.full(x.shape, np.inf)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                jx = np.clip(ix + dx, 0, self.width + 1)
                jy = np.clip(iy + dy, 0, self.height + 1)
                ox = nx[jy, jx]
                oy = ny[jy, jx]
                ex = np.maximum(np.maximum(ox - x, x - (ox + 1)), 0.0)
                ey = np.maximum(np.maximum(oy - y, y - (oy + 1)), 0.0)
                best = np.minimum(best, np.hypot(ex, ey))
        return best


def crossed_points(p, q):
    """One point in each pixel that the segment p -> q passes through (ends included): the
    ends and the midpoints between consecutive crossings of the pixel grid lines."""
    x0, y0 = p
    dx, dy = q[0] - x0, q[1] - y0
    ts = [np.array([0.0, 1.0])]
    for c0, d in ((x0, dx), (y0, dy)):
        if d != 0:
            lo, hi = sorted((c0, c0 + d))
            ts.append((np.arange(math.ceil(lo), math.floor(hi) + 1) - c0) / d)
    t = np.unique(np.clip(np.concatenate(ts), 0.0, 1.0))
    t = np.concatenate([t, (t[:-1] + t[1:]) / 2])
    return x0 + dx * t, y0 + dy * t


def sample_segment(p, q, step=DENSE_STEP):
    """Points along p -> q, both ends included, no two further apart than step."""
    length = math.hypot(q[0] - p[0], q[1] - p[1])
    n = max(1, math.ceil(length / step))
    t = np.linspace(0.0, 1.0, n + 1)
    return p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t


def sample_path(path, step=DENSE_STEP):
    if len(path) == 1:
        return np.array([path[0][0]]), np.array([path[0][1]])
    xs, ys = [], []
    for p, q in zip(path[:-1], path[1:]):
        x, y = sample_segment(p, q, step)
        xs.append(x)
        ys.append(y)
    return np.concatenate(xs), np.concatenate(ys)


def path_length(path):
    return sum(math.hypot(q[0] - p[0], q[1] - p[1]) for p, q in zip(path[:-1], path[1:]))


def load_cspace(directory, name):
    directory = pathlib.Path(directory)
    meta = json.loads((directory / f"{name}.json").read_text())
    image = np.load(directory / f"{name}.npy")
    return CSpace(image, meta["a4_range_deg"], meta["a2_range_deg"], name)


def write_pgm(path, image):
    """Binary PGM, row 0 (the a2 range start) first."""
    h, w = image.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h))
        f.write(np.ascontiguousarray(image, dtype=np.uint8).tobytes())


# Pair files: one pair a line, "kind x_i y_i x_f y_f" in pixel coordinates.
def write_pairs(path, pairs):
    with open(path, "w") as f:
        for kind, (xi, yi), (xf, yf) in pairs:
            f.write(f"{kind} {xi:.17g} {yi:.17g} {xf:.17g} {yf:.17g}\n")


def read_pairs(path):
    pairs = []
    for line in pathlib.Path(path).read_text().splitlines():
        kind, *v = line.split()
        pairs.append((kind, (float(v[0]), float(v[1])), (float(v[2]), float(v[3]))))
    return pairs


# Path files: one query a line, "index ok seconds n x0 y0 ... x(n-1) y(n-1)".
def write_paths(path, results):
    with open(path, "w") as f:
        for i, (ok, seconds, pts) in enumerate(results):
            coords = " ".join(f"{x:.17g} {y:.17g}" for x, y in pts)
            f.write(f"{i} {int(bool(ok))} {seconds:.9g} {len(pts)} {coords}\n".rstrip() + "\n")


def read_paths(path):
    results = []
    for line in pathlib.Path(path).read_text().splitlines():
        v = line.split()
        n = int(v[3])
        c = [float(s) for s in v[4:4 + 2 * n]]
        results.append((v[1] == "1", float(v[2]), list(zip(c[0::2], c[1::2]))))
    return results
