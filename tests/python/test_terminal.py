"""What `movrane plan` shows: bars updated in place on a terminal, the console handler's plain
lines elsewhere, and after planning the moves as a table with their totals and the outputs."""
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


@needs_search
@needs_bars
def test_bars_update_in_place_on_a_terminal(example, tmp_path):
    code, out, err = on_pseudo_terminal(["plan", example["instrument"], "--crystal", example["crystal"], *JOB,
                                         "-o", "path.py"], tmp_path)
    assert code == 0, err
    assert not re.search(r"^\[\s*\d+%", out, re.M), out  # no console lines
    lines = out.split("\n")
    for step in STEPS:
        bar = [line for line in lines if step in line]
        assert len(bar) == 1, (step, bar)
        # the bar redrawn over itself: carriage returns within its one line, ending full
        drawn = [part for part in bar[0].split("\r") if part.strip()]
        assert len(drawn) >= 2 and "100%" in drawn[-1], bar
    assert "\r" not in "\n".join(line for line in lines if not any(step in line for step in STEPS))
    assert "the path keeps" in out and out.rstrip().split("\n")[-1].startswith("timings (s): ")


@needs_search
def test_plain_lines_off_a_terminal(example, tmp_path):
    result = run_movrane("plan", example["instrument"], "--crystal", example["crystal"], *JOB, "-o", "path.py",
                         cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    out = result.stdout
    assert "\r" not in out
    for step in STEPS:
        assert re.search(rf"^\[  0%\] Calculating {step}", out, re.M), step
        assert re.search(rf"^\[100%\] Calculating {step}", out, re.M), step
    assert "[100% -- SUCCESS] Workflow has finished." in out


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
