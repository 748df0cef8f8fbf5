"""The grid reference and a medial-axis roadmap on one image, writing OUT/<method>.paths.

grid    8-connected shortest path on the free pixels, shortened by line of sight: the length
        reference.
medial  the skeleton of the free space as a networkx graph (built once), the start and the
        target joined straight to the nearest skeleton pixel in sight, Dijkstra in between:
        a medial-axis roadmap as a script would put it together with scikit-image and networkx.

Usage: baselines.py DATA_DIR IMAGE_NAME OUT_DIR [--methods grid medial]
"""
import argparse
import json
import math
import pathlib
import time

import numpy as np

import common
import grid

ATTACH_CANDIDATES = (16, 256, 4096)  # nearest skeleton pixels tried, in widening rounds


def run_grid(cs, pairs):
    t0 = time.perf_counter()
    g = grid.Grid(cs.free)
    setup = time.perf_counter() - t0
    results = []
    for _, p, q in pairs:
        t0 = time.perf_counter()
        path = g.shortest_path(p, q)
        if path is not None:
            path = grid.shorten_by_line_of_sight(path, cs.segment_is_free)
        results.append((path is not None, time.perf_counter() - t0, path or []))
    return setup, results


class MedialAxis:
    def __init__(self, cs):
        import networkx as nx
        from scipy.spatial import cKDTree
        from skimage.morphology import skeletonize

        self.cs = cs
        skel = skeletonize(cs.free)
        ys, xs = np.nonzero(skel)
        self.centres = np.column_stack([xs + 0.5, ys + 0.5])
        self.tree = cKDTree(self.centres)
        index = -np.ones(skel.shape, dtype=np.int64)
        index[ys, xs] = np.arange(len(xs))
        self.graph = nx.Graph()
        self.graph.add_nodes_from(range(len(xs)))
        h, w = skel.shape
        for dx, dy in ((1, 0), (0, 1), (1, 1), (-1, 1)):
            x2, y2 = xs + dx, ys + dy
            ok = (x2 >= 0) & (x2 < w) & (y2 < h)
            a = np.arange(len(xs))[ok]
            b = index[y2[ok], x2[ok]]
            keep = b >= 0
            weight = math.hypot(dx, dy)
            self.graph.add_weighted_edges_from(
                (int(u), int(v), weight) for u, v in zip(a[keep], b[keep]))

    def attach(self, p):
        for k in ATTACH_CANDIDATES:
            k = min(k, len(self.centres))
            _, idx = self.tree.query(p, k=k)
            for i in np.atleast_1d(idx):
                if self.cs.segment_is_free(p, tuple(self.centres[i])):
                    return int(i)
            if k == len(self.centres):
                break
        return None

    def query(self, p, q):
        import networkx as nx

        s, t = self.attach(p), self.attach(q)
        if s is None or t is None:
            return None
        try:
            nodes = nx.shortest_path(self.graph, s, t, weight="weight")
        except nx.NetworkXNoPath:
            return None
        return [tuple(p)] + [tuple(self.centres[n]) for n in nodes] + [tuple(q)]


def run_medial(cs, pairs):
    t0 = time.perf_counter()
    ma = MedialAxis(cs)
    setup = time.perf_counter() - t0
    results = []
    for _, p, q in pairs:
        t0 = time.perf_counter()
        path = ma.query(p, q)
        results.append((path is not None, time.perf_counter() - t0, path or []))
    return setup, results


METHODS = {"grid": run_grid, "medial": run_medial}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data", type=pathlib.Path)
    ap.add_argument("image")
    ap.add_argument("out", type=pathlib.Path)
    ap.add_argument("--methods", nargs="+", default=list(METHODS))
    args = ap.parse_args()

    cs = common.load_cspace(args.data, args.image)
    pairs = common.read_pairs(args.data / f"{args.image}.pairs")
    args.out.mkdir(parents=True, exist_ok=True)
    for name in args.methods:
        setup, results = METHODS[name](cs, pairs)
        common.write_paths(args.out / f"{name}.paths", results)
        (args.out / f"{name}.setup.json").write_text(json.dumps({"setup_s": setup}) + "\n")
        solved = sum(ok for ok, _, _ in results)
        print(f"{name}: {solved} of {len(results)} solved, setup {setup:.2f} s")


if __name__ == "__main__":
    main()
