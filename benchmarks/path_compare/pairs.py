"""The fixed start/target pairs of each example, drawn with a fixed seed on its finest image
and kept only where they mean the same on every image of the example:

- detour: the straight line is blocked;
- narrow: the shortest route keeping NARROW_CLEARANCE from obstacles is much shorter than any
  route keeping WIDE_CLEARANCE (or there is none): the short way leads through a gap of a few
  degrees;
- direct: the straight line is free, a near-direct move.

Writes OUT/<example>.pairs (degrees: kind a4_i a2_i a4_f a2_f) and OUT/<image>.pairs (pixel
coordinates of each image, the file every planner reads).

Usage: pairs.py DATA_DIR IMAGE_NAME... [--seed N]
"""
import argparse
import collections
import math
import pathlib

import numpy as np
from scipy import ndimage

import common
import grid

END_CLEARANCE = 1.0  # deg, every start and target
NARROW_CLEARANCE = 0.75  # deg: gaps from 1.5 deg wide
WIDE_CLEARANCE = 2.5  # deg: gaps under 5 deg wide
NARROW_DETOUR_FACTOR = 1.5  # the wide route is at least this much longer
COUNTS = {"detour": 12, "narrow": 10, "direct": 10}
DIRECT_LENGTH = (5.0, 40.0)  # deg
MIN_DETOUR_LENGTH = 20.0  # deg, the straight distance
GAP_SEPARATION = 4.0  # deg: gaps closer than this are the same gap
PAIRS_PER_GAP = 2
GAP_CLEARANCES = (1.0, 1.25, 1.5, 2.0)  # deg, for the width of a gap
SAME_ROUTE = 1.25  # a route at most this much longer takes the same gap


class Checks:
    """Validity of a pair (degrees) on all images of one example."""

    def __init__(self, spaces):
        self.spaces = spaces
        self.labels = [ndimage.label(cs.free)[0] for cs in spaces]

    def _pix(self, cs, a):
        return cs.to_pixel(*a)

    def endpoint_ok(self, a, clearance=END_CLEARANCE):
        for cs in self.spaces:
            x, y = self._pix(cs, a)
            if not cs.is_free(x, y) or cs.clearance(x, y) * cs.deg_per_pixel < clearance:
                return False
        return True

    def connected(self, a, b):
        for cs, lab in zip(self.spaces, self.labels):
            (xa, ya), (xb, yb) = self._pix(cs, a), self._pix(cs, b)
            la = lab[int(ya), int(xa)]
            if la == 0 or la != lab[int(yb), int(xb)]:
                return False
        return True

    def straight_free(self, a, b):
        return [cs.segment_is_free(self._pix(cs, a), self._pix(cs, b)) for cs in self.spaces]


def centre_deg(cs, x, y):
    return cs.to_angle(x + 0.5, y + 0.5)


def draw_detours(rng, cs, checks, count, tries=20000):
    free = np.argwhere(cs.free)
    out = []
    for _ in range(tries):
        if len(out) == count:
            break
        (ya, xa), (yb, xb) = free[rng.integers(len(free), size=2)]
        a, b = centre_deg(cs, xa, ya), centre_deg(cs, xb, yb)
        if math.dist(a, b) < MIN_DETOUR_LENGTH:
            continue
        if not (checks.endpoint_ok(a) and checks.endpoint_ok(b) and checks.connected(a, b)):
            continue
        if any(checks.straight_free(a, b)):
            continue
        out.append(("detour", a, b))
    return out


def draw_direct(rng, cs, checks, count, tries=20000):
    free = np.argwhere(cs.free)
    out = []
    for _ in range(tries):
        if len(out) == count:
            break
        ya, xa = free[rng.integers(len(free))]
        a = centre_deg(cs, xa, ya)
        length = rng.uniform(*DIRECT_LENGTH)
        phi = rng.uniform(0, 2 * math.pi)
        b = (a[0] + length * math.cos(phi), a[1] + length * math.sin(phi))
        if not (checks.endpoint_ok(a) and checks.endpoint_ok(b)):
            continue
        if not all(checks.straight_free(a, b)):
            continue
        out.append(("direct", a, b))
    return out


