"""What the control system gets: a NICOS script that drives the planned moves and nothing else,
and a raw table of the same moves, each with a header that says what it is.

The NICOS script
- checks before anything moves, and stops with a message otherwise: the fixed crystal's wave
  number device reads the planned value (the script never drives it: the plan holds only with
  that crystal where it stands), every motor stands at the path's first vertex, the triple-axis
  device reads the start when it was given as (h, k, l, E), and every position that a device is
  sent to is allowed (`isAllowed`);
- zeroes the backlash of the driven motors (a motor with backlash passes its target and comes
  back, past the checked vertex) and turns the air on with `maw`, in try/finally, so that both
  are restored also when the script stops midway;
- drives each path vertex with `maw(stt, a4, mtt, a2, mth, a2 / 2)`: the moving crystal's
  table goes with its arm at half its angle, where the collision model places it, all three
  started together at their own speeds, which the move check follows; the sample table stands
  still on the way;
- at a point of the plan's (the scan's points, a target given as (h, k, l, E)) turns the sample
  table to the point's a3 at the point's a4 and a2, a move the planner checked as well, and
  reads the triple-axis device, which must give the point before anything is counted there.

The motors are named by their roles (stt, sth, mtt, mth, att, ath, the wave-number devices kf
and ki, the triple-axis device tas and the air switches); Devices maps them to a setup's names."""
import dataclasses
import datetime
import json
import keyword
import os
import textwrap

import _movrane_py

from movrane_tools import motion

# The roles of the devices that a script names, and what each is.
ROLES = {
    "stt": "sample scattering angle (a4)",
    "sth": "sample table (a3)",
    "mtt": "monochromator scattering angle",
    "mth": "monochromator table",
    "att": "analyser scattering angle",
    "ath": "analyser table",
    "kf": "final wave number, read when kf is fixed",
    "ki": "initial wave number, read when ki is fixed",
    "tas": "triple-axis device, read as (h, k, l, E) at the points",
    "air_sample": "air of the sample table",
    "air_mono": "air of the monochromator arm (kf fixed)",
    "air_ana": "air of the analyser arm (ki fixed)",
}

# How well the instrument must agree with the plan before the script moves anything, and at a
# point before anything is counted there.
ANGLE_TOLERANCE = 0.05   # deg, each motor at the path's first vertex
K_TOLERANCE = 1e-3       # 1/A, the fixed wave number
HKL_TOLERANCE = 0.01     # r.l.u., the triple-axis device at the start and at a point
E_TOLERANCE = 0.1        # meV

PREFIX = "_movrane_"     # of the script's own names, apart from the user's


class DeviceError(ValueError):
    """A device mapping that a script cannot use."""


@dataclasses.dataclass(frozen=True)
class Devices:
    """The setup's device name of every role; the defaults are the roles' own names."""
    names: tuple = tuple((role, role) for role in ROLES)

    def __getitem__(self, role):
        return dict(self.names)[role]

    @classmethod
    def parse(cls, entries):
        """Devices from --devices arguments: each either ROLE=NAME pairs separated by commas or
        the name of a JSON file holding an object {"ROLE": "NAME", ...}; later ones win."""
        names = dict(cls().names)
        for entry in entries or ():
            names.update(cls._entry(entry))
        seen = {}
        for role, name in names.items():
            if not name.isidentifier() or keyword.iskeyword(name) or name.startswith(PREFIX):
                raise DeviceError(f"device name {name!r} of {role} is not a name that a script can use")
            if name in seen:
                raise DeviceError(f"{seen[name]} and {role} are both named {name!r}")
            seen[name] = role
        return cls(tuple(names.items()))

    @staticmethod
    def _entry(entry):
        if "=" not in entry:
            try:
                with open(entry, encoding="utf-8") as f:
                    data = json.load(f)
            except OSError as err:
                raise DeviceError(f"cannot read device file {entry}: {err.strerror}") from None
            except ValueError as err:
                raise DeviceError(f"device file {entry}: {err}") from None
            if not isinstance(data, dict) or not all(isinstance(v, str) for v in data.values()):
                raise DeviceError(f"device file {entry}: expected an object of role names and device names")
            pairs = list(data.items())
        else:
            pairs = []
            for item in entry.split(","):
                role, sep, name = (part.strip() for part in item.partition("="))
                if not sep:
                    raise DeviceError(f"expected ROLE=NAME, got {item.strip()!r}")
                pairs.append((role, name))
        for role, _ in pairs:
            if role not in ROLES:
                raise DeviceError(f"unknown device role {role!r} (roles: {', '.join(ROLES)})")
        return pairs


