"""The planning context of the commands: an instrument space with the fixed crystal in place,
the crystal and its calculator, the mesh built from them with the settings, and what the
commands ask of it: whether a position is free, a path between two positions, its moves made
drivable, the picture and the exported path.

Two kinds of angles meet here. The instrument's angles carry the scattering senses (a sample
sense of -1 makes a4 negative); the path builder's mesh works on the angles with the senses
taken out (angle times sense), with a4 along the image columns and a2, the moving crystal's
scattering angle, along the rows. Everything shown to the user is in instrument angles."""
import contextlib
import dataclasses
import math
import os
import re
import sys
import time

import movrane_py
import _movrane_py

from movrane_tools import motion
from movrane_tools.crystal import Crystal, Unreachable, sample_table_angle
from movrane_tools.settings import PICTURE_SIZE, MeshSettings

EXIT_OK, EXIT_INPUT, EXIT_USAGE, EXIT_UNREACHABLE, EXIT_NO_PATH, EXIT_UNSAFE, EXIT_WRITE = range(7)

FORMATS = {
    "raw": movrane_py.PathsExporterRaw,
    "nomad": movrane_py.PathsExporterNomad,
    "nicos": movrane_py.PathsExporterNicos,
}
BACKENDS = {"boost": _movrane_py.VoronoiBackend_BOOST, "cgal": _movrane_py.VoronoiBackend_CGAL}
STRATEGIES = {"shortest": _movrane_py.PathStrategy_SHORTEST,
              "penalise-walls": _movrane_py.PathStrategy_PENALISE_WALLS}

# The minimum wall distance "auto" plans the widest way: the path keeps this share of the largest
# clearance that any way between its ends keeps, on the shortest way that keeps it.
AUTO_CLEARANCE_SHARE = movrane_py.PathsBuilder().GetWidestPathShare()

# Decimals of the degrees that the outputs write; the vertices are rounded before the move
# check, so that what is checked is what the control system reads.
WRITTEN_DECIMALS = 4

# Why a position is refused, by the verdict's pixel value (free is 0).
BLOCKED = {_movrane_py.PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE: "is outside the angular limits",
           _movrane_py.PATHSBUILDER_PIXEL_VALUE_COLLISION: "collides"}

# The share of a move's straight-line clearance that its driven line must keep (up to the
# minimum wall distance): as a move is split, its bent line comes back towards the straight one,
# but never onto it.
DRIVEN_CLEARANCE_SHARE = 0.9


class PlanError(Exception):
    def __init__(self, code, message):
        super().__init__(message)
        self.code = code


class NoPath(PlanError):
    """No path found; apart: start and target lie in different free regions, so that no setting
    can open a way."""

    def __init__(self, message, apart=False):
        super().__init__(EXIT_NO_PATH, message)
        self.apart = apart


class Timer:
    """Seconds spent per named step."""

    def __init__(self):
        self.spent = {}

    @contextlib.contextmanager
    def __call__(self, name):
        t0 = time.perf_counter()
        try:
            yield
        finally:
            self.spent[name] = self.spent.get(name, 0.0) + time.perf_counter() - t0

    def summary(self, names):
        return ", ".join(f"{n} {self.spent.get(n, 0.0):.2f}" for n in names)


@contextlib.contextmanager
def write_errors():
    """An output that cannot be written, as the refusal the commands report."""
    try:
        yield
    except OSError as err:
        raise PlanError(EXIT_WRITE, f"cannot write {err.filename}: {err.strerror}") from None


def written(vertices):
    """Vertices (degrees) as the outputs write them; one that rounds onto the one before it goes."""
    out = []
    for v in vertices:
        v = tuple(round(c, WRITTEN_DECIMALS) for c in v)
        if not out or v != out[-1]:
            out.append(v)
    return out


def a3_near(a3, near=None, limits=(-180.0, 180.0)):
    """The sample table's angle a3 (degrees) turned by whole turns, the same place of the sample:
    the turn within the limits (degrees) that lies nearest to near (0 without it), or the
    nearest one when none lies within them."""
    ref = 0.0 if near is None else near
    turns = [a3 + 360.0 * (k + round((ref - a3) / 360.0)) for k in range(-2, 3)]
    within = [t for t in turns if limits[0] <= t <= limits[1]] or turns
    return min(within, key=lambda t: abs(t - ref))


