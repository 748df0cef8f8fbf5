"""The sample crystal and the spectrometer's crystals: a JSON description, the calculator built
from it, and the instrument angles of a scattering condition with the reasons it may fail."""
import dataclasses
import json
import math

import movrane_py

# Far beyond any neutron a crystal reflects, and small enough that k squared plus any energy
# transfer stays a finite number.
MAX_WAVE_NUMBER = 1000.0
# Q may leave the scattering plane by this much (1/A) before a point counts as outside it:
# the instrument only turns within the plane.
PLANE_TOLERANCE = 1e-4


class Unreachable(Exception):
    """A scattering condition or position the instrument cannot take."""


@dataclasses.dataclass
class Crystal:
    lattice: tuple = (5.0, 5.0, 5.0)          # a, b, c in A
    angles: tuple = (90.0, 90.0, 90.0)        # alpha, beta, gamma in degrees
    plane: tuple = (1, 0, 0, 0, 1, 0)         # two vectors spanning the scattering plane (r.l.u.)
    dmono: float = 3.355                      # d-spacings in A
    dana: float = 3.355
    senses: tuple = (1, -1, 1)                # monochromator, sample, analyser
    kfix: float = 1.4                         # fixed wave number in 1/A
    kf_fixed: bool = True

    KEYS = ("lattice", "angles", "plane", "dmono", "dana", "senses", "kf", "ki")

    @classmethod
    def from_file(cls, path):
        with open(path, encoding="utf-8") as f:
            try:
                data = json.load(f)
            except RecursionError:
                raise ValueError(f"{path}: nested too deeply") from None
        if not isinstance(data, dict):
            raise ValueError(f"{path}: expected a JSON object")
        unknown = sorted(set(data) - set(cls.KEYS))
        if unknown:
            raise ValueError(f"{path}: unknown keys {', '.join(unknown)}")
        crystal = cls()
        crystal.update(**data)
        return crystal

    def update(self, lattice=None, angles=None, plane=None, dmono=None, dana=None, senses=None, kf=None, ki=None):
        """Replaces the given fields; kf and ki each fix their wave number."""
        if lattice is not None:
            self.lattice = _numbers(lattice, 3, "lattice")
        if angles is not None:
            self.angles = _numbers(angles, 3, "angles")
        if plane is not None:
            self.plane = _numbers(plane, 6, "plane")
        if dmono is not None:
            self.dmono = _positive(dmono, "dmono")
        if dana is not None:
            self.dana = _positive(dana, "dana")
        if senses is not None:
            self.senses = parse_senses(senses)
        if kf is not None and ki is not None:
            raise ValueError("give either kf or ki, not both")
        if kf is not None:
            self.kfix, self.kf_fixed = _wave_number(kf, "kf"), True
        if ki is not None:
            self.kfix, self.kf_fixed = _wave_number(ki, "ki"), False

    def calculator(self):
        calc = movrane_py.TasCalculator()
        calc.SetSampleLatticeConstants(*self.lattice)
        calc.SetSampleLatticeAngles(*self.angles, True)
        calc.UpdateB()
        calc.SetSampleScatteringPlane(*self.plane)
        calc.UpdateUB()
        calc.SetMonochromatorD(self.dmono)
        calc.SetAnalyserD(self.dana)
        calc.SetScatteringSenses(*(s > 0 for s in self.senses))
        calc.SetKfix(float(self.kfix), self.kf_fixed)
        return calc

    @property
    def moving_crystal(self):
        """The crystal whose angle changes with the energy transfer."""
        return "monochromator" if self.kf_fixed else "analyser"

    def fixed_crystal_angle(self):
        """Scattering angle (radians, signed by its sense) of the crystal that stays put, as the
        calculator reflects the fixed wave number."""
        a = self.calculator().GetAngles(0, 0, 0, self.kfix, self.kfix)
        if not (a.ana_ok if self.kf_fixed else a.mono_ok):
            name, d = ("analyser", self.dana) if self.kf_fixed else ("monochromator", self.dmono)
            raise Unreachable(f"the {name} cannot reflect k = {self.kfix:g} 1/A with d = {d:g} A")
        return 2 * (a.anaXtalAngle if self.kf_fixed else a.monoXtalAngle)

    def angles_of(self, calc, h, k, l, E):
        """Instrument angles (a4, a2) in radians, signed by the senses, for (h, k, l, E); a2 is
        the moving crystal's scattering angle."""
        what = f"(h, k, l, E) = ({h:g}, {k:g}, {l:g}, {E:g} meV)"
        ki, kf = calc.GetWaveNumbers(E)
        varying = ki if self.kf_fixed else kf
        if not varying > 0:  # NaN where the energy transfer leaves it no real value
            names = ("ki", "kf") if self.kf_fixed else ("kf", "ki")
            raise Unreachable(f"{what}: no real {names[0]} for this energy transfer with {names[1]} = {self.kfix:g} 1/A")
        a = calc.GetAngles(h, k, l, E)
        crystal_ok = a.mono_ok if self.kf_fixed else a.ana_ok
        if not crystal_ok:
            raise Unreachable(f"{what}: the {self.moving_crystal} cannot reflect k = {varying:.4g} 1/A")
        if not a.sample_ok:
            raise Unreachable(f"{what}: the scattering triangle does not close (|Q| too large for ki and kf)")
        if abs(a.distance) > PLANE_TOLERANCE:
            raise Unreachable(f"{what}: Q lies {abs(a.distance):.4g} 1/A off the scattering plane (tolerance "
                              f"{PLANE_TOLERANCE:g} 1/A)")
        a2 = 2 * (a.monoXtalAngle if self.kf_fixed else a.anaXtalAngle)
        values = (a.sampleScatteringAngle, a2)
        if not all(math.isfinite(v) for v in values):
            raise Unreachable(f"{what}: no finite instrument angles")
        return values


def sample_table_angle(calc, h, k, l, E):
    """The sample table's angle a3 (radians) for (h, k, l, E), as the calculator gives it; call
    it for conditions that Crystal.angles_of accepts."""
    return calc.GetAngles(h, k, l, E).sampleXtalAngle


def parse_senses(senses):
    """Senses as three numbers (+1 or -1) or a text such as "+-+"."""
    if isinstance(senses, str):
        if len(senses) != 3 or set(senses) - {"+", "-"}:
            raise ValueError(f"senses must be three signs such as +-+, got {senses!r}")
        return tuple(1 if c == "+" else -1 for c in senses)
    values = _numbers(senses, 3, "senses")
    if any(v not in (1, -1) for v in values):
        raise ValueError(f"senses must each be +1 or -1, got {list(senses)}")
    return tuple(int(v) for v in values)


def _numbers(values, count, name):
    try:
        result = tuple(float(v) for v in values)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be {count} numbers") from None
    if len(result) != count or not all(math.isfinite(v) for v in result):
        raise ValueError(f"{name} must be {count} finite numbers")
    return result


def _wave_number(value, name):
    value = _positive(value, name)
    if value > MAX_WAVE_NUMBER:
        raise ValueError(f"{name} must be at most {MAX_WAVE_NUMBER:g} 1/A, got {value:g}")
    return value


def _positive(value, name):
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number") from None
    if not (value > 0 and math.isfinite(value)):
        raise ValueError(f"{name} must be positive")
    return value