def draw_narrow(rng, cs, checks, count, starts=200):
    px = cs.deg_per_pixel
    ys, xs = np.mgrid[0:cs.height, 0:cs.width]
    clear = cs.clearance(xs + 0.5, ys + 0.5) * px
    narrow = grid.Grid(clear >= NARROW_CLEARANCE)
    wide = grid.Grid(clear >= WIDE_CLEARANCE)
    keeping = [(r, grid.Grid(clear >= r)) for r in GAP_CLEARANCES]
    # ends out in the open, so that both kinds of route start and end at them
    open_px = np.argwhere(clear >= WIDE_CLEARANCE + 0.5)
    out, gaps, widths = [], [], []
    if len(open_px) == 0:
        return out, widths
    for _ in range(starts):
        if len(out) == count:
            break
        ya, xa = open_px[rng.integers(len(open_px))]
        p = (xa + 0.5, ya + 0.5)
        dn, pred = narrow.distances(p)
        dw, _ = wide.distances(p)
        dn, dw = dn * px, dw * px
        ok = ((clear >= WIDE_CLEARANCE + 0.5) & np.isfinite(dn) & (dn >= 15) & (dn <= 120)
              & (dw >= NARROW_DETOUR_FACTOR * dn))
        cand = np.argwhere(ok)
        if len(cand) == 0:
            continue
        yb, xb = cand[rng.integers(len(cand))]
        a, b = centre_deg(cs, xa, ya), centre_deg(cs, xb, yb)
        if not (checks.endpoint_ok(a) and checks.endpoint_ok(b) and checks.connected(a, b)):
            continue
        # the gap is where the narrow route comes closest to obstacles; spread the pairs over
        # the gaps
        q = (xb + 0.5, yb + 0.5)
        route = narrow.walk(pred, p, q)
        rx, ry = np.array(route).T
        k = int(np.argmin(clear[ry.astype(int), rx.astype(int)]))
        gap = cs.to_angle(rx[k], ry[k])
        if sum(math.dist(gap, g) < GAP_SEPARATION for g in gaps) >= PAIRS_PER_GAP:
            continue
        gaps.append(gap)
        # its width: twice the largest clearance that still allows about the same route
        width = 2 * NARROW_CLEARANCE
        for r, g in keeping:
            d, _ = g.distances(p)
            if d[yb, xb] * px <= SAME_ROUTE * dn[yb, xb]:
                width = 2 * r
        widths.append(width)
        out.append(("narrow", a, b))
    return out, widths


def make_pairs(spaces, seed):
    finest = min(spaces, key=lambda cs: cs.deg_per_pixel)
    checks = Checks(spaces)
    rng = np.random.default_rng(seed)
    narrow, widths = draw_narrow(rng, finest, checks, COUNTS["narrow"])
    # where the hall has no such gaps, more detours keep the set at the same size
    detours = draw_detours(rng, finest, checks, COUNTS["detour"] + COUNTS["narrow"] - len(narrow))
    direct = draw_direct(rng, finest, checks, COUNTS["direct"])
    return detours + narrow + direct, widths


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data", type=pathlib.Path)
    ap.add_argument("images", nargs="+")
    ap.add_argument("--seed", type=int, default=20261222)
    args = ap.parse_args()

    by_example = collections.defaultdict(list)
    for name in args.images:
        cs = common.load_cspace(args.data, name)
        by_example[name.rsplit("_", 1)[0]].append(cs)
    for example, spaces in by_example.items():
        pairs, widths = make_pairs(spaces, args.seed)
        with open(args.data / f"{example}.pairs", "w") as f:
            for kind, a, b in pairs:
                f.write(f"{kind} {a[0]:.17g} {a[1]:.17g} {b[0]:.17g} {b[1]:.17g}\n")
        for cs in spaces:
            common.write_pairs(args.data / f"{cs.name}.pairs",
                               [(k, cs.to_pixel(*a), cs.to_pixel(*b)) for k, a, b in pairs])
        kinds = collections.Counter(k for k, _, _ in pairs)
        gaps = f"; gaps {min(widths):.1f} to {max(widths):.1f} deg wide" if widths else ""
        print(f"{example}: {len(pairs)} pairs, " + ", ".join(f"{n} {k}" for k, n in kinds.items())
              + gaps)


if __name__ == "__main__":
    main()
