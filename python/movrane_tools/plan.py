"""The main job: from an instrument file and a crystal to a path file for the control system and
a picture of the configuration space, a short job over the planning context (planner.Planner)."""
import math
import os

from movrane_tools import motion, page, progress, scripts
from movrane_tools.atomic import AtomicOutputs
from movrane_tools.crystal import Unreachable
from movrane_tools.planner import (EXIT_INPUT, EXIT_NO_PATH, EXIT_OK, EXIT_UNREACHABLE, EXIT_UNSAFE,
                                   EXIT_USAGE, EXIT_WRITE, PlanError, Planner, Timer, write_errors)

FORMAT_NAMES = {"nicos": "NICOS script", "raw": "raw table", "nomad": "NOMAD commands"}


def plan(opts, say=None):
    """Runs the main job for parsed options; returns the exit status. Messages for the user go
    to say() (progress) and, for failures, into the raised PlanError."""
    say = say or (lambda text: print(text, flush=True))
    timer = Timer()

    # inputs, all checked before anything is computed
    devices = devices_of(opts)
    planner = Planner.of_options(opts)
    try:
        start, start_text = planner.position("start", opts.start, opts.start_angles)
        target, target_text = planner.position("target", opts.target, opts.target_angles)
    except Unreachable as err:
        raise PlanError(EXIT_UNREACHABLE, str(err)) from None
    a3 = planner.start_table(getattr(opts, "start_a3", None), opts.start)
    # a target given as (h, k, l, E) is reached as such: the sample table turns there
    target_a3 = None if opts.target is None else planner.table_angle(opts.target, a3)
    say(planner.describe_fixed())

    for angles, text in ((start, start_text), (target, target_text)):
        check_position(planner, angles, text)
        say(f"{planner.where(text, angles)}: free")

    with write_errors():
        html = getattr(opts, "html", None)
        outputs = AtomicOutputs(*([opts.output] + [f for f in (opts.picture, html) if f]))

    with outputs:
        with progress.steps(not opts.quiet):
            planner.build(timer, say, progress=not opts.quiet)
        with progress.handler_muted(not opts.quiet):
            with timer("query"):
                vertices, keep = planner.path(start, target, explain=True)
            with timer("motor check"):
                moves = planner.moves
                checked = len(vertices) - 1
                vertices, splits = planner.drivable(vertices, keep, a3, target_a3)
                approach = moves.closest_approach(vertices, a3, target_a3)
        say(f"checked {checked} moves as the motors drive them ({moves.describe_speeds(planner.motor)}): "
            f"{splits} split, {len(vertices) - 1} moves written")
        say(moves.describe_tables(planner, a3, target_a3))
        kept = (f"the path keeps {moves.clearance_deg(vertices):.2f} deg from obstacles as the motors drive it"
                + (" (the widest way)" if planner.settings.widest else ""))
        nearest = f"closest approach on the driven path: {moves.describe_approach(approach, planner)}"
        say(kept)
        say(nearest)
        crystal, frame = planner.crystal, planner.frame
        point = None if target_a3 is None else scripts.Point("the target", tuple(opts.target), target_a3)
        drive = scripts.Drive(crystal.kf_fixed, crystal.kfix, planner.fixed, a3,
                              [scripts.Leg([frame.to_instrument(*v) for v in vertices], point)], moves.drive_speeds,
                              tuple(opts.start) if opts.start is not None else None)
        driving = f"{len(vertices) - 1} moves, {describe_drive_time(drive)}"
        say(driving)
        for line in moves_table(drive, planner.a2_name, planner.motor):
            say(line)

        header = scripts.header_lines("movrane plan", opts.instrument, f"{FORMAT_NAMES[opts.format]} of a planned move")
        header += [planner.where(start_text, start) + f", sample table a3 = {a3:.3f} deg",
                   planner.where(target_text, target) + (f", sample table a3 = {target_a3:.3f} deg"
                                                          if target_a3 is not None else ""),
                   planner.describe_fixed(), kept, nearest, driving]
        with write_errors():
            with timer("export"):
                write_path(planner, opts, vertices, outputs.temp(opts.output), drive, devices, header)
            if opts.picture:
                with timer("picture"):
                    planner.picture(outputs.temp(opts.picture), [frame.to_instrument(*v) for v in vertices], start,
                                    target, size=opts.picture_size,
                                    title=f"{os.path.basename(str(opts.instrument))}: {len(vertices) - 1} moves, "
                                          f"{splits} split for the motor speeds",
                                    view=getattr(opts, "picture_view", "limits"))
            if html:
                with timer("page"):
                    page.write(outputs.temp(html), planner, drive, start, target,
                               title=f"{os.path.basename(str(opts.instrument))}: {driving}")
            with timer("export"):
                outputs.commit()

    say(f"wrote {opts.output} ({opts.format})" + (f" and {opts.picture}" if opts.picture else ""))
    for line in where_written([(FORMAT_NAMES[opts.format], opts.output), ("picture", opts.picture), ("page", html)]):
        say(line)
    steps = ["image", "mesh", "Voronoi", "query", "motor check", "export"]
    steps += [name for name, asked in (("picture", opts.picture), ("page", html)) if asked]
    say("timings (s): " + timer.summary(steps))
    return EXIT_OK


