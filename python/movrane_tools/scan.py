"""A whole scan: one mesh, one planned move per scan point, one script for the control system.

With the fixed wave number the fixed crystal stands still for the whole scan, so every move of
the scan lies in one configuration space: the mesh is built once and each move is a query on
it. The queries and the dense checks of their moves run in parallel: they only read the mesh
and run natively, without the interpreter lock.

A scan file is a plain table, one point per line: h, k, l (r.l.u.) and E (meV), separated by
blanks or commas. A '#' starts a comment that runs to the end of the line; blank lines are
ignored, and so is a first line that names the columns (h k l E)."""
import concurrent.futures
import dataclasses
import math
import os
import threading

from movrane_tools import page, progress, scripts
from movrane_tools.atomic import AtomicOutputs, check_targets
from movrane_tools.crystal import Unreachable
from movrane_tools.plan import check_position, describe_drive_time, devices_of
from movrane_tools.planner import (EXIT_INPUT, EXIT_OK, EXIT_UNREACHABLE, WRITTEN_DECIMALS, PlanError, Planner, Timer,
                                   write_errors)
from movrane_tools.settings import PICTURE_SIZE, MeshSettings

COLUMNS = ("h", "k", "l", "E")


@dataclasses.dataclass(frozen=True)
class ScanPoint:
    number: int         # 1-based, in scan order
    hkle: tuple         # (h, k, l, E): r.l.u. and meV
    line: int = 0       # line of the scan file, 0 when not read from one

    def __str__(self):
        h, k, l, e = self.hkle
        return f"({h:g}, {k:g}, {l:g}, {e:g} meV)"


@dataclasses.dataclass
class PointMoves:
    """How the scan reaches one point. vertices are instrument angles (a4, a2) in degrees from
    the position before the point to the point itself, every move checked as the motors drive
    it, the sample table standing where the point before left it; then the sample table turns to
    a3, also checked. reason says why the point is not reached (then vertices is empty)."""
    point: ScanPoint
    angles: tuple = None
    vertices: list = dataclasses.field(default_factory=list)
    splits: int = 0
    reason: str = None
    a3: float = None    # the sample table at the point, degrees; it turns there after the moves

    @property
    def ok(self):
        return self.reason is None


@dataclasses.dataclass
class ScanPlan:
    planner: Planner    # with the mesh the moves were planned on
    start: tuple        # the instrument's position before the scan, degrees
    points: list        # PointMoves, one per scan point, in scan order
    timer: Timer
    query_threads: int
    start_a3: float = 0.0   # the sample table before the scan, degrees
    start_hkle: tuple = None  # the start as (h, k, l, E), when it was given so

    @property
    def reached(self):
        return [p for p in self.points if p.ok]

    @property
    def unreachable(self):
        return [p for p in self.points if not p.ok]

    def route(self):
        """Every vertex of the scan in driving order, from the start: instrument degrees."""
        route = [tuple(self.start)]
        for p in self.reached:
            route.extend(p.vertices[1:])
        return route


class ScanError(PlanError):
    """A scan that cannot be planned: code and message as for the main job; points lists the
    unreachable ones."""

    def __init__(self, code, message, points=()):
        super().__init__(code, message)
        self.points = list(points)


def read_scan_file(path):
    """The points of a scan file, in order; ValueError names the line of a malformed one."""
    points = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            fields = raw.split("#", 1)[0].replace(",", " ").split()
            if not fields:
                continue
            if not points and [c.lower() for c in fields] == [c.lower() for c in COLUMNS]:
                continue
            try:
                values = tuple(float(v) for v in fields)
            except ValueError:
                raise ValueError(f"{path}:{number}: expected the numbers h k l E, got {raw.strip()!r}") from None
            if len(values) != 4 or not all(math.isfinite(v) for v in values):
                raise ValueError(f"{path}:{number}: expected four finite numbers h k l E, got {raw.strip()!r}")
            points.append(ScanPoint(len(points) + 1, values, number))
    if not points:
        raise ValueError(f"{path}: no scan points")
    return points