@dataclasses.dataclass
class MeshFrame:
    """The configuration-space axes: ranges (degrees, senses taken out), step, senses, and once
    the mesh is built its builder, whose mapping of pixels to angles the pictures use."""
    a4_range: tuple
    a2_range: tuple
    step: float
    sense4: int
    sense2: int
    builder: object = None

    @property
    def width(self):
        return movrane_py.Image_GetSize(self.builder.GetImage())[0]

    @property
    def height(self):
        return movrane_py.Image_GetSize(self.builder.GetImage())[1]

    def pixel_to_degrees(self, x, y):
        """Instrument angles (a4, a2) in degrees of a pixel position."""
        return movrane_py.Vec2_AsPair(self.builder.PixelToAngle(x, y, True, True))

    def pixel_of(self, m4, m2):
        """The pixel (x, y) that holds the mesh angles (degrees), or None outside the image."""
        x, y = (math.floor(v) for v in movrane_py.Vec2_AsPair(self.builder.AngleToPixel(m4, m2, True, False)))
        return (x, y) if 0 <= x < self.width and 0 <= y < self.height else None

    def to_mesh(self, a4, a2):
        """Instrument angles (degrees) to mesh angles (degrees, senses taken out)."""
        return a4 * self.sense4, a2 * self.sense2

    def to_instrument(self, m4, m2):
        return m4 * self.sense4, m2 * self.sense2

    def contains(self, m4, m2):
        (s4, e4), (s2, e2) = self.a4_range, self.a2_range
        return s4 <= m4 < e4 and s2 <= m2 < e2


def read_instrument(path):
    """The instrument space of an instrument file; PlanError when the file is refused."""
    space = movrane_py.InstrumentSpace()
    try:
        ok, msg = _movrane_py.InstrumentSpace_load(str(path), space)
    except RuntimeError as err:  # the file's reader refuses it
        ok, msg = False, str(err)
    if not ok:
        msg = " ".join(str(msg).split())  # one line, whatever the loader's message holds
        raise PlanError(EXIT_INPUT, xml_error_at(path, msg) or f"cannot load instrument file {path}: {msg}")
    return space


def xml_error_at(path, msg):
    """The XML reader's "FILE(LINE): reason" of the instrument file as "FILE:LINE: reason", as
    editors and compilers name a place; None for any other message."""
    match = re.fullmatch(r"(.*)\((\d+)\): (.+)", msg)
    if not match or match.group(1) != str(path):
        return None
    return f"{path}:{match.group(2)}: cannot read the XML: {match.group(3)}"


