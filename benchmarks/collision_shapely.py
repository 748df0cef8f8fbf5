#!/usr/bin/env python3
"""Collision check of the example instrument: the C++ check against shapely references.

Runs the C++ benchmark binary (bench_collision), which times InstrumentSpace::CheckCollision2D
at random angle positions and exports the scene (every object's type, size and local
transform, the axes' zero positions), the positions and its verdicts. Then the same check is
written the way a user without the library would write it: the axis transforms with numpy,
the box footprints and circles from them, and the pair tests with shapely 2, once per position.
Every reference verdict is compared with the C++ verdict, and the times per position and their
ratios are printed; the C++ binary runs before and after the references, and the ratios use the
slower of its two figures.

The references, all with the same footprint sets and pair tables as the C++ check:
  per set test : one vectorised shapely call per row of the pair tables (set A x set B),
                 stopping at the first collision, as the C++ check does;
  per pair     : Python loops over the pairs of each set test with scalar shapely predicates;
  batched      : all rows of one kind in one masked shapely call (no early stop).
Boxes overlap when shapely.intersects says so; a circle meets a box when
shapely.dwithin(box, centre, radius); circles by their centre distance. These count a
footprint lying inside another as a collision, as the C++ check does. The wall footprints do
not move with the angles, so the references build them once, which the C++ check does not.

Usage: collision_shapely.py [--bench PATH/TO/bench_collision] [--positions N]
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import shapely

HERE = os.path.dirname(os.path.abspath(__file__))
AXES = ("monochromator", "sample", "analyser")
# where a Release build with -DMOVRANE_BENCHMARKS=ON, or the test script's build, puts it
DEFAULT_BENCH = ("build/benchmarks/bench_collision", "build/tests/benchmarks/bench_collision")


def rot_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s, 0.0, 0.0], [s, c, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]])


def translation(x, y):
    m = np.eye(4)
    m[0, 3], m[1, 3] = x, y
    return m


class Scene:
    """Objects of the exported scene, grouped the way the pair tables need them."""

    def __init__(self, data):
        self.axes = data["axes"]
        self.box_local, self.box_frame, self.box_axis, self.box_side = [], [], [], []
        self.circ_local, self.circ_frame, self.circ_axis, self.circ_side, self.circ_radius = [], [], [], [], []
        wall_polys, wall_circles = [], []
        for obj in data["objects"]:
            G = np.array(obj["trafo"]).reshape(4, 4)
            if obj["type"] == "box":
                l, d, h = obj["length"] / 2, obj["depth"] / 2, -obj["height"] / 2
                corners = np.array([[l, -d, h, 1], [-l, -d, h, 1], [-l, d, h, 1], [l, d, h, 1]]).T
                local = G @ corners
            else:
                local = G @ np.array([0.0, 0.0, 0.0, 1.0])
            if obj["owner"] == "wall":
                # the wall objects do not move: footprints once
                if obj["type"] == "box":
                    wall_polys.append((len(wall_polys) + len(wall_circles), shapely.Polygon(local[:2].T)))
                else:
                    wall_circles.append((len(wall_polys) + len(wall_circles), local[:2], obj["radius"]))
                continue
            a, s = AXES.index(obj["owner"]), obj["side"]
            if obj["type"] == "box":
                self.box_local.append(local)
                self.box_frame.append(3 * a + s)
                self.box_axis.append(a)
                self.box_side.append(s)
            else:
                self.circ_local.append(local)
                self.circ_frame.append(3 * a + s)
                self.circ_axis.append(a)
                self.circ_side.append(s)
                self.circ_radius.append(obj["radius"])
        self.walls = sorted(
            [(i, "poly", p) for i, p in wall_polys] + [(i, "circle", (c, r)) for i, c, r in wall_circles],
            key=lambda w: w[0])
        self.wall_polys = np.array([p for _, p in wall_polys], dtype=object)
        self.wall_centres = np.array([c for _, c, _ in wall_circles]).reshape(-1, 2)
        self.wall_radii = np.array([r for _, _, r in wall_circles])

        self.box_local = np.array(self.box_local).reshape(-1, 4, 4)
        self.circ_local = np.array(self.circ_local).reshape(-1, 4)
        self.box_frame = np.array(self.box_frame, dtype=int)
        self.circ_frame = np.array(self.circ_frame, dtype=int)
        self.circ_radius = np.array(self.circ_radius)

        def boxes(axis, sides):
            return np.array([i for i in range(len(self.box_axis))
                             if self.box_axis[i] == axis and self.box_side[i] in sides], dtype=int)

        def circles(axis, sides):
            return np.array([i for i in range(len(self.circ_axis))
                             if self.circ_axis[i] == axis and self.circ_side[i] in sides], dtype=int)

        every = (0, 1, 2)
        self.C = {1: circles(0, every), 2: circles(0, (1, 2)), 3: circles(1, every), 4: circles(2, every)}
        self.P = {1: boxes(0, every), 2: boxes(0, (0,)), 3: boxes(0, (1, 2)), 4: boxes(1, every),
                  5: boxes(1, (0,)), 6: boxes(2, every), 7: boxes(2, (2,))}

        # rows of the instrument table: (kind, first set, second set)
        self.table = [("cc", 1, 3), ("cc", 3, 4), ("cc", 1, 4), ("cp", 1, 6), ("cp", 1, 4), ("cp", 3, 2),
                      ("cp", 3, 6), ("cp", 4, 1), ("cp", 4, 5), ("pp", 6, 1), ("pp", 4, 7)]

        # masks of the batched reference: which (circle, box), (box, box) and (circle, circle)
        # pairs some row tests
        nb, nc = len(self.box_axis), len(self.circ_axis)
        self.mask_cp = np.zeros((nc, nb), dtype=bool)
        self.mask_pp = np.zeros((nb, nb), dtype=bool)
        self.mask_cc = np.zeros((nc, nc), dtype=bool)
        for kind, a, b in self.table:
            if kind == "cc":
                self.mask_cc[np.ix_(self.C[a], self.C[b])] = True
            elif kind == "cp":
                self.mask_cp[np.ix_(self.C[a], self.P[b])] = True
            else:
                self.mask_pp[np.ix_(self.P[a], self.P[b])] = True
        self.wall_box_vs_boxes = np.concatenate([self.P[3], self.P[4], self.P[6]])
        self.wall_box_vs_circles = np.concatenate([self.C[2], self.C[3], self.C[4]])
        self.wall_circle_vs_circles = self.wall_box_vs_circles
        self.wall_circle_vs_boxes = np.concatenate([self.P[1], self.P[4], self.P[6]])

    def frames(self, angles):
        """The nine axis frames (incoming, internal, outgoing of each axis) at a position."""
        mono_int, mono_out, sample_int, sample_out, ana_int, ana_out = angles
        internal = (mono_int, sample_int, ana_int)
        out = (mono_out, sample_out, ana_out)
        base = np.eye(4)
        frames = []
        for a in range(3):
            pos = self.axes[a]["pos"]
            t_in = base @ translation(pos[0], pos[1]) @ rot_z(self.axes[a]["angle_in"])
            t_out = t_in @ rot_z(out[a])
            frames += [t_in, t_in @ rot_z(internal[a]), t_out]
            base = t_out
        return np.array(frames)

    def footprints(self, angles):
        frames = self.frames(angles)
        corners = (frames[self.box_frame] @ self.box_local)[:, :2, :].transpose(0, 2, 1)
        centres = np.einsum("nij,nj->ni", frames[self.circ_frame], self.circ_local)[:, :2]
        return corners, centres


def circles_overlap(ca, ra, cb, rb):
    if len(ca) == 0 or len(cb) == 0:
        return False
    d2 = ((ca[:, None, :] - cb[None, :, :]) ** 2).sum(axis=2)
    return bool(((ra[:, None] + rb[None, :]) ** 2 > d2).any())


def check_per_set(scene, angles):
    corners, centres = scene.footprints(angles)
    polys = shapely.polygons(corners)
    points = shapely.points(centres)
    radii = scene.circ_radius
    C, P = scene.C, scene.P

    def pp(a_polys, b_idx):
        return len(a_polys) > 0 and len(b_idx) > 0 and \
            bool(shapely.intersects(a_polys[:, None], polys[b_idx][None, :]).any())

    def cp(c_idx, b_polys):
        return len(c_idx) > 0 and len(b_polys) > 0 and \
            bool(shapely.dwithin(b_polys[None, :], points[c_idx][:, None], radii[c_idx][:, None]).any())

    def wall_cp(centre, radius, b_idx):
        return len(b_idx) > 0 and bool(shapely.dwithin(polys[b_idx], shapely.Point(centre), radius).any())

    for _, kind, wall in scene.walls:
        if kind == "poly":
            w = np.array([wall], dtype=object)
            if pp(w, P[3]) or pp(w, P[4]) or pp(w, P[6]) or cp(C[2], w) or cp(C[3], w) or cp(C[4], w):
                return True
        else:
            c, r = np.array([wall[0]]), np.array([wall[1]])
            if any(circles_overlap(c, r, centres[C[k]], radii[C[k]]) for k in (2, 3, 4)):
                return True
            if wall_cp(wall[0], wall[1], P[1]) or wall_cp(wall[0], wall[1], P[4]) or \
                    wall_cp(wall[0], wall[1], P[6]):
                return True

    for kind, a, b in scene.table:
        if kind == "cc":
            hit = circles_overlap(centres[C[a]], radii[C[a]], centres[C[b]], radii[C[b]])
        elif kind == "cp":
            hit = cp(C[a], polys[P[b]])
        else:
            hit = pp(polys[P[a]], P[b])
        if hit:
            return True
    return False


def check_per_pair(scene, angles):
    corners, centres = scene.footprints(angles)
    polys = [shapely.Polygon(c) for c in corners]
    points = [shapely.Point(c) for c in centres]
    radii = scene.circ_radius
    C, P = scene.C, scene.P

    def circle_circle(ca, ra, cb, rb):
        return (ra + rb) ** 2 > (ca[0] - cb[0]) ** 2 + (ca[1] - cb[1]) ** 2

    for _, kind, wall in scene.walls:
        if kind == "poly":
            for k in (3, 4, 6):
                for j in P[k]:
                    if wall.intersects(polys[j]):
                        return True
            for k in (2, 3, 4):
                for i in C[k]:
                    if shapely.dwithin(wall, points[i], radii[i]):
                        return True
        else:
            centre, radius = wall
            for k in (2, 3, 4):
                for i in C[k]:
                    if circle_circle(centre, radius, centres[i], radii[i]):
                        return True
            point = shapely.Point(centre)
            for k in (1, 4, 6):
                for j in P[k]:
                    if shapely.dwithin(polys[j], point, radius):
                        return True

    for kind, a, b in scene.table:
        if kind == "cc":
            for i in C[a]:
                for j in C[b]:
                    if circle_circle(centres[i], radii[i], centres[j], radii[j]):
                        return True
        elif kind == "cp":
            for i in C[a]:
                for j in P[b]:
                    if shapely.dwithin(polys[j], points[i], radii[i]):
                        return True
        else:
            for i in P[a]:
                for j in P[b]:
                    if polys[i].intersects(polys[j]):
                        return True
    return False


def check_batched(scene, angles):
    corners, centres = scene.footprints(angles)
    polys = shapely.polygons(corners)
    points = shapely.points(centres)
    radii = scene.circ_radius

    if len(scene.wall_polys):
        if shapely.intersects(scene.wall_polys[:, None], polys[scene.wall_box_vs_boxes][None, :]).any():
            return True
        idx = scene.wall_box_vs_circles
        if shapely.dwithin(scene.wall_polys[None, :], points[idx][:, None], radii[idx][:, None]).any():
            return True
    if len(scene.wall_radii):
        idx = scene.wall_circle_vs_circles
        if circles_overlap(scene.wall_centres, scene.wall_radii, centres[idx], radii[idx]):
            return True
        idx = scene.wall_circle_vs_boxes
        wall_points = shapely.points(scene.wall_centres)
        if shapely.dwithin(polys[idx][None, :], wall_points[:, None], scene.wall_radii[:, None]).any():
            return True

    d2 = ((centres[:, None, :] - centres[None, :, :]) ** 2).sum(axis=2)
    if (((radii[:, None] + radii[None, :]) ** 2 > d2) & scene.mask_cc).any():
        return True
    if (shapely.dwithin(polys[None, :], points[:, None], radii[:, None]) & scene.mask_cp).any():
        return True
    return bool((shapely.intersects(polys[:, None], polys[None, :]) & scene.mask_pp).any())


def time_reference(check, scene, positions, verdicts):
    """(ns per position, number of verdicts that differ from the C++ ones)"""
    # one warm-up pass over a few positions, then the timed pass over all
    for angles in positions[:50]:
        check(scene, angles)
    t0 = time.perf_counter()
    results = [check(scene, angles) for angles in positions]
    t1 = time.perf_counter()
    ns = (t1 - t0) / len(positions) * 1e9
    return ns, sum(1 for r, v in zip(results, verdicts) if r != v)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bench", default=None,
                        help="path of the bench_collision binary (default: the first of "
                             + ", ".join(DEFAULT_BENCH) + " that exists)")
    parser.add_argument("--positions", type=int, default=4096)
    parser.add_argument("--instrument", default=os.path.join(HERE, "..", "examples", "instrument.xml"))
    args = parser.parse_args()
    if args.bench is None:
        found = [p for p in (os.path.join(HERE, "..", d) for d in DEFAULT_BENCH) if os.path.exists(p)]
        if not found:
            sys.exit("bench_collision not found; build it with -DMOVRANE_BENCHMARKS=ON and pass --bench")
        args.bench = found[0]

    def run_cpp(export=None):
        cmd = [args.bench, args.instrument, "--positions", str(args.positions)]
        run = subprocess.run(cmd + (["--export", export] if export else []), capture_output=True, text=True)
        sys.stdout.write(run.stdout)
        sys.stderr.write(run.stderr)
        if run.returncode != 0:
            sys.exit(run.returncode)
        for line in run.stdout.splitlines():
            if line.startswith("bench_collision/check (set angles, CheckCollision2D)"):
                return float(line.split()[-4])
        sys.exit("no timing line for the C++ check")

    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "scene.json")
        cpp_before = run_cpp(export)
        with open(export) as f:
            data = json.load(f)

    scene = Scene(data)
    positions, verdicts = data["positions"], data["verdicts"]
    references = [("per set test", check_per_set), ("per pair", check_per_pair), ("batched", check_batched)]
    timed = [(name, *time_reference(check, scene, positions, verdicts)) for name, check in references]

    # The C++ side once more: the machine may be shared, and the slower of the two C++ runs
    # is the one the ratios use.
    cpp_after = run_cpp()
    cpp_ns = max(cpp_before, cpp_after)
    print(f"C++ check: {cpp_before:.1f} and {cpp_after:.1f} ns per position (set angles, CheckCollision2D), "
          f"single thread; ratios against {cpp_ns:.1f} ns")
    bad = 0
    for name, ns, mismatches in timed:
        print(f"shapely reference, {name:14s} {len(positions):8d} positions {ns:12.1f} ns per position, "
              f"{ns / cpp_ns:7.1f} times the C++ check; {mismatches} verdicts differ")
        bad += mismatches
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
