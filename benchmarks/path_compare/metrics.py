"""The comparison table of the planners' path files.

Per image and method: success (a path from the start to the target was returned), paths that
fail the dense check (every segment sampled finer than a quarter pixel, every sample on a free
pixel) and, in parentheses, those that pass through an obstacle pixel at all (the exact pixel
traversal of every segment), median and 90th-percentile query time over all queries, median length over the grid
reference's length, median of each path's minimum clearance to obstacle pixels (degrees).

Usage: metrics.py DATA_DIR RUN_DIR IMAGE_NAME... [--methods ...]
"""
import argparse
import collections
import json
import math
import pathlib

import numpy as np

import common

END_TOLERANCE = 1e-3  # pixels
LABELS = {
    "ours": "ours: FindPath + GetPathVertices",
    "ours_penalise": "ours, PENALISE_WALLS",
    "ours_walls": "ours, lower minimum wall distance",
    "ours_plain": "ours without the shortening pass",
    "ours_widest": "ours, widest way (main job default)",
    "rrtconnect": "OMPL RRT-Connect + simplify",
    "prmstar": "OMPL PRM* (roadmap kept)",
    "bitstar": "OMPL BIT* first solution",
    "grid": "grid 8-conn. + line of sight (ref.)",
    "medial": "medial axis (skimage + networkx)",
}
ORDER = list(LABELS)
KIND_ORDER = ["detour", "narrow", "direct"]


def evaluate(cs, pairs, results, reference):
    kinds = sorted({k for k, _, _ in pairs}, key=KIND_ORDER.index)
    rows = {"n": len(pairs), "by_kind": {k: [0, 0] for k in kinds}, "ok": 0, "dense_fail": 0, "exact_fail": 0, "times": [], "ratios": [], "clear": [],
            "wrong_ends": 0}
    for (kind, p, q), (ok, seconds, pts), ref in zip(pairs, results, reference):
        rows["times"].append(seconds)
        rows["by_kind"][kind][1] += 1
        if not ok or not pts:
            continue
        if math.dist(pts[0], p) > END_TOLERANCE or math.dist(pts[-1], q) > END_TOLERANCE:
            rows["wrong_ends"] += 1
            continue
        rows["ok"] += 1
        rows["by_kind"][kind][0] += 1
        x, y = common.sample_path(pts)
        if not cs.is_free(x, y).all():
            rows["dense_fail"] += 1
        if not cs.path_is_free(pts):
            rows["exact_fail"] += 1
        rows["clear"].append(float(cs.clearance(x, y).min()) * cs.deg_per_pixel)
        if ref is not None and ref[0] and len(ref[2]) >= 2:
            ref_len = common.path_length(ref[2])
            if ref_len > 0:
                rows["ratios"].append(common.path_length(pts) / ref_len)
    return rows


def median(v):
    return float(np.median(v)) if len(v) else float("nan")


def fmt(v, pattern):
    return "--" if v is None or (isinstance(v, float) and math.isnan(v)) else format(v, pattern)


def table(name, cs, pairs, rows_by_method, setups):
    kinds = ", ".join(f"{n} {k}" for k, n in sorted(
        collections.Counter(k for k, _, _ in pairs).items(), key=lambda kn: KIND_ORDER.index(kn[0])))
    lines = [f"{name}: {cs.width} x {cs.height} pixels, {cs.deg_per_pixel:g} deg per pixel; "
             f"pairs: {kinds}",
             "",
             "| method | setup s | success | detour / narrow / direct | dense-check failures (exact) "
             "| median ms | p90 ms | median length / ref. | median min. clearance deg |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for method, r in rows_by_method.items():
        t = np.array(r["times"]) * 1e3
        ok = f"{r['ok']}/{r['n']}"
        if r["wrong_ends"]:
            ok += f" ({r['wrong_ends']} wrong ends)"
        lines.append(
            f"| {LABELS.get(method, method)} | {fmt(setups.get(method), '.2f')} | {ok} "
            f"| {' / '.join(str(a) for a, _ in r['by_kind'].values())} "
            f"| {r['dense_fail']} ({r['exact_fail']}) | {fmt(median(t), '.3g')} "
            f"| {fmt(float(np.percentile(t, 90)) if len(t) else None, '.3g')} "
            f"| {fmt(median(r['ratios']), '.3f')} | {fmt(median(r['clear']), '.2f')} |")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data", type=pathlib.Path)
    ap.add_argument("run", type=pathlib.Path)
    ap.add_argument("images", nargs="+")
    ap.add_argument("--methods", nargs="+", default=ORDER)
    args = ap.parse_args()

    out = []
    for name in args.images:
        cs = common.load_cspace(args.data, name)
        pairs = common.read_pairs(args.data / f"{name}.pairs")
        run = args.run / name
        ref_file = run / "grid.paths"
        reference = common.read_paths(ref_file) if ref_file.exists() else [None] * len(pairs)
        rows, setups = {}, {}
        for method in args.methods:
            f = run / f"{method}.paths"
            if not f.exists():
                continue
            results = common.read_paths(f)
            if len(results) != len(pairs):
                raise SystemExit(f"{f}: {len(results)} results for {len(pairs)} pairs")
            rows[method] = evaluate(cs, pairs, results, reference)
            setup = run / f"{method}.setup.json"
            if setup.exists():
                setups[method] = json.loads(setup.read_text())["setup_s"]
        out.append(table(name, cs, pairs, rows, setups))
    print("\n\n".join(out))


if __name__ == "__main__":
    main()