class Planner:
    """The context of one planning run: a private copy of the instrument space with the crystal
    that stays put turned to the fixed wave number (the mesh is computed with that crystal where
    it stands, so it must stand where the crystal will be), the crystal and its calculator, the
    settings and, once built, the mesh with its move check. Positions are instrument angles
    (a4, a2) in degrees unless a method says mesh degrees."""

    def __init__(self, space, crystal, settings=None):
        self.settings = settings or MeshSettings()
        self.crystal = crystal
        self.calc = crystal.calculator()
        self.space = movrane_py.InstrumentSpace(space)
        try:
            self._fixed_angle = crystal.fixed_crystal_angle()
        except Unreachable as err:
            raise PlanError(EXIT_UNREACHABLE, str(err)) from None
        self._set_fixed_crystal()
        self.fixed = math.degrees(self._fixed_angle)    # the fixed crystal's scattering angle
        s = self.settings
        # the senses are +1 or -1: ints, as the outputs write them
        mono, sense4, ana = (int(v) for v in self.calc.GetScatteringSensesAsTuple())
        self.frame = MeshFrame(s.a4_range, s.a2_range, s.step, sense4, mono if crystal.kf_fixed else ana)
        self.builder = None
        self.moves = None

    @classmethod
    def load(cls, instrument, crystal=None, settings=None):
        """instrument: an instrument file name or an InstrumentSpace (left unchanged); crystal: a
        Crystal, a crystal file name, or None for the default crystal."""
        if crystal is None:
            crystal = Crystal()
        elif not isinstance(crystal, Crystal):
            crystal = Crystal.from_file(crystal)
        space = read_instrument(instrument) if isinstance(instrument, (str, os.PathLike)) else instrument
        return cls(space, crystal, settings)

    @classmethod
    def of_options(cls, opts):
        """The planner of a command's parsed options; PlanError for bad input."""
        space = read_instrument(opts.instrument)
        try:
            crystal = Crystal.from_file(opts.crystal) if opts.crystal else Crystal()
            crystal.update(lattice=opts.lattice, angles=opts.lattice_angles, plane=opts.plane, dmono=opts.dmono,
                           dana=opts.dana, senses=opts.senses, kf=opts.kf, ki=opts.ki)
        except (OSError, ValueError) as err:
            raise PlanError(EXIT_INPUT, f"crystal: {err}") from None
        return cls(space, crystal, MeshSettings.of(opts))

    # --- the placement of the instrument --------------------------------------------------

    def _axes(self, space):
        """The sample's axis, the moving crystal's and the fixed one's."""
        instr = space.GetInstrument()
        mono, ana = instr.GetMonochromator(), instr.GetAnalyser()
        return (instr.GetSample(),) + ((mono, ana) if self.crystal.kf_fixed else (ana, mono))

    def _set_fixed_crystal(self):
        """Turns the crystal that stays put to its angle, its table to half of it: the image takes
        that crystal where it stands in the space, and the path search checks its ends with it
        there. The one place where the tools set axis angles."""
        _, _, fixed = self._axes(self.space)
        fixed.SetAxisAngleOut(self._fixed_angle)
        fixed.SetAxisAngleInternal(self._fixed_angle / 2)

    def verdict(self, angles):
        """None if the position is free and inside the mesh, else why not: the module's verdict
        with the instrument placed as the image places it."""
        frame = self.frame
        if not frame.contains(*frame.to_mesh(*angles)):
            return (f"lies outside the mesh ranges (|a4| {frame.a4_range[0]:g} to {frame.a4_range[1]:g}, "
                    f"|{self.a2_name}| {frame.a2_range[0]:g} to {frame.a2_range[1]:g} deg)")
        pixel = movrane_py.position_verdict(self.space, self.crystal.kf_fixed, movrane_py.PlacementRule_IMAGE,
                                            *(math.radians(a) for a in angles))
        return BLOCKED.get(pixel)

    # --- scattering conditions ------------------------------------------------------------

    def angles_of(self, hkle):
        """Instrument angles (a4, a2) in degrees of (h, k, l, E); Unreachable if there are none."""
        return tuple(math.degrees(a) for a in self.crystal.angles_of(self.calc, *hkle))

    def position(self, name, hkle, angles):
        """Instrument angles (a4, a2) in degrees, from (h, k, l, E) or given directly, and the
        position's description; Unreachable names the position."""
        if angles is not None:
            return tuple(float(a) for a in angles), f"{name} (a4, a2) = ({angles[0]:g}, {angles[1]:g}) deg"
        try:
            at = self.angles_of(hkle)
        except Unreachable as err:
            raise Unreachable(f"{name} {err}") from None
        return at, f"{name} (h, k, l, E) = ({hkle[0]:g}, {hkle[1]:g}, {hkle[2]:g}, {hkle[3]:g} meV)"

    def table_angle(self, hkle, near=None):
        """The sample table's angle (degrees, as written) at (h, k, l, E), by the shortest turn
        from near within its limits."""
        sample = self.space.GetInstrument().GetSample()
        limits = (math.degrees(sample.GetAxisAngleInternalLowerLimit()),
                  math.degrees(sample.GetAxisAngleInternalUpperLimit()))
        a3 = a3_near(math.degrees(sample_table_angle(self.calc, *hkle)), near, limits)
        return round(a3, WRITTEN_DECIMALS)

    def start_table(self, a3=None, hkle=None):
        """Where the sample table stands at the start, degrees as written: a3 when given, else
        where the start's (h, k, l, E) puts it, else where the instrument file has it."""
        if a3 is not None:
            return round(float(a3), WRITTEN_DECIMALS)
        if hkle is not None:
            return self.table_angle(hkle)
        return round(math.degrees(self.space.GetInstrument().GetSample().GetAxisAngleInternal()), WRITTEN_DECIMALS)

    @property
    def a2_name(self):
        return "a2" if self.crystal.kf_fixed else "a6"

    @property
    def motor(self):
        return "mtt" if self.crystal.kf_fixed else "att"

    def describe_fixed(self):
        c = self.crystal
        return (f"{c.moving_crystal} moves ({self.a2_name}); the "
                f"{'analyser' if c.kf_fixed else 'monochromator'} stays at {self.fixed:.3f} deg for "
                f"{'kf' if c.kf_fixed else 'ki'} = {c.kfix:g} 1/A")

    def where(self, text, angles):
        return f"{text} at a4 = {angles[0]:.3f} deg, {self.a2_name} = {angles[1]:.3f} deg"

    # --- the mesh -------------------------------------------------------------------------

    def build(self, timer=None, say=None, progress=False):
        """Builds the mesh (configuration space, walls, roadmap) and its move check; progress
        shows the mesh's progress on the console. Returns the builder."""
        timer = timer or Timer()
        settings, frame = self.settings, self.frame
        builder = movrane_py.PathsBuilder()
        builder.SetInstrumentSpace(self.space)
        builder.SetTasCalculator(self.calc)
        builder.SetMaxNumThreads(settings.threads)
        # wall distances and lengths in degrees of the (a4, a2) plane, as the options and the reports
        # give them (in motor time they would mean another distance along each axis); the motor speeds
        # shape the driven lines, which the move check follows
        builder.SetUseMotorSpeeds(False)
        if settings.widest:
            builder.SetWidestPath(True)
        else:
            builder.SetMinDistToWalls(math.radians(float(settings.min_wall_dist)))
        builder.SetShortenPath(True)  # straight moves where they keep the wall distance, not the roadmap's bends
        if progress:
            sys.stdout.flush()
            builder.AddConsoleProgressHandler()

        step = math.radians(frame.step)
        (s4, e4), (s2, e2) = [tuple(math.radians(v) for v in r) for r in (frame.a4_range, frame.a2_range)]
        builder.StartPathMeshWorkflow()
        with timer("image"):
            ok = builder.CalculateConfigSpace(step, step, s2, e2, s4, e4)
        frame.builder = builder
        if not ok or frame.width == 0 or frame.height == 0:
            builder.FinishPathMeshWorkflow(False)
            raise PlanError(EXIT_INPUT, "the configuration space could not be computed")
        with timer("mesh"):
            ok = (builder.CalculateWallsIndexTree() and builder.CalculateWallContours(True, False)
                  and builder.CalculateLineSegments(False))
        if ok:
            with timer("Voronoi"):
                ok = builder.CalculateVoronoi(True, BACKENDS[settings.backend], True)
        builder.FinishPathMeshWorkflow(ok)
        if not ok:
            raise PlanError(EXIT_INPUT, "the path mesh could not be computed")
        sample, moving, _ = self._axes(self.space)
        self.builder = builder
        self.moves = MoveChecker(builder, frame, (sample.GetAxisAngleOutSpeed(), moving.GetAxisAngleOutSpeed()),
                                 (moving.GetAxisAngleInternalSpeed(), sample.GetAxisAngleInternalSpeed()),
                                 settings.min_clearance)
        return builder

    def path(self, start, target, between=("start", "target"), explain=False):
        """(the path's vertices as the outputs write them, mesh degrees, from the exact start to
        the exact target; the wall distance that the search kept, in the builder's unit); between
        names the two ends in the messages. Without a path (NoPath), the message says whether any
        setting can open one; with explain and a fixed wall distance, it names the largest that
        does (a search on a copy of the builder, so that the mesh stays as it is for other
        queries). Only reads the mesh: threads may ask at once."""
        builder, frame = self.builder, self.frame
        m_start, m_target = frame.to_mesh(*start), frame.to_mesh(*target)
        path = self._search(builder, m_start, m_target)
        if not path.ok:
            failure = f"no collision-free path from {between[0]} to {between[1]}"
            if not self._same_free_region(m_start, m_target):
                raise NoPath(f"{failure}: they lie in different free regions of the configuration space, which no "
                             "setting joins", apart=True)
            if builder.GetWidestPath():
                raise NoPath(f"{failure}, also without a distance to obstacles")
            distance = math.degrees(builder.GetMinDistToWalls())
            opening = self._opening_wall_distance(m_start, m_target) if explain else None
            if opening is not None:
                why = (f" (the roadmap keeps {distance:g} deg from obstacles, which closes the way; "
                       f"--min-wall-dist {opening:g} opens it, as does auto)")
            elif explain or distance <= 0:
                why = ""
            else:
                why = (f" (the roadmap keeps {distance:g} deg from obstacles and so closes passages narrower "
                       f"than {2 * distance:g} deg; a smaller --min-wall-dist may open them)")
            raise NoPath(failure + why)
        vertices = [tuple(v) for v in builder.GetPathVerticesAsPairs(path, False, True)]
        if not vertices:
            raise PlanError(EXIT_NO_PATH, "the path found does not pass the check against the instrument")
        # the control system drives from the start: the list must begin and end exactly there,
        # or the first and last moves would never be checked
        if math.dist(vertices[0], m_start) > 1e-9:
            vertices.insert(0, m_start)
        if math.dist(vertices[-1], m_target) > 1e-9:
            vertices.append(m_target)
        return written(vertices), path.wall_dist

    def _search(self, builder, m_start, m_target):
        return builder.FindPath(math.radians(m_start[1]), math.radians(m_start[0]), math.radians(m_target[1]),
                                math.radians(m_target[0]), STRATEGIES[self.settings.strategy])

    def _same_free_region(self, m_start, m_target):
        """Whether one 4-connected region of free pixels holds both positions (mesh degrees)."""
        builder = self.builder
        width, height = movrane_py.Image_GetSize(builder.GetImage())
        free = movrane_py.Image_GetPixels(builder.GetImage())

        def pixel(m4, m2):
            at = self.frame.pixel_of(m4, m2)
            return None if at is None or free[at[1] * width + at[0]] != 0 else at[1] * width + at[0]

        first, last = pixel(*m_start), pixel(*m_target)
        if first is None or last is None:
            return False
        seen = bytearray(width * height)
        seen[first] = 1
        todo = [first]
        while todo:
            p = todo.pop()
            if p == last:
                return True
            x = p % width
            for q, inside in ((p - 1, x > 0), (p + 1, x + 1 < width), (p - width, p >= width),
                              (p + width, p + width < width * height)):
                if inside and not seen[q] and free[q] == 0:
                    seen[q] = 1
                    todo.append(q)
        return False

    def _opening_wall_distance(self, m_start, m_target, resolution=0.1):
        """The largest minimum wall distance (degrees, on a grid of resolution) below the builder's
        at which the roadmap joins the two positions; None when none does, also 0."""
        builder = self.builder
        trial = movrane_py.PathsBuilder(builder)

        def opens(tenths):
            trial.SetMinDistToWalls(math.radians(tenths * resolution))
            if not trial.CalculateVoronoi(True, BACKENDS[self.settings.backend], True):
                return False
            path = self._search(trial, m_start, m_target)
            return path.ok and len(trial.GetPathVerticesAsPairs(path, False, True)) > 0

        # the largest grid value below the builder's that opens the way; a smaller distance keeps
        # more of the roadmap, so the search halves the interval
        hi = math.ceil(round(math.degrees(builder.GetMinDistToWalls()), 9) / resolution)
        if hi <= 0 or not opens(0):
            return None
        lo = 0
        while hi - lo > 1:
            mid = (lo + hi) // 2
            if opens(mid):
                lo = mid
            else:
                hi = mid
        return round(lo * resolution, 6)

    def drivable(self, vertices, keep=None, a3=0.0, turn_to=None, where="the target"):
        """The vertices (mesh degrees) with every move made drivable, and the number of moves that
        had to be split (MoveChecker.drivable); with turn_to, the sample table must also turn
        there from a3 at the last vertex (where names it). PlanError when it cannot."""
        vertices, splits = self.moves.drivable(vertices, keep, a3)
        if turn_to is not None:
            hit = self.moves.turn_blocked(vertices[-1], a3, turn_to)
            if hit is not None:
                raise PlanError(EXIT_UNSAFE, f"the sample table cannot turn from a3 = {a3:.3f} to {turn_to:.3f} deg "
                                f"at {where}: it collides or comes too near at a3 = {hit:.3f} deg")
        return vertices, splits

    # --- the outputs ----------------------------------------------------------------------

    def picture(self, file, path, start=None, target=None, numbered=(), size=PICTURE_SIZE, title=None,
                view="limits"):
        """Draws the mesh with path, start and target (instrument degrees) and the numbered
        points (picture.draw) to file; view: "limits" (the angular limits) or "full"."""
        from movrane_tools import picture  # Pillow only when a picture is asked for

        builder = self.builder
        picture.draw(file, picture.mesh_image(builder.GetImage()), self.frame,
                     ("a4 = stt (deg)", f"{self.a2_name} = {self.motor} (deg)"),
                     contours=movrane_py.WallContours_AsPoints(builder.GetWallContours()),
                     roadmap=movrane_py.VoronoiResults_GetBisectors(builder.GetVoronoiResults()),
                     path=path, start=start, target=target, size=size, title=title, numbered=numbered,
                     view=view)

    def export(self, vertices, file, fmt, comments=(), name=None):
        """Writes vertices (mesh degrees) to file in the format fmt; comments: (vertex index, text)
        of the comment lines that follow a vertex, in order; name: the output's name for the
        refusal (default file)."""
        rad = [(math.radians(m4), math.radians(m2)) for m4, m2 in vertices]
        exporter = FORMATS[fmt](file)
        for vertex, text in comments:
            exporter.AddVertexComment(vertex, text)
        if not self.builder.AcceptExporter(exporter, movrane_py.Vec2List_FromPairs(rad), True):
            raise PlanError(EXIT_WRITE, f"cannot write {file if name is None else name}")