def check_position(planner, angles, text):
    """Refuses (PlanError) a position where the instrument may not stand, saying why, and when an
    angle of the wrong sign is why, so; text names the position."""
    why = planner.verdict(angles)
    if why:
        sign = wrong_sign(planner, angles)
        raise PlanError(EXIT_UNREACHABLE, f"{planner.where(text, angles)} {why}" + (f": {sign}" if sign else ""))


def wrong_sign(planner, angles):
    """Why a position (instrument degrees) off the mesh lies there when an angle carries the
    wrong sign: the instrument signs a4 by the sample's scattering sense and a2 by the moving
    crystal's; None when that is not why."""
    frame, senses = planner.frame, planner.crystal.senses
    written = "".join("+" if v > 0 else "-" for v in senses)
    crystal = planner.crystal.moving_crystal
    for index, (name, sense, (lo, hi), whose) in enumerate(
            (("a4", frame.sense4, frame.a4_range, "sample's"), (planner.a2_name, frame.sense2, frame.a2_range,
                                                                f"{crystal}'s"))):
        mesh = angles[index] * sense
        if not lo <= mesh < hi and lo <= -mesh < hi:
            return (f"{name} = {angles[index]:.3f} deg has the wrong sign: the sign of {name} is the {whose} "
                    f"scattering sense, {sense:+d} (senses {written}), so that position is {name} = "
                    f"{-angles[index]:.3f} deg")
    return None


def devices_of(opts):
    """The control system's device names of the parsed options (--devices)."""
    try:
        return scripts.Devices.parse(getattr(opts, "devices", None))
    except scripts.DeviceError as err:
        raise PlanError(EXIT_USAGE, f"--devices: {err}") from None


def describe_drive_time(drive):
    return f"about {drive.drive_time():.0f} s of driving at the instrument file's motor speeds"


# A longer path shows its first and last moves, the ones between summed up in a line.
TABLE_ROWS = 20


def moves_table(drive, a2_name, motor):
    """The moves of a drive as a short table: where each ends (instrument degrees), its length in
    the (a4, a2) plane and its time at the motors' speeds; the sample table's turns as rows of
    their own; then the totals."""
    rows, total_length = [], 0.0
    for number, (a, b) in enumerate(drive.moves(), 1):
        time = motion.drive_time(a, b, drive.speeds)
        if a[:2] == b[:2] and a[3] != b[3]:
            rows.append(f"{number:>4} {'  sth turns to a3 = ' + format(b[3], '.3f'):<31} {time:>9.1f}")
            continue
        length = math.hypot(b[0] - a[0], b[1] - a[1])
        total_length += length
        rows.append(f"{number:>4} {b[0]:>10.3f} {b[1]:>10.3f} {length:>9.3f} {time:>9.1f}")
    if len(rows) > TABLE_ROWS:
        head, tail = TABLE_ROWS // 2, TABLE_ROWS // 2 - 1
        rows = rows[:head] + [f"{'':>4}  ... {len(rows) - head - tail} moves more ..."] + rows[-tail:]
    start = drive.start
    return ([f"the moves (degrees as the instrument reads them; time with stt, {motor} and the tables at their speeds):",
             f"{'move':>4} {'a4':>10} {a2_name:>10} {'length':>9} {'time (s)':>9}",
             f"{'from':>4} {start[0]:>10.3f} {start[1]:>10.3f}"]
            + rows + [f"{'sum':>4} {'':>10} {'':>10} {total_length:>9.3f} {drive.drive_time():>9.1f}"])


def where_written(outputs):
    """One line per output written: what it is and its full name."""
    return [f"  {what}: {os.path.abspath(str(name))}" for what, name in outputs if name]


def write_path(planner, opts, vertices, file, drive, devices, header):
    """Writes the path (mesh degrees) in the format of the options: the NICOS script whole, the
    raw table headed by what it is, the NOMAD lines as the exporter writes them."""
    if opts.format == "nicos":
        scripts.write_text(file, scripts.nicos_script(drive, devices, header))
        return
    planner.export(vertices, file, opts.format, name=opts.output)
    if opts.format == "raw":
        frame = planner.frame
        scripts.prepend(file, scripts.raw_header(header, frame.sense4, frame.sense2, drive.kf_fixed))
