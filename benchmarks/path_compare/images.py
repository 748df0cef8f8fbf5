"""Dump the configuration-space images of the example instruments once: an .npy array, a
binary PGM for the C++ planners and a .json with the angle ranges.

Usage: images.py OUT_DIR [--steps 0.5 0.25] [--examples instrument crowded_hall]
"""
import argparse
import json
import math
import pathlib
import time

import numpy as np

import common

ROOT = pathlib.Path(__file__).resolve().parents[2]
# a2 and a4 over [0, 180) degrees, the builder's defaults
RANGE_DEG = (0.0, 180.0)


def image_name(example, step_deg):
    return f"{example}_{step_deg:g}deg"


def make_builder(example, threads=4):
    import _movrane_py as m
    import movrane_py

    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(ROOT / "examples" / f"{example}.xml"), space)
    if not ok:
        raise RuntimeError(msg)
    calc = movrane_py.TasCalculator()
    builder = movrane_py.PathsBuilder()
    builder.SetInstrumentSpace(space)
    builder.SetTasCalculator(calc)
    builder.SetMaxNumThreads(threads)
    return builder


def calculate_image(builder, step_deg):
    step = math.radians(step_deg)
    lo, hi = (math.radians(v) for v in RANGE_DEG)
    if not builder.CalculateConfigSpace(step, step, lo, hi, lo, hi):
        raise RuntimeError("configuration space not computed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", type=pathlib.Path)
    ap.add_argument("--steps", type=float, nargs="+", default=[0.5, 0.25])
    ap.add_argument("--examples", nargs="+", default=["instrument", "crowded_hall"])
    args = ap.parse_args()
    import movrane_py

    args.out.mkdir(parents=True, exist_ok=True)
    for example in args.examples:
        builder = make_builder(example)
        for step in args.steps:
            name = image_name(example, step)
            t0 = time.perf_counter()
            calculate_image(builder, step)
            seconds = time.perf_counter() - t0
            image = np.array(movrane_py.image_array(builder.GetImage()), dtype=np.uint8)
            np.save(args.out / f"{name}.npy", image)
            common.write_pgm(args.out / f"{name}.pgm", image)
            meta = {
                "example": example,
                "step_deg": step,
                "width": int(image.shape[1]),
                "height": int(image.shape[0]),
                "a4_range_deg": list(RANGE_DEG),
                "a2_range_deg": list(RANGE_DEG),
            }
            (args.out / f"{name}.json").write_text(json.dumps(meta, indent=1) + "\n")
            print(f"{name}: {image.shape[1]} x {image.shape[0]}, {np.mean(image == 0):.1%} free, "
                  f"{seconds:.2f} s")


if __name__ == "__main__":
    main()