def plan_scan(instrument, crystal, points, start, settings=None, *, query_threads=None, skip_unreachable=False,
              say=None, quiet=True, start_a3=None, **mesh):
    """Plans the moves of a scan and returns a ScanPlan; raises ScanError (a PlanError, with the
    exit status the command would give) when the points cannot be reached, PlanError for bad
    input.

    instrument: an instrument file name or an InstrumentSpace (left unchanged);
    crystal: a Crystal, a crystal file name, or None for the default crystal;
    points: (h, k, l, E) tuples or ScanPoints, in scan order;
    start: the instrument's position before the scan, as (a4, a2) in degrees or as (h, k, l, E);
    settings: the mesh and the search (MeshSettings; its defaults without it), as for
    `movrane plan`, and mesh: any of its fields to replace, such as min_wall_dist=2;
    query_threads: of the moves (default: the processors, at most 4). Points that cannot be
    reached abort the plan unless skip_unreachable is set. say(text) receives progress lines;
    quiet=False also shows the mesh's progress on the console, and on a terminal a bar of the
    moves planned in place of their lines. start_a3: the sample table's angle before the scan
    in degrees (default: where a start (h, k, l, E) puts it, else the instrument's angle)."""
    settings = dataclasses.replace(settings or MeshSettings(), **mesh)
    start = tuple(float(v) for v in start)
    if len(start) not in (2, 4):
        raise ValueError("start must be (a4, a2) in degrees or (h, k, l, E)")
    planner = Planner.load(instrument, crystal, settings)
    points = [p if isinstance(p, ScanPoint) else ScanPoint(i + 1, tuple(float(v) for v in p))
              for i, p in enumerate(points)]
    start_hkle = start if len(start) == 4 else None
    return _plan_scan(planner, points, start if len(start) == 2 else None, start_hkle, start_a3, query_threads,
                      skip_unreachable, say or (lambda text: None), quiet)


def _plan_scan(planner, points, start_angles, start_hkle, start_a3, query_threads, skip, say, quiet):
    timer = Timer()
    n = len(points)
    if n == 0:
        raise ScanError(EXIT_INPUT, "the scan has no points")
    try:
        start, start_text = planner.position("start", start_hkle, start_angles)
    except Unreachable as err:
        raise ScanError(EXIT_UNREACHABLE, str(err)) from None
    try:
        check_position(planner, start, start_text)
    except PlanError as err:
        raise ScanError(err.code, str(err)) from None
    say(planner.describe_fixed())
    say(f"{planner.where(start_text, start)}: free")
    start_a3 = planner.start_table(start_a3, start_hkle)
    start = tuple(round(v, WRITTEN_DECIMALS) for v in start)

    # Where each point lies and whether the instrument may stand there at all: no mesh needed.
    results = []
    for p in points:
        result = PointMoves(p)
        try:
            # as the script writes them, so that the moves end where the script drives
            result.angles = tuple(round(a, WRITTEN_DECIMALS) for a in planner.angles_of(p.hkle))
            a4, a2 = result.angles
            why = planner.verdict(result.angles)
            if why:
                result.reason = f"{why} (a4 = {a4:.3f} deg, {planner.a2_name} = {a2:.3f} deg)"
        except Unreachable as err:
            result.reason = str(err).partition(": ")[2] or str(err)  # the point is named in the listing
        results.append(result)

    # The fixed crystal stands at one angle for the whole scan: one mesh serves every move.
    with progress.steps(not quiet):
        planner.build(timer, say, progress=not quiet)
    query_threads = query_threads or min(4, os.cpu_count() or 1)
    with timer("query"), progress.handler_muted(not quiet):
        _plan_moves(planner, start, start_a3, results, query_threads, say, not quiet)

    plan = ScanPlan(planner, start, results, timer, query_threads, start_a3,
                    tuple(start_hkle) if start_hkle is not None else None)
    missing = plan.unreachable
    if missing and (not skip or not plan.reached):
        head = (f"{len(missing)} of {n} scan points cannot be reached" if plan.reached
                else f"none of the {n} scan points can be reached")
        raise ScanError(EXIT_UNREACHABLE, head + ":\n" + describe_unreachable(missing, n), missing)
    return plan


def describe_unreachable(points, n):
    return "\n".join(f"  point {p.point.number} of {n} {p.point}"
                     + (f" (line {p.point.line})" if p.point.line else "") + f": {p.reason}" for p in points)


