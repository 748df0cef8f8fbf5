"""What `movrane plan` and `movrane scan` show: bars updated in place on a terminal, one line per
step elsewhere, and after planning the moves as a table with their totals and the outputs."""
import dataclasses
import os
import pty
import re
import subprocess
import sys

import pytest

import movrane_py
from movrane_tools import progress

from drive_check import run_movrane

needs_search = pytest.mark.skipif(not hasattr(movrane_py.PathsBuilder, "FindPath"),
                                  reason="the module has no path search")
needs_bars = pytest.mark.skipif(not progress.can_draw_bars(), reason="no bar library installed")

JOB = ["--start", 1, 0, 0, 0, "--target", 3, 0, 3, 40, "--min-wall-dist", 2]
STEPS = ("configuration space", "obstacle contours", "obstacle line segments", "Voronoi diagram")


def on_pseudo_terminal(args, cwd):
    """Runs `movrane ARGS` with its standard output on a pseudo-terminal; (status, output, errors)."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([sys.executable, "-m", "movrane_tools", *map(str, args)], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, cwd=cwd)
    os.close(slave)
    chunks = []
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal's other side has closed
            break
        if not data:
            break
        chunks.append(data)
    os.close(master)
    errors = proc.stderr.read().decode()
    proc.wait(timeout=600)
    # the terminal ends its lines with a carriage return and a newline
    return proc.returncode, b"".join(chunks).decode().replace("\r\n", "\n"), errors


QUERY = "paths to the scan points"
POINT_LINE = re.compile(r"^\[(\d+)/(\d+)\] point (\d+) of (\d+): ")
CONSOLE_LINE = re.compile(r"^\[\s*\d+%", re.M)


SCAN_POINTS = 8  # of examples/scan.txt


@dataclasses.dataclass
class Job:
    args: list
    steps: tuple            # each shown once
    code: int = 0
    moves: int = None       # that the scan plans at once, as its bar counts them at the end
    lines: tuple = ()       # the scan points with a line as their move is planned, off a terminal


def job(command, example, source_dir, tmp_path):
    """The example's plan or scan, as the command names it."""
    plan = ["plan", example["instrument"], "--crystal", example["crystal"], *JOB, "-o", "path.py"]
    scan = ["scan", example["instrument"], source_dir / "examples" / "scan.txt", "--crystal", example["crystal"],
            "--start", 1, 0, 0, 0, "--min-wall-dist", 2, "-o", "scan.py"]
    if command == "plan":
        return Job(plan, STEPS)
    if command == "plan without a path":
        # 5 deg from the walls close the passage to the target; the searches for a distance that opens it
        # report through the console handler too
        return Job(plan + ["--min-wall-dist", 5], STEPS, code=4)
    if command == "scan":
        return Job(scan, STEPS + (QUERY,), moves=SCAN_POINTS, lines=tuple(range(1, SCAN_POINTS + 1)))
    # the scattering triangle of (5, 0, 5) does not close: no move is planned to it; no path keeps 5 deg
    # from the walls to (3, 0, 3, 40), nor on from there, and those moves count as the others do
    (tmp_path / "points.txt").write_text("1 0 1 0\n5 0 5 0\n3 0 3 40\n1 0 1 2\n")
    scan[2] = tmp_path / "points.txt"
    return Job(scan + ["--min-wall-dist", 5, "--skip-unreachable"], STEPS + (QUERY,), moves=3, lines=(1,))


@needs_search
@needs_bars
@pytest.mark.parametrize("command", ["plan", "scan", "scan skipping points"])
def test_bars_update_in_place_on_a_terminal(example, source_dir, tmp_path, command):
    work = job(command, example, source_dir, tmp_path)
    steps = work.steps
    code, out, err = on_pseudo_terminal(work.args, tmp_path)
    assert code == work.code, err
    assert not CONSOLE_LINE.search(out), out  # no console lines
    lines = out.split("\n")
    for step in steps:
        bar = [line for line in lines if step in line]
        assert len(bar) == 1, (step, bar)
        # the bar redrawn over itself: carriage returns within its one line, ending full
        drawn = [part for part in bar[0].split("\r") if part.strip()]
        assert len(drawn) >= 2 and "100%" in drawn[-1], bar
    assert "\r" not in "\n".join(line for line in lines if not any(step in line for step in steps))
    # the bar of the queries counts the scan's moves, in place of a line per point
    assert work.moves is None or (f"{work.moves}/{work.moves}" in out and not any(map(POINT_LINE.match, lines)))
    assert f"the {'path' if command == 'plan' else 'route'} keeps" in out
    assert out.rstrip().split("\n")[-1].startswith("timings (s): ")


