"""Checks of the comparison's own measuring tools on small images with known answers; run by
the benchmark command before it measures anything. Exits non-zero on the first wrong answer.

Usage: selfcheck.py [OMPL_PROGRAM]   with the program, also checks that its time limit adds
nothing to a query."""
import math
import pathlib
import statistics
import subprocess
import sys
import tempfile

import numpy as np

import common
import grid

FREE, WALL = 0, 255


def image(rows):
    return common.CSpace(np.array([[WALL if c == "#" else FREE for c in r] for r in rows]),
                         (0, len(rows[0])), (0, len(rows)))


failures = []


def check(name, got, want):
    ok = math.isclose(got, want, abs_tol=1e-9) if isinstance(want, float) else got == want
    if not ok:
        failures.append(f"{name}: got {got!r}, want {want!r}")


# row 0 first; the obstacle pixel (1, 1) covers [1, 2) x [1, 2)
corner = image(["...",
                ".#.",
                "..."])
segment_cases = [
    # name, p, q, exact traversal free, half-pixel samples free, quarter-pixel samples free
    ("clear of the obstacle", (0.5, 0.5), (2.5, 0.5), True, True, True),
    ("through its middle", (0.5, 1.5), (2.5, 1.5), False, False, False),
    ("on its left edge line, outside", (0.999, 0.5), (0.999, 2.5), True, True, True),
    ("on its left edge line, inside", (1.0, 0.5), (1.0, 2.5), False, False, False),
    # the corner (1, 1) cut 0.14 px deep: half-pixel steps jump over it, quarter-pixel ones not
    ("corner cut 0.14 px deep", (0.0, 2.2), (2.2, 0.0), False, True, False),
    # cut 0.007 px deep: only the exact traversal sees it
    ("corner cut 0.007 px deep", (0.05, 1.96), (1.93, 0.08), False, True, True),
    ("one point", (0.5, 0.5), (0.5, 0.5), True, True, True),
    ("ends outside the image", (-0.5, 0.5), (2.5, 0.5), False, False, False),
    ("last pixel column", (2.99, 0.5), (2.99, 0.0), True, True, True),
    ("one past the last column", (3.0, 0.5), (3.0, 0.0), False, False, False),
]
for name, p, q, exact, half, quarter in segment_cases:
    check(f"exact, {name}", corner.segment_is_free(p, q), exact)
    check(f"0.5 px, {name}", corner.path_is_free_sampled([p, q], 0.5), half)
    check(f"dense, {name}", corner.path_is_free_sampled([p, q]), quarter)

clearance_cases = [
    # name, point, distance to the nearest obstacle pixel square or the image frame
    ("on the obstacle", (1.5, 1.5), 0.0),
    ("beside it", (0.5, 1.5), 0.5),
    ("diagonal to its corner", (0.5, 0.5), 0.5),  # the frame is as near as the corner
    ("near the corner", (0.8, 0.9), math.hypot(0.2, 0.1)),
]
for name, pt, want in clearance_cases:
    check(f"clearance, {name}", float(corner.clearance(*pt)), want)
open_space = image(["....."] * 5)
check("clearance to the frame", float(open_space.clearance(2.5, 2.0)), 2.0)

# the grid path goes round the wall through the gap at its end
maze = image([".....",
              "####.",
              ".....",
              ".....",
              "....."])
g = grid.Grid(maze.free)
path = g.shortest_path((0.5, 0.5), (0.5, 4.5))
check("grid path found", path is not None, True)
short = grid.shorten_by_line_of_sight(path, maze.segment_is_free)
check("shortened path free", maze.path_is_free(short), True)
check("shortened path ends", (short[0], short[-1]), ((0.5, 0.5), (0.5, 4.5)))
# (0.5, 0.5), (4.5, 0.5), then through the gap to (3.5, 3.5) and on to the target
check("shortened length", common.path_length(short), 4.0 + 2 * math.hypot(1.0, 3.0))
check("shortened below the grid length", common.path_length(short) < common.path_length(path), True)
check("no diagonal through the wall's end",
      g.shortest_path((3.5, 0.5), (3.5, 2.5)) is not None and
      maze.path_is_free(g.shortest_path((3.5, 0.5), (3.5, 2.5))), True)