def _plan_moves(planner, start, start_a3, results, query_threads, say, shown=False):
    """Plans the move to every point that may be reached, from the point before it, in parallel.
    A point that cannot be reached is left out, and the move to the next point starts from the
    last point reached: so the points listed as unreachable are exactly those a skipping scan
    leaves out. The sample table stands where the point before left it, and turns at each point
    by the shortest way within its limits. Shown on a terminal, a bar counts the moves planned
    in place of their lines."""
    frame = planner.frame
    n = len(results)
    # the planner's one native move check serves every thread: it reads only the mesh and its
    # own copy of the space
    stop = threading.Event()

    def table_at(result, origin_a3):
        return planner.table_angle(result.point.hkle, origin_a3)

    def move(origin, origin_name, origin_a3, result):
        if stop.is_set():
            return None
        try:
            name = f"point {result.point.number}"
            vertices, keep = planner.path(origin, result.angles, between=(origin_name, name))
            if stop.is_set():
                return None
            # the driven line keeps the wall distance that the move's search kept
            a3 = table_at(result, origin_a3)
            vertices, splits = planner.drivable(vertices, keep, origin_a3, a3, name)
        except PlanError as err:
            return str(err), [], 0, None
        return None, [frame.to_instrument(*v) for v in vertices], splits, a3

    # Every move from the point before it, as if every point were reached ...
    chain, origins = [], []
    origin, origin_name, origin_a3 = start, "the start", start_a3
    for r in results:
        if r.ok:
            chain.append(r)
            origins.append((origin, origin_name, origin_a3))
            origin, origin_name, origin_a3 = r.angles, f"point {r.point.number}", table_at(r, origin_a3)

    def moves_of(indices):
        return [(i, move(*origins[i], chain[i])) for i in indices]

    # a few moves per task: one future per move would cost the interpreter more than a move
    per_task = max(1, min(16, len(chain) // (4 * query_threads)))
    done = 0
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=query_threads, thread_name_prefix="movrane-scan")
    try:
        futures = [pool.submit(moves_of, range(k, min(k + per_task, len(chain))))
                   for k in range(0, len(chain), per_task)]
        outcomes = [None] * len(chain)
        with progress.counted("paths to the scan points", len(chain), say, shown) as count:
            for future in concurrent.futures.as_completed(futures):
                for i, outcome in future.result():
                    outcomes[i] = outcome
                    done += 1
                    if outcome[0] is None:  # a failure is final only once the moves before it are known
                        _report(count.tick, chain[i], outcome, n, done, len(chain))
                    else:
                        count.tick()
        # ... then, when a point is skipped, the move after it again from the last point reached
        last = (start, "the start", start_a3)
        for i, r in enumerate(chain):
            if origins[i] != last:
                outcomes[i] = pool.submit(move, *last, r).result()
                _report(say, r, outcomes[i], n, None, None)
            elif outcomes[i][0]:
                _report(say, r, outcomes[i], n, None, None)
            reason, r.vertices, r.splits, r.a3 = outcomes[i]
            if reason:
                # the point is left out either way (skipped, or listed and nothing written):
                # the next move starts from the last point reached
                r.reason = reason
                continue
            last = (r.angles, f"point {r.point.number}", r.a3)
    except BaseException:
        stop.set()
        pool.shutdown(wait=True, cancel_futures=True)
        raise
    pool.shutdown(wait=True)


def _report(say, result, outcome, n, done, total):
    reason, vertices, splits, _ = outcome
    what = (f"point {result.point.number} of {n}: " + (f"not reached: {reason}" if reason else
            f"{_moves(len(vertices) - 1)}, {splits} split"))
    say(what if done is None else f"[{done}/{total}] {what}")


def _moves(count):
    return f"{count} move" + ("" if count == 1 else "s")


def scan_drive(plan):
    """The drive of a planned scan for the script: a leg per reached point, the sample table
    turning at each; the points left out as notes at their place."""
    planner, n = plan.planner, len(plan.points)
    legs = [scripts.Leg([tuple(plan.start)])]
    for p in plan.points:
        what = f"point {p.point.number} of {n}"
        if p.ok:
            legs.append(scripts.Leg(p.vertices, scripts.Point(what, p.point.hkle, p.a3),
                                    f"{what}: (h, k, l, E) = {p.point}"))
        else:
            legs[-1].notes.append(f"{what} skipped: (h, k, l, E) = {p.point}: {p.reason}")
    return scripts.Drive(planner.crystal.kf_fixed, planner.crystal.kfix, planner.fixed, plan.start_a3, legs,
                         planner.moves.drive_speeds, plan.start_hkle)


def route_report(plan):
    """The lines that say what the scan's moves keep: the clearance from obstacles, the closest
    approach of two objects and the drive time."""
    planner = plan.planner
    frame, moves = planner.frame, planner.moves
    mesh_route = [frame.to_mesh(*v) for v in plan.route()]
    a3, approaches = plan.start_a3, []
    for p in plan.reached:
        vertices = [frame.to_mesh(*v) for v in p.vertices]
        approaches.append(moves.closest_approach(vertices, a3, p.a3))
        a3 = p.a3
    approach = min(approaches, key=lambda a: a[0]) if approaches else (math.inf, None, None, None)
    return [f"the route keeps {moves.clearance_deg(mesh_route):.2f} deg from obstacles as the motors drive it",
            f"closest approach on the driven route: {moves.describe_approach(approach, planner)}",
            f"{len(mesh_route) - 1} moves, {describe_drive_time(scan_drive(plan))}"]


def write_scan(plan, script, table=None, picture=None, at_point=None, picture_size=PICTURE_SIZE, title=None,
               devices=None, instrument=None, report=None, picture_view="limits", html=None):
    """Writes the NICOS script, the raw table and the picture of a planned scan, whole or not at
    all. After each point's moves the script has a marker line, the sample table's turn, the
    check that the instrument reads the point and, if given, the at_point command; a skipped
    point has a marker saying why. devices: the setup's names (scripts.Devices); instrument:
    the instrument file's name for the headers; report: the lines of route_report, if known;
    picture_view: "limits" or "full" (picture.draw); html: the page of the drive (page.write)."""
    planner = plan.planner
    frame = planner.frame
    route = plan.route()
    mesh_route = [frame.to_mesh(*v) for v in route]
    n = len(plan.points)
    header = scripts.header_lines("movrane scan", instrument or "<InstrumentSpace>", "NICOS script of a planned scan")
    header += [f"start: a4 = {route[0][0]:.3f} deg, {planner.a2_name} = {route[0][1]:.3f} deg, sample table a3 = "
               f"{plan.start_a3:.3f} deg", f"{len(plan.reached)} of {n} scan points reached",
               planner.describe_fixed()] + (report or route_report(plan))
    # the vertex that ends each reached point's moves carries its marker in the table
    markers, last = [], 0
    for p in plan.points:
        if p.ok:
            last += len(p.vertices) - 1
            markers.append((last, f"point {p.point.number} of {n}: (h, k, l, E) = {p.point}"))
        else:
            markers.append((last, f"point {p.point.number} of {n} skipped: (h, k, l, E) = {p.point}: {p.reason}"))

    with write_errors():
        outputs = AtomicOutputs(script, *(f for f in (table, picture, html) if f))
    with outputs, write_errors():
        scripts.write_text(outputs.temp(script),
                           scripts.nicos_script(scan_drive(plan), devices or scripts.Devices(), header, at_point))
        if table:
            temp = outputs.temp(table)
            planner.export(mesh_route, temp, "raw", markers, name=script)
            table_header = ["movrane scan: raw table of a planned scan"] + header[1:]
            scripts.prepend(temp, scripts.raw_header(table_header, frame.sense4, frame.sense2,
                                                     planner.crystal.kf_fixed))
        if picture:
            numbered = [(p.angles, str(p.point.number), p.ok) for p in plan.points if p.angles is not None]
            planner.picture(outputs.temp(picture), route, plan.start, numbered=numbered, size=picture_size,
                            title=title, view=picture_view)
        if html:
            page.write(outputs.temp(html), planner, scan_drive(plan), plan.start, title=title or "")
        outputs.commit()


def scan(opts, say=None):
    """Runs `movrane scan` for parsed options; returns the exit status or raises PlanError."""
    say = say or (lambda text: print(text, flush=True))
    if opts.at_point is not None:
        check_command(opts.at_point)
    try:
        points = read_scan_file(opts.scan)
    except OSError as err:
        raise ScanError(EXIT_INPUT, f"cannot read scan file {opts.scan}: {err.strerror}") from None
    except (ValueError, UnicodeDecodeError) as err:
        raise ScanError(EXIT_INPUT, f"scan file: {err}") from None
    devices = devices_of(opts)
    with write_errors():
        check_targets(*(f for f in (opts.output, opts.table, opts.picture, getattr(opts, "html", None)) if f))
    plan = _plan_scan(Planner.of_options(opts), points, opts.start_angles, opts.start, opts.start_a3,
                      opts.query_threads, opts.skip_unreachable, say, opts.quiet)
    reached, n = plan.reached, len(plan.points)
    if plan.unreachable:
        say(f"skipped {len(plan.unreachable)} of {n} scan points:\n" + describe_unreachable(plan.unreachable, n))
    moves = sum(len(p.vertices) - 1 for p in reached)
    splits = sum(p.splits for p in reached)
    say(f"planned {len(reached)} of {n} points: {moves} moves, {splits} split for the motor speeds "
        f"({plan.timer.spent['query']:.2f} s on {plan.query_threads} threads)")
    report = route_report(plan)
    for line in report:
        say(line)
    with plan.timer("export"):
        write_scan(plan, opts.output, opts.table, opts.picture, opts.at_point, opts.picture_size,
                   f"{os.path.basename(str(opts.instrument))}: {len(reached)} of {n} scan points, {moves} moves",
                   devices, opts.instrument, report, getattr(opts, "picture_view", "limits"), getattr(opts, "html", None))
    say(f"wrote {', '.join(str(f) for f in (opts.output, opts.table, opts.picture, getattr(opts, 'html', None)) if f)}")
    say("timings (s): " + plan.timer.summary(["image", "mesh", "Voronoi", "query", "export"]))
    return EXIT_OK


def check_command(command):
    """The at-point command goes into the script as one line of Python: refuse anything else
    before the work starts."""
    if "\n" in command or "\r" in command or not command.strip():
        raise ScanError(EXIT_INPUT, "--at-point needs one line of script, such as 'count(60)'")
    try:
        compile(command, "--at-point", "exec")
    except SyntaxError as err:
        raise ScanError(EXIT_INPUT, f"--at-point {command!r} is not a valid script line: {err.msg}") from None