def off_a_terminal(args, cwd):
    """Runs `movrane ARGS` with its output into pipes; (status, output as written, errors)."""
    result = subprocess.run([sys.executable, "-m", "movrane_tools", *map(str, args)], capture_output=True,
                            timeout=600, cwd=cwd)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


@needs_search
@pytest.mark.parametrize("command", ["plan", "plan without a path", "scan", "scan skipping points"])
def test_one_line_per_step_off_a_terminal(example, source_dir, tmp_path, command):
    work = job(command, example, source_dir, tmp_path)
    code, out, err = off_a_terminal(work.args, tmp_path)
    assert code == work.code, err
    assert "\r" not in out and not CONSOLE_LINE.search(out), out
    lines = out.split("\n")
    for step in STEPS:
        said = [line for line in lines if step in line]
        assert len(said) == 1 and re.fullmatch(rf"{step}( in \d+ threads)?: done in \d+\.\d\d s", said[0]), said
    # one line per point as its move is planned, each point once, counted among all the moves in the
    # order they end (a failed one counts without a line: it is said once the moves before it are known)
    points = [POINT_LINE.match(line).groups() for line in lines if POINT_LINE.match(line)]
    counted = [int(p[0]) for p in points]
    assert counted == sorted(set(counted)) and all(1 <= c <= (work.moves or 0) for c in counted), counted
    assert sorted(int(p[2]) for p in points) == list(work.lines)
    assert all(int(p[1]) == work.moves for p in points)


@needs_search
def test_the_moves_table_adds_up(example, tmp_path):
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], *JOB, "-o", "path.py",
                         cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    head = next(i for i, line in enumerate(lines) if line.startswith("the moves ("))
    assert lines[head + 1].split() == ["move", "a4", "a2", "length", "time", "(s)"]
    rows, i = [], head + 3
    while not lines[i].lstrip().startswith("sum"):
        rows.append(lines[i])
        i += 1
    moves = int(re.search(r"^(\d+) moves, about (\d+) s of driving", result.stdout, re.M).group(1))
    drive = int(re.search(r"^\d+ moves, about (\d+) s of driving", result.stdout, re.M).group(1))
    path_rows = [r.split() for r in rows if "sth turns" not in r]
    assert len(path_rows) == moves and [int(r[0]) for r in path_rows] == list(range(1, moves + 1))
    # the target given as (h, k, l, E): the sample table turns there, after the last move
    assert "sth turns to a3 = 174.758" in rows[-1]
    total = lines[i].split()
    assert float(total[1]) == pytest.approx(sum(float(r[3]) for r in path_rows), abs=1e-3 * moves)
    assert float(total[2]) == pytest.approx(sum(float(r.split()[-1]) for r in rows), abs=0.05 * len(rows))
    assert round(float(total[2])) == drive
    # the last move ends at the target, as the path file has it
    assert (float(path_rows[-1][1]), float(path_rows[-1][2])) == pytest.approx((-102.421, 23.189), abs=1e-3)
    assert f"  NICOS script: {tmp_path / 'path.py'}" in lines and f"  picture: {tmp_path / 'path.png'}" in lines


class FakeBar:
    def __init__(self, name):
        self.name, self.n, self.shown, self.closed = name, 0, [], False

    def refresh(self):
        self.shown.append(self.n)

    def close(self):
        self.closed = True


