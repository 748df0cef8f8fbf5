"""Oracles shared by the tests of the main job and the scan: what the control system reads from
a written script, and a dense check of every move as the motors drive it, on the instrument
itself."""
import subprocess
import sys

import movrane_py
import _movrane_py as m
from movrane_tools import plan
from movrane_tools.crystal import Crystal


def run_movrane(command, *args, cwd=None):
    """Runs `movrane COMMAND ARGS` in its own interpreter; the completed process, text output."""
    return subprocess.run([sys.executable, "-m", "movrane_tools", command, *map(str, args)],
                          capture_output=True, text=True, timeout=600, cwd=cwd)


def load_space(path):
    space = movrane_py.InstrumentSpace()
    ok, msg = m.InstrumentSpace_load(str(path), space)
    assert ok, msg
    return space


def nicos_vertices(text):
    """(a4, a2) of every path line, as the control system reads them; the line also drives the
    moving crystal's table to half the arm's angle."""
    out = []
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("maw(stt, "):
            parts = line[len("maw("):-1].split(", ")
            assert parts[0] == "stt" and (parts[2], parts[4]) in (("mtt", "mth"), ("att", "ath"))
            out.append((float(parts[1]), float(parts[3])))
            assert float(parts[5]) == out[-1][1] / 2
    return out


def assert_drivable(instrument_file, crystal_file, vertices, step=0.02, **update):
    """Oracle: every move, as simultaneous motors at the file's speeds drive it, sampled finely
    and checked against the instrument itself."""
    space = load_space(instrument_file)
    crystal = Crystal.from_file(crystal_file)
    crystal.update(**update)
    plan.set_fixed_crystal(space, crystal)
    checker = plan.Instrument(space, crystal)
    speeds = (checker.sample.GetAxisAngleOutSpeed(), checker.crystal.GetAxisAngleOutSpeed())
    for i, (a, b) in enumerate(zip(vertices, vertices[1:])):
        for p in motion_samples(a, b, speeds, step):
            assert checker.verdict(*p) is None, f"move {i + 1} {a} -> {b} hits at {p}"


def motion_samples(a, b, speeds, step):
    from movrane_tools import motion
    return motion.sample_polyline(motion.bent_line(a, b, speeds), step)
