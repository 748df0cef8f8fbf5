"""Oracles shared by the tests of the main job and the scan: what the control system reads from
a written script, and a dense check of every move as the motors drive it, on the instrument
itself."""
import math
import subprocess
import sys

import movrane_py
import _movrane_py as m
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


class Placed:
    """Oracle: a copy of an instrument space placed by the test's own hand, setter by setter, as
    the mesh has the instrument: the crystal that stays put at its Bragg angle for the fixed wave
    number, the sample and the moving crystal at (a4, a2), each table at half its arm's angle.
    Instrument angles in degrees."""

    def __init__(self, space, crystal):
        self.space = movrane_py.InstrumentSpace(space)
        instr = self.space.GetInstrument()
        mono, ana = instr.GetMonochromator(), instr.GetAnalyser()
        self.sample = instr.GetSample()
        self.crystal, fixed = (mono, ana) if crystal.kf_fixed else (ana, mono)
        sense, d = (crystal.senses[2], crystal.dana) if crystal.kf_fixed else (crystal.senses[0], crystal.dmono)
        angle = sense * 2 * math.asin(math.pi / (crystal.kfix * d))
        fixed.SetAxisAngleOut(angle)
        fixed.SetAxisAngleInternal(angle / 2)

    @property
    def speeds(self):
        """deg/s of a4 and of the moving crystal's arm."""
        return self.sample.GetAxisAngleOutSpeed(), self.crystal.GetAxisAngleOutSpeed()

    def set(self, a4, a2):
        a4, a2 = math.radians(a4), math.radians(a2)
        self.sample.SetAxisAngleOut(a4)
        self.sample.SetAxisAngleInternal(a4 / 2)
        self.crystal.SetAxisAngleOut(a2)
        self.crystal.SetAxisAngleInternal(a2 / 2)

    def pixel(self, a4, a2):
        """The position's verdict as the image writes it: 240 outside the angular limits, else 255
        colliding or 0 free."""
        self.set(a4, a2)
        if not self.space.CheckAngularLimits():
            return 240
        return 255 if self.space.CheckCollision2D() else 0

    def blocked(self, a4, a2):
        """Whether the position is outside the angular limits or collides."""
        self.set(a4, a2)
        return not self.space.CheckAngularLimits() or self.space.CheckCollision2D()


def assert_drivable(instrument_file, crystal_file, vertices, step=0.02, **update):
    """Oracle: every move, as simultaneous motors at the file's speeds drive it, sampled finely
    and checked against the instrument itself."""
    crystal = Crystal.from_file(crystal_file)
    crystal.update(**update)
    checker = Placed(load_space(instrument_file), crystal)
    for i, (a, b) in enumerate(zip(vertices, vertices[1:])):
        for p in motion_samples(a, b, checker.speeds, step):
            assert not checker.blocked(*p), f"move {i + 1} {a} -> {b} hits at {p}"


def motion_samples(a, b, speeds, step):
    from movrane_tools import motion
    return motion.sample_polyline(motion.bent_line(a, b, speeds), step)
