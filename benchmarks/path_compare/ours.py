"""Our query on one image: the builder's mesh built once (configuration space, walls index,
contours, line segments, Voronoi roadmap), then FindPath + GetPathVertices per pair.

The vertex lists are shortened (SetShortenPath(True)) unless --set ShortenPath=false.
Writes OUT/<method>.paths and OUT/<method>.setup.json. Settings given with --set NAME=VALUE
call builder.SetNAME(VALUE) before the mesh is built (angles in degrees are converted with
--set MinDistToWalls=1deg). --strategy 1 penalises bisectors near walls.

Usage: ours.py DATA_DIR IMAGE_NAME OUT_DIR [--method ours] [--set Name=value ...]
               [--strategy 0] [--subdivide]
"""
import argparse
import json
import math
import pathlib
import sys
import time

import numpy as np

import common
import images


def parse_value(text):
    if text.endswith("deg"):
        return math.radians(float(text[:-3]))
    if text in ("true", "false"):
        return text == "true"
    try:
        return int(text)
    except ValueError:
        return float(text)


def build_mesh(builder, step_deg):
    builder.StartPathMeshWorkflow()
    images.calculate_image(builder, step_deg)
    steps = ("CalculateWallsIndexTree", "CalculateWallContours", "CalculateLineSegments",
             "CalculateVoronoi")
    for step in steps:
        if not getattr(builder, step)():
            raise RuntimeError(f"{step} failed")
    builder.FinishPathMeshWorkflow()


def query(builder, cs, p, q, strategy, subdivide):
    """FindPath + GetPathVertices from pixel p to pixel q: whether it found a path, the seconds
    the two calls took (not the benchmark's own conversions to and from pixels), and the path
    in pixel coordinates."""
    a4_i, a2_i = (math.radians(v) for v in cs.to_angle(*p))
    a4_f, a2_f = (math.radians(v) for v in cs.to_angle(*q))
    t0 = time.perf_counter()
    path = builder.FindPath(a2_i, a4_i, a2_f, a4_f, strategy)
    vertices = builder.GetPathVerticesAsPairs(path, subdivide, False) if path.ok else ()
    seconds = time.perf_counter() - t0
    pts = [cs.to_pixel(math.degrees(a4), math.degrees(a2)) for a4, a2 in vertices]
    return bool(path.ok) and len(pts) > 0, seconds, pts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data", type=pathlib.Path)
    ap.add_argument("image")
    ap.add_argument("out", type=pathlib.Path)
    ap.add_argument("--method", default="ours")
    ap.add_argument("--set", action="append", default=[], metavar="NAME=VALUE")
    ap.add_argument("--strategy", type=int, default=0)
    ap.add_argument("--subdivide", action="store_true")
    args = ap.parse_args()
    import movrane_py

    meta = json.loads((args.data / f"{args.image}.json").read_text())
    cs = common.load_cspace(args.data, args.image)
    pairs = common.read_pairs(args.data / f"{args.image}.pairs")

    builder = images.make_builder(meta["example"])
    if not hasattr(builder, "FindPath"):
        print(f"{args.method}: this build of the module has no FindPath; skipped")
        return 0
    # the vertex list pulled taut, as the main job asks for it; --set ShortenPath=false turns it off
    builder.SetShortenPath(True)
    for setting in args.set:
        name, value = setting.split("=", 1)
        getattr(builder, "Set" + name)(parse_value(value))

    t0 = time.perf_counter()
    build_mesh(builder, meta["step_deg"])
    setup = time.perf_counter() - t0
    image = np.array(movrane_py.image_array(builder.GetImage()), dtype=np.uint8)
    if not np.array_equal(image, cs.image):
        print(f"{args.method}: the builder's image differs from {args.image}.npy", file=sys.stderr)
        return 1

    results = []
    for _, p, q in pairs:
        results.append(query(builder, cs, p, q, args.strategy, args.subdivide))

    args.out.mkdir(parents=True, exist_ok=True)
    common.write_paths(args.out / f"{args.method}.paths", results)
    (args.out / f"{args.method}.setup.json").write_text(json.dumps({"setup_s": setup}) + "\n")
    solved = sum(ok for ok, _, _ in results)
    print(f"{args.method}: {solved} of {len(results)} solved, mesh {setup:.2f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