class MoveChecker:
    """Makes path vertices (mesh degrees) safe for simultaneous motors: every sample of every
    move's bent line must lie on a free pixel, be free on the instrument itself, keep from the
    walls the wall distance that the path's search kept, or nine tenths of the move's
    straight-line clearance where that is less, and keep its objects min_clearance apart (the
    instrument's closest approach, in its length unit; 0: not asked). The samples are checked
    natively, without the interpreter lock, so that threads check moves at once.

    The script drives the moving crystal's table with its arm, to half the arm's angle at every
    vertex, where the image places it; on the way it runs at its own speed, ahead of that place
    or behind it. So each move is also checked as the drive it is: stt, the arm and the table
    started together, each at its speed, and the sample table held where it stands (a3, the
    instrument's degrees), every sample placed so on the instrument and asked for limits,
    collisions and min_clearance. A move that fails either check is split.

    speeds: deg/s of stt and the moving arm; table_speeds: of the moving crystal's table and the
    sample table."""

    def __init__(self, builder, frame, speeds, table_speeds, min_clearance=0.0):
        self.frame = frame
        self.builder = builder
        self.check = movrane_py.MoveCheck(builder)
        self.min_clearance = min_clearance
        self.speeds = tuple(speeds)
        self.table_speeds = tuple(table_speeds)

    @property
    def drive_speeds(self):
        """deg/s of stt, the moving arm, its table and the sample table."""
        return self.speeds + self.table_speeds

    def drive(self, a, b, a3):
        """Corner poses (mesh degrees: a4, a2, table, sample table) of the drive from vertex a to
        vertex b with the table going to half the arm's angle and the sample table held at a3."""
        held = a3 * self.frame.sense4
        return motion.drive_corners((a[0], a[1], a[1] / 2, held), (b[0], b[1], b[1] / 2, held), self.drive_speeds)

    def turn(self, at, a3_from, a3_to):
        """The poses of the sample table's turn at vertex at (mesh degrees) from a3_from to a3_to
        (instrument degrees), the arms and the crystal table standing."""
        s4 = self.frame.sense4
        return [(at[0], at[1], at[1] / 2, a3_from * s4), (at[0], at[1], at[1] / 2, a3_to * s4)]

    def drive_blocked(self, poses):
        """The (a4, a2) of the first blocked sample of a drive, or None."""
        hit = self.check.FirstBlockedDriveSample(poses, self.step, True, self.min_clearance)
        return None if hit is None else hit[:2]

    def turn_blocked(self, at, a3_from, a3_to):
        """Where the sample table's turn at the vertex (mesh degrees) is blocked: the sample
        table's angle (instrument degrees), or None."""
        hit = self.check.FirstBlockedDriveSample(self.turn(at, a3_from, a3_to), self.step, True, self.min_clearance)
        return None if hit is None else hit[3] * self.frame.sense4

    @property
    def step(self):
        return self.frame.step / 4  # every pixel a move crosses is sampled, several times

    def clearance_deg(self, vertices):
        """The least wall distance (degrees) of the samples of every move as the motors drive it."""
        driven = [tuple(vertices[0])]
        for a, b in zip(vertices, vertices[1:]):
            driven.extend(motion.bent_line(a, b, self.speeds)[1:])
        return math.degrees(self.check.PolylineClearance(driven, self.step, True))

    def describe_tables(self, planner, a3, turn_to=None, where="the target"):
        kf = planner.crystal.kf_fixed
        text = (f"the {planner.crystal.moving_crystal} table {'mth' if kf else 'ath'} goes with {planner.motor} to "
                f"half its angle ({self.table_speeds[0]:g} deg/s, checked as driven); the sample table sth stands "
                f"at a3 = {a3:.3f} deg")
        if turn_to is not None:
            text += f" and turns at {where} ({self.table_speeds[1]:g} deg/s), to a3 = {turn_to:.3f} deg"
        return text

    def describe_speeds(self, motor):
        return f"stt at {self.speeds[0]:g}, {motor} at {self.speeds[1]:g} deg/s"

    def collides(self, m4, m2, a3=None):
        if self.check.FirstBlockedSample([(m4, m2)], 1.0, True, 0, self.min_clearance) is not None:
            return True
        return a3 is not None and self.drive_blocked(self.drive((m4, m2), (m4, m2), a3)) is not None

    def closest_approach(self, vertices, a3, turn_to=None):
        """(distance, object, object, where in mesh degrees) of the least closest approach on
        the moves as the motors drive them, the tables with them (the sample table held at a3
        and, with turn_to, turning there at the last vertex), sampled as the check samples them."""
        drives = [self.drive(a, b, a3) for a, b in zip(vertices, vertices[1:])]
        drives = drives or [[tuple(vertices[0]) + (vertices[0][1] / 2, a3 * self.frame.sense4)]]
        if turn_to is not None:
            drives.append(self.turn(vertices[-1], a3, turn_to))
        return min((self.check.DriveClosestApproach(poses, self.step, True) for poses in drives),
                   key=lambda approach: approach[0])

    def describe_approach(self, approach, planner):
        distance, a, b, where = approach
        if a is None:
            return "no pair of objects is compared" if where is not None else "no move"
        return (f'{distance:.3g} between "{a}" and "{b}" (lengths of the instrument file), '
                + planner.where("", self.frame.to_instrument(*where)).lstrip())

    def drivable(self, vertices, wall_dist=None, a3=0.0):
        """The vertices with every move made drivable, and the number of moves that had to be
        split; raises PlanError when a move cannot be made safe. wall_dist: the distance that the
        path's search kept (the builder's unit), by default the builder's minimum wall distance;
        a3: where the sample table stands during the moves (instrument degrees)."""
        most = self.builder.GetMinDistToWalls() if wall_dist is None else wall_dist
        step = self.step
        vertices = [tuple(v) for v in vertices]
        out, splits = vertices[:1], 0

        def keeping(keep):
            # points: the move's bent line in the arms' plane, from one vertex to the next
            def check(points, step):
                hit = self.check.FirstBlockedSample(points, step, True, keep, self.min_clearance)
                return hit if hit is not None else self.drive_blocked(self.drive(points[0], points[-1], a3))
            return check

        def collides(m4, m2):
            return self.collides(m4, m2, a3)

        try:
            if len(vertices) < 2:
                return motion.make_drivable(vertices, self.speeds, collides, step, check=keeping(0))
            # move by move, each with the clearance its own straight line keeps
            for index, move in enumerate(zip(vertices, vertices[1:])):
                keep = min(most, DRIVEN_CLEARANCE_SHARE * self.check.PolylineClearance(list(move), step, True))
                try:
                    pieces, split = motion.make_drivable(move, self.speeds, collides, step, check=keeping(keep))
                except motion.UnsafeMove as err:
                    raise motion.UnsafeMove(index, *move, err.where) from None
                out.extend(pieces[1:])
                splits += split
            return out, splits
        except ValueError as err:
            raise PlanError(EXIT_INPUT, f"motor speeds: {err}") from None
        except motion.UnsafeMove as err:
            to = self.frame.to_instrument
            (a, b, hit) = (to(*err.start), to(*err.end), to(*err.where))
            raise PlanError(EXIT_UNSAFE, f"path refused: move {err.index + 1} from ({a[0]:.3f}, {a[1]:.3f}) to "
                            f"({b[0]:.3f}, {b[1]:.3f}) deg collides or comes too near an obstacle at "
                            f"({hit[0]:.3f}, {hit[1]:.3f}) deg as the motors drive it, even when split"
                            + self.nearer_than_asked(err.where)) from None

    def nearer_than_asked(self, where):
        """What comes nearer than min_clearance at the position (mesh degrees), for a refusal."""
        if not self.min_clearance > 0:
            return ""
        distance, a, b, _ = self.check.PolylineClosestApproach([where], 1.0, True)
        if a is None or not distance < self.min_clearance:
            return ""
        return f' ("{a}" and "{b}" {distance:.3g} apart there, --min-clearance {self.min_clearance:g})'
