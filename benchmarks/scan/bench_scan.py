"""A 200-point scan on the realistic example at 0.25 deg, timed in one run:

  scan          `movrane scan` as a user runs it (one mesh, the moves in parallel, the script
                and the table written), without and with its picture
  independent   one `movrane plan` run per move, each building its own mesh: all of them
                without pictures, and (a subset, scaled to all moves) with their pictures
  sequential    one mesh and the queries of every move one after the other in one process
                (FindPath and GetPathVertices only, no motor check)
  query phase   the scan's query phase (queries and the motors' dense checks) on 1 and on 2
                threads: for the scan in its order (short moves, as a measurement makes them)
                and for its points shuffled (long moves with detours, where the queries work)

Usage: python3 benchmarks/scan/bench_scan.py [OUT_DIR] [--points N] [--with-pictures N]
Prints the figures and their ratios."""
import argparse
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
INSTRUMENT = os.path.join(ROOT, "examples", "instrument.xml")
CRYSTAL = os.path.join(ROOT, "examples", "crystal.json")
START = (1, 0, 0, 0)
MESH = ["--step", "0.25", "--min-wall-dist", "2"]


def scan_points(count):
    """Energy scans at a grid of Q points, E from 0 to 4 meV back and forth, as a measurement
    would run them; only points the instrument can stand at (the scan's own check) are kept."""
    from movrane_tools import scan
    from movrane_tools.crystal import Crystal

    candidates, forward = [], True
    for h in [0.9 + 0.05 * i for i in range(14)]:
        for l in [0.7 + 0.1 * j for j in range(7)]:
            energies = [0.5 * e for e in range(9)]
            candidates += [(round(h, 3), 0, round(l, 3), e) for e in (energies if forward else energies[::-1])]
            forward = not forward
    plan = scan.plan_scan(INSTRUMENT, Crystal.from_file(CRYSTAL), candidates, START, min_wall_dist=2,
                          skip_unreachable=True)
    reached = [p.point.hkle for p in plan.points if p.ok]
    if len(reached) < count:
        sys.exit(f"only {len(reached)} reachable points, {count} asked")
    return reached[:count]


def run(args):
    t0 = time.perf_counter()
    result = subprocess.run([sys.executable, "-m", "movrane_tools", *map(str, args)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, args[:2]))} failed: {result.stderr.strip()}")
    return time.perf_counter() - t0


def sequential_queries(points):
    """One mesh, then every move's query in turn: seconds for the mesh and for the queries."""
    from movrane_tools.planner import Planner
    from movrane_tools.settings import MeshSettings

    t0 = time.perf_counter()
    planner = Planner.load(INSTRUMENT, CRYSTAL, MeshSettings(min_wall_dist=2.0))
    planner.build()
    t1 = time.perf_counter()
    angles = [planner.angles_of(p) for p in [START] + points]
    for a, b in zip(angles, angles[1:]):
        planner.path(a, b)
    return t1 - t0, time.perf_counter() - t1


def query_phase(points, threads, repeat=3):
    """The median of a few query phases of plan_scan: seconds."""
    from movrane_tools import scan
    from movrane_tools.crystal import Crystal

    spent = []
    for _ in range(repeat):
        plan = scan.plan_scan(INSTRUMENT, Crystal.from_file(CRYSTAL), points, START, min_wall_dist=2,
                              query_threads=threads, skip_unreachable=True)
        spent.append(plan.timer.spent["query"])
    return statistics.median(spent)


def write_scan_file(path, points):
    with open(path, "w") as f:
        f.write("# h k l E\n" + "".join(" ".join(f"{v:g}" for v in p) + "\n" for p in points))
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", default=os.path.join(ROOT, "build", "bench_scan"))
    parser.add_argument("--points", type=int, default=200)
    parser.add_argument("--with-pictures", type=int, default=20, metavar="N",
                        help="independent runs with pictures actually run (scaled to all moves)")
    opts = parser.parse_args()
    os.makedirs(opts.out, exist_ok=True)

    points = scan_points(opts.points)
    shuffled = points[:]
    random.Random(5).shuffle(shuffled)
    scan_file = write_scan_file(os.path.join(opts.out, "scan.txt"), points)
    n = len(points)
    print(f"{n} scan points on {os.path.basename(INSTRUMENT)}, step 0.25 deg, {os.cpu_count()} processors")

    common = ["scan", INSTRUMENT, scan_file, "--crystal", CRYSTAL, "--start", *START, *MESH, "-q",
              "--at-point", "count(60)", "-o", os.path.join(opts.out, "scan.py")]
    t_scan = run(common + ["--no-picture"])
    t_scan_pic = run(common)
    print(f"scan:          {t_scan:8.2f} s without its picture, {t_scan_pic:.2f} s with it (movrane scan)")

    t_mesh, t_seq = sequential_queries(points)
    print(f"sequential:    {t_mesh + t_seq:8.2f} s  (one mesh {t_mesh:.2f} s, {n} queries {t_seq:.2f} s, in process)")

    for name, pts in (("in order", points), ("shuffled", shuffled)):
        q1, q2 = query_phase(pts, 1), query_phase(pts, 2)
        print(f"query phase:   {q1:8.3f} s on 1 thread, {q2:.3f} s on 2 threads: {q1 / q2:.2f}x  ({name})")

    ends = [START] + points
    plan_args = [*MESH, "-q", "-o", os.path.join(opts.out, "plan.py")]
    t0 = time.perf_counter()
    for i in range(n):
        run(["plan", INSTRUMENT, "--crystal", CRYSTAL, "--start", *ends[i], "--target", *ends[i + 1], *plan_args,
             "--no-picture"])
    t_ind = time.perf_counter() - t0
    runs = min(n, opts.with_pictures)
    t0 = time.perf_counter()
    for i in range(runs):
        run(["plan", INSTRUMENT, "--crystal", CRYSTAL, "--start", *ends[i], "--target", *ends[i + 1], *plan_args])
    t_ind_pic = (time.perf_counter() - t0) * n / max(runs, 1)
    print(f"independent:   {t_ind:8.2f} s  ({n} movrane plan runs without pictures); with pictures "
          f"{t_ind_pic:.2f} s ({runs} run, scaled to {n})")

    print(f"scan vs independent runs: {t_ind / t_scan:.1f}x faster without pictures, "
          f"{t_ind_pic / t_scan_pic:.1f}x with them")
    print(f"scan vs one mesh + sequential queries: {t_scan / (t_mesh + t_seq):.2f}x the time (without its picture)")


if __name__ == "__main__":
    main()