@dataclasses.dataclass(frozen=True)
class Point:
    """A scattering condition that a leg ends at: after the path the sample table turns to a3
    and the triple-axis device must read hkle."""
    label: str          # "point 3 of 20", "the target"
    hkle: tuple         # (h, k, l, E): r.l.u. and meV
    a3: float           # the sample table there, degrees


@dataclasses.dataclass
class Leg:
    """The moves to one place: vertices are instrument angles (a4, a2) in degrees, the first
    where the leg starts; the point, if any, is reached at the last vertex; notes are comment
    lines written after the leg (points left out)."""
    vertices: list
    point: Point = None
    marker: str = None
    notes: list = dataclasses.field(default_factory=list)


@dataclasses.dataclass
class Drive:
    """Everything a script drives, in instrument degrees, and what it expects to find."""
    kf_fixed: bool
    kfix: float                 # 1/A
    fixed: float                # the fixed crystal's scattering angle; its table stands at half
    a3: float                   # the sample table at the start
    legs: list
    speeds: tuple               # deg/s of stt, the moving arm, its table and the sample table
    start_hkle: tuple = None    # the start as (h, k, l, E), read before anything moves

    @property
    def start(self):
        return tuple(self.legs[0].vertices[0])

    @property
    def turns_table(self):
        return any(leg.point for leg in self.legs)

    def moves(self):
        """Every move as (from, to) of (a4, a2, crystal table, sample table), in driving order:
        the path's moves with the crystal table at half the arm's angle and the sample table held,
        and the sample table's turns at the points."""
        a3, previous = self.a3, None
        for i, leg in enumerate(self.legs):
            for a4, a2 in leg.vertices[0 if i == 0 else 1:]:
                pose = (a4, a2, a2 / 2, a3)
                if previous is not None:
                    yield previous, pose
                previous = pose
            if leg.point:
                pose = previous[:3] + (leg.point.a3,)
                yield previous, pose
                previous, a3 = pose, leg.point.a3

    def drive_time(self):
        """Seconds of driving at the speeds, from the path's first vertex."""
        return sum(motion.drive_time(a, b, self.speeds) for a, b in self.moves())

    def count_moves(self):
        return sum(len(leg.vertices) - 1 for leg in self.legs)


def number(x):
    """A number as the script writes it: the shortest text that reads back as the very value
    that was checked."""
    x = float(x)
    return "0" if x == 0 else repr(x).removesuffix(".0")


def header_lines(command, instrument, what, written=None):
    """The common head of every file: what it is, of which instrument, by which program, when."""
    written = written or datetime.datetime.now().astimezone()
    return ([f"{command}: {what}",
             f"instrument file: {os.fspath(instrument)}",
             f"written by {_movrane_py.MOVRANE_TITLE} {_movrane_py.MOVRANE_VERSION} ({command}) on "
             f"{written.isoformat(timespec='seconds')}"])


def _roles(drive):
    arm, table = ("mtt", "mth") if drive.kf_fixed else ("att", "ath")
    fixed_arm, fixed_table = ("att", "ath") if drive.kf_fixed else ("mtt", "mth")
    air = "air_mono" if drive.kf_fixed else "air_ana"
    return arm, table, fixed_arm, fixed_table, air


def _unique(values):
    out = []
    for v in values:
        if v not in out:
            out.append(v)
    return out


