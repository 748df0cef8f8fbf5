"""`movrane plan` on the example, as a user runs it (a fresh process each time), with and
without its picture, at 0.25 and 0.05 deg: the median wall time of 5 rounds each, the two runs
of a round one after the other, and their ratio; then the run without its picture at the finest
step against the same at the coarsest. The picture's own seconds are those of the
run's timings line.

Usage: python3 benchmarks/picture/bench_picture.py [--rounds N] [--steps 0.25 0.05]"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
JOB = [os.path.join(ROOT, "examples", "instrument.xml"), "--crystal", os.path.join(ROOT, "examples", "crystal.json"),
       "--start", "1", "0", "0", "0", "--target", "3", "0", "3", "40"]


def run(args):
    """Wall seconds of one run, and the picture's seconds from its timings line (None if it has none)."""
    t0 = time.perf_counter()
    result = subprocess.run([sys.executable, "-m", "movrane_tools", "plan", *args], capture_output=True, text=True)
    wall = time.perf_counter() - t0
    if result.returncode != 0:
        sys.exit(f"movrane plan {' '.join(args)} failed: {result.stderr.strip()}")
    timings = result.stdout.strip().splitlines()[-1].partition("timings (s): ")[2]
    spent = dict(entry.rsplit(" ", 1) for entry in timings.split(", ") if entry)
    return wall, float(spent["picture"]) if "picture" in spent else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--steps", nargs="+", default=["0.25", "0.05"])
    opts = parser.parse_args()
    print(f"movrane plan on the example, medians of {opts.rounds} rounds (s)")
    print(f"{'step':>6} {'without':>9} {'with':>9} {'picture':>9} {'ratio':>7}")
    plain = {}
    with tempfile.TemporaryDirectory() as out:
        for step in opts.steps:
            args = JOB + ["--step", step, "-o", os.path.join(out, "path.py")]
            without, with_, picture = [], [], []
            for _ in range(opts.rounds):
                without.append(run(args + ["--no-picture"])[0])
                wall, seconds = run(args)
                with_.append(wall)
                if seconds is not None:
                    picture.append(seconds)
            a, b = statistics.median(without), statistics.median(with_)
            shown = f"{statistics.median(picture):9.3f}" if picture else f"{'-':>9}"
            print(f"{step:>6} {a:9.3f} {b:9.3f} {shown} {b / a:7.2f}")
            plain[step] = a
    # how the job without its picture grows as the pixels shrink
    coarse, fine = opts.steps[0], opts.steps[-1]
    if fine != coarse:
        print(f"without the picture, {fine} deg against {coarse} deg: {plain[fine] / plain[coarse]:.2f}x")


if __name__ == "__main__":
    main()