def test_bars_of_the_console_lines():
    made, written = [], []
    bars = progress.Bars(lambda name: made.append(FakeBar(name)) or made[-1], written.append)
    for line in ["[100% -- START] Workflow starting.", "[  0%] Calculating configuration space in 4 threads...",
                 "[  0%] Calculating configuration space in 4 threads...",
                 "[ 50%] Calculating configuration space in 4 threads...",
                 "[100%] Calculating configuration space in 4 threads...", "not a progress line",
                 "[  0%] Calculating Voronoi diagram...", "[ 33%] Calculating Voronoi diagram...",
                 "[100% -- FAIL] Workflow has finished."]:
        bars.feed(line + "\n")
    assert [(b.name, b.shown, b.closed) for b in made] == [
        ("configuration space in 4 threads", [0, 0, 50, 100], True), ("Voronoi diagram", [0, 33], True)]
    assert written == ["not a progress line", "Workflow has finished."]


class Clock:
    """Seconds as the test sets them."""

    def __init__(self):
        self.now = 0.0

    def __call__(self):
        return self.now


CS = "Calculating configuration space in 4 threads..."
VORONOI = "Calculating Voronoi diagram..."


# each line comes a second after the one before it, the first at 0 s; the pipe closes a second after the last
@pytest.mark.parametrize("fed, written", [
    # each step said once, when it ends, with its time from its first line; START and SUCCESS add nothing
    (["[100% -- START] Workflow starting.", f"[  0%] {CS}", f"[  0%] {CS}", f"[ 50%] {CS}", f"[100%] {CS}",
      f"[  0%] {VORONOI}", f"[100%] {VORONOI}", "[100% -- SUCCESS] Workflow has finished."],
     ["configuration space in 4 threads: done in 3.00 s", "Voronoi diagram: done in 1.00 s"]),
    # 99 % has not ended the step; 100 % has, before the pipe closes
    ([f"[  0%] {CS}", f"[ 99%] {CS}"], ["configuration space in 4 threads: stopped in 2.00 s"]),
    ([f"[  0%] {CS}", f"[100%] {CS}"], ["configuration space in 4 threads: done in 1.00 s"]),
    # a step that fails says so once; the workflow's failure after it adds nothing
    ([f"[  0%] {VORONOI}", f"[100% -- FAIL] {VORONOI}", "[100% -- FAIL] Workflow has finished."],
     ["Voronoi diagram: failed in 1.00 s"]),
    ([f"[  0%] {CS}", "[  0% -- FAIL] Cannot calculate the configuration space: no worker thread could be started."],
     ["configuration space in 4 threads: failed in 1.00 s: Cannot calculate the configuration space: no worker "
      "thread could be started."]),
    # a failure outside any step is said as it is
    (["[  0% -- FAIL] Cannot calculate the configuration space: invalid angular step or range.",
      "[100% -- FAIL] Workflow has finished."],
     ["Cannot calculate the configuration space: invalid angular step or range."]),
    # other lines pass through, between the steps' lines
    (["a line of the job", f"[  0%] {VORONOI}", "", f"[100%] {VORONOI}", "another"],
     ["a line of the job", "Voronoi diagram: done in 2.00 s", "another"]),
])
def test_one_line_per_step_of_the_console_lines(fed, written):
    lines, clock = [], Clock()
    steps = progress.StepLines(lines.append, clock)
    for second, line in enumerate(fed):
        clock.now = float(second)
        steps.feed(line + "\n")
    clock.now = float(len(fed))
    steps.close()
    assert lines == written


class CountedBar:
    def __init__(self):
        self.n = 0

    def update(self, n):
        self.n += n


# off a terminal no bar: the points' lines, the failed ones (None) without; on it the bar counts them all
@pytest.mark.parametrize("new_bar, ticks, said, counted", [
    (None, ["[1/2] point 1", None, "[2/2] point 2"], ["[1/2] point 1", "[2/2] point 2"], None),
    (CountedBar, ["[1/2] point 1", None, "[2/2] point 2"], [], 3),
])
def test_a_counted_step_ticks_its_bar_or_says_its_lines(new_bar, ticks, said, counted):
    lines, bar = [], new_bar() if new_bar else None
    count = progress.Count(bar, lines.append)
    for line in ticks:
        count.tick(line)
    assert lines == said and (bar is None or bar.n == counted)


# ----------------------------------------------------------------------------
# the picture's view and its labels
# ----------------------------------------------------------------------------

