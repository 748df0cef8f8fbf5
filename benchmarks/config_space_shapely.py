#!/usr/bin/env python3
"""Configuration space of the example instrument: the builder against a per-pixel shapely loop.

The loop is what a user without the library would write: for every pixel of the (a4, a2) grid,
the angles from the pixel, the limits, then the footprints with numpy and the pair tests with
shapely 2 (the per-set-test reference of collision_shapely.py, which reads the scene that
bench_collision exports). It runs on a fixed sample of the grid's pixels, since the whole image
would take minutes; its verdicts are compared with the builder's image where the module is
importable. The C++ side is bench_config_space (one and two threads, and the setter protocol),
run before and after the loop; the ratios use the slower of its two figures.

Usage: config_space_shapely.py [--build DIR] [--step DEG] [--pixels N]
"""

import argparse
import math
import os
import random
import subprocess
import sys
import tempfile
import json
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import collision_shapely as ref  # noqa: E402

DEFAULT_BUILDS = ("build/rel", "build/benchmarks", "build/tests")


def find(build, name):
    dirs = [build] if build else [os.path.join(HERE, "..", d) for d in DEFAULT_BUILDS]
    for d in dirs:
        path = os.path.join(d, "benchmarks", name)
        if os.path.exists(path):
            return path
    sys.exit(f"{name} not found; build with -DMOVRANE_BENCHMARKS=ON and pass --build")


def cpp_ns_per_pixel(bench, step):
    run = subprocess.run([bench, str(step)], capture_output=True, text=True, check=True)
    sys.stdout.write(run.stdout)
    # the first example's one-thread line
    for line in run.stdout.splitlines():
        if "CalculateConfigSpace, 1 thread" in line:
            return float(line.split("ns/pixel")[0].split()[-1])
    sys.exit("no timing line in bench_config_space's output")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=None, help="build folder with the benchmarks")
    parser.add_argument("--step", type=float, default=0.5, help="pixel size in degrees")
    parser.add_argument("--pixels", type=int, default=3000, help="sampled pixels for the shapely loop")
    parser.add_argument("--instrument", default=os.path.join(HERE, "..", "examples", "instrument.xml"))
    args = parser.parse_args()
    bench_cs = find(args.build, "bench_config_space")
    bench_coll = find(args.build, "bench_collision")

    cpp_before = cpp_ns_per_pixel(bench_cs, args.step)
    with tempfile.TemporaryDirectory() as tmp:
        export = os.path.join(tmp, "scene.json")
        subprocess.run([bench_coll, args.instrument, "--positions", "16", "--export", export],
                       capture_output=True, check=True)
        with open(export) as f:
            data = json.load(f)
    scene = ref.Scene(data)

    import _movrane_py as m
    import movrane_py
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(args.instrument, space)
    if not ok:
        sys.exit(msg)
    instr = space.GetInstrument()
    axes = (instr.GetMonochromator(), instr.GetSample(), instr.GetAnalyser())
    # the limits of (internal, outgoing) per axis, read as the user would, from the model
    limits = [((a.GetAxisAngleInternalLowerLimit(), a.GetAxisAngleInternalUpperLimit()),
               (a.GetAxisAngleOutLowerLimit(), a.GetAxisAngleOutUpperLimit())) for a in axes]
    incoming = [((a.GetAxisAngleIn(),), (a.GetAxisAngleInLowerLimit(), a.GetAxisAngleInUpperLimit())) for a in axes]
    # the default calculator: kf fixed, senses (+1, -1, +1); the analyser keeps its angle
    senses = (1.0, -1.0, 1.0)
    ana_out = instr.GetAnalyser().GetAxisAngleOut()

    n = int(math.pi / math.radians(args.step))
    rng = random.Random(20261222)
    pixels = [(rng.randrange(n), rng.randrange(n)) for _ in range(args.pixels)]

    def user_loop():
        verdicts = []
        for x, y in pixels:
            a4 = senses[1] * math.pi * x / n
            a2 = senses[0] * math.pi * y / n
            angles = [a2 / 2, a2, a4 / 2, a4, ana_out / 2, ana_out]
            inside = all(lo <= v <= hi for (v,), (lo, hi) in incoming) and all(
                lo_i <= angles[2 * k] <= hi_i and lo_o <= angles[2 * k + 1] <= hi_o
                for k, ((lo_i, hi_i), (lo_o, hi_o)) in enumerate(limits))
            verdicts.append(240 if not inside else 255 if ref.check_per_set(scene, angles) else 0)
        return verdicts

    t0 = time.perf_counter()
    verdicts = user_loop()
    shapely_ns = (time.perf_counter() - t0) / len(pixels) * 1e9
    cpp_after = cpp_ns_per_pixel(bench_cs, args.step)
    cpp_ns = max(cpp_before, cpp_after)

    b = movrane_py.PathsBuilder()
    calc = movrane_py.TasCalculator()
    b.SetInstrumentSpace(space)
    b.SetTasCalculator(calc)
    b.CalculateConfigSpace(math.radians(args.step), math.radians(args.step))
    img = movrane_py.image_array(b.GetImage())
    differ = sum(1 for (x, y), v in zip(pixels, verdicts) if img[y, x] != v)

    print(f"\nshapely per-pixel loop: {shapely_ns:.0f} ns per pixel over {len(pixels)} pixels of the "
          f"{args.step} deg grid; CalculateConfigSpace, 1 thread: {cpp_before:.1f} and {cpp_after:.1f} ns "
          f"per pixel; ratio {shapely_ns / cpp_ns:.0f}x")
    print(f"{differ} of {len(pixels)} sampled pixels differ from the builder's image")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
