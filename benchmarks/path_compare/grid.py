"""Shortest paths on the 8-connected grid of free pixels, and their line-of-sight shortening.

A diagonal step is allowed only when both pixels beside it are free too, so that no step cuts
an obstacle's corner.
"""
import math

import numpy as np
from scipy import sparse
from scipy.sparse import csgraph


class Grid:
    def __init__(self, mask):
        self.mask = np.asarray(mask, dtype=bool)
        h, w = self.mask.shape
        self.shape = (h, w)
        self.graph = self._build(self.mask)

    @staticmethod
    def _build(mask):
        h, w = mask.shape
        index = np.arange(h * w).reshape(h, w)
        rows, cols, weights = [], [], []

        def add(a_sel, b_sel, weight, keep):
            a = index[a_sel][keep]
            b = index[b_sel][keep]
            rows.append(a)
            cols.append(b)
            weights.append(np.full(a.shape, weight))

        # right, down, down-right, down-left
        add((slice(None), slice(0, w - 1)), (slice(None), slice(1, w)), 1.0,
            mask[:, :-1] & mask[:, 1:])
        add((slice(0, h - 1), slice(None)), (slice(1, h), slice(None)), 1.0,
            mask[:-1, :] & mask[1:, :])
        diag = mask[:-1, :-1] & mask[1:, 1:] & mask[:-1, 1:] & mask[1:, :-1]
        add((slice(0, h - 1), slice(0, w - 1)), (slice(1, h), slice(1, w)), math.sqrt(2), diag)
        add((slice(0, h - 1), slice(1, w)), (slice(1, h), slice(0, w - 1)), math.sqrt(2), diag)
        r = np.concatenate(rows)
        c = np.concatenate(cols)
        v = np.concatenate(weights)
        return sparse.csr_matrix((v, (r, c)), shape=(h * w, h * w))

    def node(self, p):
        return int(math.floor(p[1])) * self.shape[1] + int(math.floor(p[0]))

    def distances(self, p):
        """Grid distances from the pixel of p to every pixel (inf where unreachable)."""
        d, pred = csgraph.dijkstra(self.graph, directed=False, indices=self.node(p),
                                   return_predecessors=True)
        return d.reshape(self.shape), pred

    def shortest_path(self, p, q):
        """Polyline p, pixel centres ..., q along a shortest grid path, or None."""
        if not (self._free(p) and self._free(q)):
            return None
        _, pred = self.distances(p)
        return self.walk(pred, p, q)

    def walk(self, pred, p, q):
        s, t = self.node(p), self.node(q)
        nodes = [t]
        while nodes[-1] != s:
            n = pred[nodes[-1]]
            if n < 0:
                return None
            nodes.append(n)
        nodes.reverse()
        w = self.shape[1]
        centres = [((n % w) + 0.5, (n // w) + 0.5) for n in nodes[1:-1]]
        return [tuple(p)] + centres + [tuple(q)]

    def _free(self, p):
        x, y = math.floor(p[0]), math.floor(p[1])
        return 0 <= x < self.shape[1] and 0 <= y < self.shape[0] and bool(self.mask[y, x])


def shorten_by_line_of_sight(path, segment_is_free):
    """Greedy string pulling: from each kept vertex, go on to the farthest vertex in sight."""
    def one_pass(pts):
        out = [pts[0]]
        anchor = 0
        i = 1
        while i < len(pts) - 1:
            if segment_is_free(pts[anchor], pts[i + 1]):
                i += 1
            else:
                out.append(pts[i])
                anchor = i
                i += 1
        out.append(pts[-1])
        return out

    if len(path) <= 2:
        return list(path)
    fwd = one_pass(list(path))
    # the pass from the other end removes vertices the first pass had to keep
    return one_pass(fwd[::-1])[::-1]