def nicos_script(drive, devices, header, at_point=None):
    """The text of the NICOS script for the drive. header: the lines that head it (without the
    comment signs); at_point: one line of script run at every point once it is reached."""
    d = devices
    arm, table, fixed_arm, fixed_table, air = _roles(drive)
    motors = ["stt", arm, table] + (["sth"] if drive.turns_table else [])
    wave = "kf" if drive.kf_fixed else "ki"
    poses = [drive.legs[0].vertices[0]] + [v for leg in drive.legs for v in leg.vertices[1:]]
    a4s, a2s = [p[0] for p in poses], [p[1] for p in poses]
    positions = {"stt": a4s, arm: a2s, table: [a2 / 2 for a2 in a2s],
                 "sth": [leg.point.a3 for leg in drive.legs if leg.point]}
    start = drive.start
    names = ", ".join(d[m] for m in motors)

    crystal = "monochromator" if drive.kf_fixed else "analyser"
    where = "at the target" if [leg.point.label for leg in drive.legs if leg.point] == ["the target"] else \
        "at each point"
    out = [f"# {line}" for line in header]
    out += _wrapped([
        f"Every path line drives {d['stt']}, {d[arm]} and the {crystal} table {d[table]} to half of {d[arm]}, "
        f"where the collision check places that table, the three started together, each at its own speed, as "
        f"the check followed them. The sample table {d['sth']} stands still on the way"
        + (f"; {where} it turns to a3 at the point's a4 and a2 (checked as well), and then {d['tas']} must read "
           "the point's (h, k, l, E), or the script stops there." if drive.turns_table else "."),
        f"Before anything moves, the script stops with a message unless {d[wave]} reads {number(drive.kfix)} 1/A "
        f"(within {K_TOLERANCE:g}; the script does not drive it), every motor stands where the path starts "
        f"(within {ANGLE_TOLERANCE:g} deg), "
        + (f"{d['tas']} reads the start (within {HKL_TOLERANCE:g} r.l.u. and {E_TOLERANCE:g} meV), "
           if drive.start_hkle else "")
        + "and every position a device is sent to is allowed (isAllowed).",
        f"The backlash of {names} is zeroed and the air turned on for the moves; both are restored at the end, "
        "also when the script stops midway.",
    ])
    out += [
        "",
        "",
        f"def {PREFIX}refuse(why):",
        f"    raise RuntimeError('movrane: not started, nothing moved: ' + why)",
        "",
        "",
        f"def {PREFIX}stop(why):",
        f"    raise RuntimeError('movrane: stopped: ' + why)",
        "",
        "",
        f"def {PREFIX}reads(dev, name, want, tolerance, unit):",
        "    value = dev.read(0)",
        "    if not abs(value - want) <= tolerance:",
        f"        {PREFIX}refuse('%s reads %s %s, the plan has %s %s' % (name, value, unit, want, unit))",
        "",
        "",
        f"def {PREFIX}allowed(dev, name, positions):",
        "    for pos in positions:",
        "        ok, why = dev.isAllowed(pos)",
        "        if not ok:",
        f"            {PREFIX}refuse('%s may not go to %s: %s' % (name, pos, why))",
        "",
    ]
    if drive.turns_table or drive.start_hkle:
        out += [
            "",
            f"def {PREFIX}at(what, hkle, stop):",
            f"    value = tuple({d['tas']}.read(0))[:4]",
            f"    tolerances = ({HKL_TOLERANCE:g}, {HKL_TOLERANCE:g}, {HKL_TOLERANCE:g}, {E_TOLERANCE:g})",
            "    if not all(abs(v - w) <= t for v, w, t in zip(value, hkle, tolerances)):",
            f"        stop('%s: {d['tas']} reads %s, the plan has (h, k, l, E) = %s' % (what, value, hkle))",
            "",
        ]
    out += ["", "# before anything moves",
            f"{PREFIX}reads({d[wave]}, {d[wave]!r}, {number(drive.kfix)}, {K_TOLERANCE:g}, '1/A')"]
    fixed = round(drive.fixed, 4)
    stand = [(fixed_arm, fixed), (fixed_table, fixed / 2), ("stt", start[0]), (arm, start[1]),
             (table, start[1] / 2), ("sth", drive.a3)]
    out += [f"{PREFIX}reads({d[role]}, {d[role]!r}, {number(value)}, {ANGLE_TOLERANCE:g}, 'deg')"
            for role, value in stand]
    if drive.start_hkle:
        out.append(f"{PREFIX}at('the start', {_hkle(drive.start_hkle)}, {PREFIX}refuse)")
    for role in motors:
        values = ", ".join(number(v) for v in _unique(positions[role]))
        out.append(f"{PREFIX}allowed({d[role]}, {d[role]!r}, [{values}])")

    airs = [d["air_sample"], d[air]]
    out += [
        "",
        f"{PREFIX}backlash = []",
        f"{PREFIX}air = []",
        "try:",
        "    # no backlash: a motor with backlash passes its target and comes back, past the vertex",
        f"    for {PREFIX}dev in ({names}):",
        f"        {PREFIX}backlash.append(({PREFIX}dev, {PREFIX}dev.backlash))",
        f"        {PREFIX}dev.backlash = 0",
        "    # air for all the moves",
        f"    for {PREFIX}dev in ({', '.join(airs)}):",
        f"        {PREFIX}air.append(({PREFIX}dev, {PREFIX}dev.read(0)))",
        f"    maw({', '.join(f'{a}, 1' for a in airs)})",
        "",
        f"    # path: {drive.count_moves()} moves",
    ]
    for i, leg in enumerate(drive.legs):
        for a4, a2 in leg.vertices[0 if i == 0 else 1:]:
            out.append(f"    maw({d['stt']}, {number(a4)}, {d[arm]}, {number(a2)}, {d[table]}, {number(a2 / 2)})")
        if leg.marker:
            out.append(f"    # {leg.marker}")
        if leg.point:
            out.append(f"    maw({d['sth']}, {number(leg.point.a3)})")
            out.append(f"    {PREFIX}at({leg.point.label!r}, {_hkle(leg.point.hkle)}, {PREFIX}stop)")
            if at_point:
                out.append(f"    {at_point}")
        out += [f"    # {note}" for note in leg.notes]
    out += [
        "finally:",
        "    # restored whatever happened: the air once nothing moves any more, then the backlash",
        "    try:",
        "        try:",
        f"            wait({names})",
        "        finally:",
        f"            for {PREFIX}dev, {PREFIX}value in {PREFIX}air:",
        f"                maw({PREFIX}dev, {PREFIX}value)",
        "    finally:",
        f"        for {PREFIX}dev, {PREFIX}value in {PREFIX}backlash:",
        f"            {PREFIX}dev.backlash = {PREFIX}value",
    ]
    return "\n".join(out) + "\n"


def _wrapped(paragraphs, width=100):
    """Comment lines of the paragraphs, after one empty comment line."""
    return ["#"] + [f"# {line}" for paragraph in paragraphs for line in textwrap.wrap(paragraph, width - 2)]


def _hkle(hkle):
    return "(" + ", ".join(number(v) for v in hkle) + ")"


def raw_header(header, sense4, sense2, kf_fixed):
    """Comment lines that head a raw table: what it is, and that its angles are the mesh's."""
    crystal = "monochromator" if kf_fixed else "analyser"
    return [f"# {line}" for line in header] + [
        "# The angles are the configuration space's, without the scattering senses: the instrument's a4",
        f"# is the first column times the sample sense ({sense4:+d}), its {'a2' if kf_fixed else 'a6'} the second "
        f"times the {crystal} sense ({sense2:+d}).",
    ]


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def prepend(path, lines):
    """Writes lines (without newlines) in front of a file's text."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    write_text(path, "".join(line + "\n" for line in lines) + text)