def limits_image(width, height, inside):
    """A mode-L image outside the angular limits (240) but for the free box inside = (l, t, r, b)."""
    from PIL import Image

    image = Image.new("L", (width, height), 240)
    if inside:
        image.paste(0, inside)
    return image


@pytest.mark.parametrize("size, inside, view, box", [
    ((200, 100), (50, 20, 150, 80), "limits", (47, 18, 153, 82)),   # a margin of 3 % of each side
    ((200, 100), (0, 0, 120, 100), "limits", (0, 0, 124, 100)),     # at the mesh's edge: no margin past it
    ((200, 100), (50, 20, 150, 80), "full", (0, 0, 200, 100)),
    ((200, 100), None, "limits", (0, 0, 200, 100)),                 # nothing within the limits: all of it
    ((200, 100), (0, 0, 200, 100), "limits", (0, 0, 200, 100)),
    ((200, 100), (99, 49, 100, 50), "limits", (98, 48, 101, 51)),   # one pixel: still a pixel of margin
])
def test_the_view_holds_the_angular_limits(size, inside, view, box):
    from movrane_tools import picture

    assert picture.view_box(limits_image(*size, inside), view) == box


def test_the_view_counts_colliding_pixels_as_within_the_limits():
    from movrane_tools import picture

    image = limits_image(200, 100, (50, 20, 150, 80))
    image.putpixel((10, 90), 255)
    assert picture.view_box(image) == (6, 18, 154, 93)  # margins: 3 % of 140 and of 71, rounded
    assert picture.kinds_shown(image.crop((50, 20, 150, 80))) == (False, False)
    assert picture.kinds_shown(image) == (True, True)


@pytest.mark.parametrize("anchors", [
    [(500, 500)] * 6,                                        # one place, six labels
    [(500 + 3 * i, 500) for i in range(12)],                 # a row of points closer than a label is wide
    [(500 + 10 * (i % 4), 500 + 10 * (i // 4)) for i in range(12)],
    [(12, 12), (14, 14), (988, 988)],                        # in the corners of the room
])
def test_labels_of_close_points_do_not_overlap(anchors):
    from movrane_tools import picture

    sizes = [(24 + 6 * (i % 3), 14) for i in range(len(anchors))]
    markers = [(x - 7, y - 7, x + 7, y + 7) for x, y in anchors]
    room = (0, 0, 1000, 1000)
    boxes = picture.place_labels(anchors, sizes, markers, room, 8)
    assert all(box is not None for box in boxes)
    for i, box in enumerate(boxes):
        assert (box[2] - box[0], box[3] - box[1]) == sizes[i]
        assert room[0] <= box[0] and box[2] <= room[2] and room[1] <= box[1] and box[3] <= room[3]
        assert not any(picture.overlaps(box, m) for m in markers)
        assert not any(picture.overlaps(box, other) for other in boxes[i + 1:])


def test_a_label_without_room_is_left_out():
    from movrane_tools import picture

    anchors = [(50, 50)] * 3
    boxes = picture.place_labels(anchors, [(30, 10)] * 3, [], (0, 0, 100, 100), 40, rings=1)
    assert boxes[0] is not None and boxes[1] is not None and boxes[2] is None  # the ring holds two there


@needs_search
@pytest.mark.parametrize("view, grey", [("limits", (0, 0.15)), ("full", (0.4, 1))])
def test_the_picture_shows_the_limits_by_default(example, tmp_path, view, grey):
    import numpy as np
    from PIL import Image

    from movrane_tools import picture

    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], *JOB, "-o", "path.py",
                         "--picture-view", view, "-q", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rgb = np.asarray(Image.open(tmp_path / "path.png").convert("RGB")).astype(int)
    dark = rgb.max(axis=2) < 40
    cols, rows = np.flatnonzero(dark.mean(axis=0) > 0.6), np.flatnonzero(dark.mean(axis=1) > 0.6)
    raster = rgb[rows[0] + 1:rows[-1], cols[0] + 1:cols[-1]]
    share = (np.abs(raster - np.array(picture.rgb(picture.LIMIT))).max(axis=2) == 0).mean()
    assert grey[0] <= share <= grey[1], share