closed = image(["...", "###", "..."])
check("no grid path through a closed wall", grid.Grid(closed.free).shortest_path((0.5, 0.5), (0.5, 2.5)),
      None)

with tempfile.NamedTemporaryFile("w+", suffix=".paths") as f:
    written = [(True, 0.25, [(0.1, 0.2), (1.0 / 3.0, 2.0)]), (False, 1.0, [])]
    common.write_paths(f.name, written)
    check("path file round trip", common.read_paths(f.name), written)


def wall_with_gap(size=200, wall=(95, 105), gap=(150, 170)):
    """A wall across the image with one gap (the columns gap[0] to gap[1]): a pair with its
    ends on either side has to go round through it."""
    img = np.full((size, size), FREE, dtype=np.uint8)
    img[wall[0]:wall[1], :gap[0]] = WALL
    img[wall[0]:wall[1], gap[1]:] = WALL
    return img


def check_time_limit(program, rounds=9):
    """The same queries with a 1 s limit, a 100 s limit and none. The seed is fixed and no
    limit is reached, so the planners do the same work and return the same paths; a limit
    that costs anything beyond a clock comparison (a watcher thread per query, say) shows
    as the difference of each query's time to its time without a limit."""
    limits = ["none", "1", "100"]
    planners = ["rrtconnect", "bitstar"]
    rng = np.random.default_rng(5)
    pairs = []
    for _ in range(48):
        start = (float(rng.uniform(3, 197)), float(rng.uniform(3, 90)))
        target = (float(rng.uniform(3, 197)), float(rng.uniform(110, 197)))
        pairs.append(("detour", start, target))
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        common.write_pgm(tmp / "wall.pgm", wall_with_gap())
        common.write_pairs(tmp / "wall.pairs", pairs)
        runs = {}  # (limit, planner) -> list of rounds of results
        for r in range(rounds):
            # interleaved, so that load on the machine falls on every limit alike
            for limit in limits:
                out = tmp / f"{limit}-{r}"
                out.mkdir()
                subprocess.run([program, str(tmp / "wall.pgm"), str(tmp / "wall.pairs"), str(out),
                                "--planners", ",".join(planners), "--time-limit", limit],
                               check=True, stdout=subprocess.DEVNULL, timeout=300)
                for planner in planners:
                    runs.setdefault((limit, planner), []).append(common.read_paths(out / f"{planner}.paths"))

    report = []
    for planner in planners:
        reference = runs[("none", planner)][0]
        check(f"{planner} solves every query without a limit", all(ok for ok, _, _ in reference), True)
        for limit in limits:
            for got in runs[(limit, planner)]:
                check(f"{planner} with the limit {limit}: the same paths as without",
                      [(ok, pts) for ok, _, pts in got] == [(ok, pts) for ok, _, pts in reference], True)

        def query_ms(limit):
            return [1e3 * statistics.median(run[i][1] for run in runs[(limit, planner)])
                    for i in range(len(pairs))]

        base = query_ms("none")
        base_median = statistics.median(base)
        # a watcher thread started per query cost 0.06 to 4 ms here, by how soon the thread got
        # to run; the noise of these medians on a shared machine reached 0.15 ms, so the check
        # catches the slow start, which inflated these queries up to 20 times, not the fast one
        allowed = 0.25 + 0.25 * base_median
        for limit in limits[1:]:
            added = statistics.median(t - b for t, b in zip(query_ms(limit), base))
            report.append(f"{planner} {limit} s: {added:+.3f} ms (of {base_median:.3f})")
            if added > allowed:
                failures.append(f"{planner}: the {limit} s limit adds {added:.3f} ms to the median query "
                                f"({base_median:.3f} ms without a limit; at most {allowed:.3f} ms allowed)")
    print(f"self-check: what the OMPL time limit adds to the median of {len(pairs)} queries "
          f"({rounds} rounds): " + ", ".join(report))


if len(sys.argv) > 1:
    check_time_limit(sys.argv[1])

if failures:
    print("self-check failed:\n  " + "\n  ".join(failures))
    sys.exit(1)
print(f"self-check: {len(segment_cases) + len(clearance_cases)} geometry cases and the grid "
      "reference agree with their known answers")
