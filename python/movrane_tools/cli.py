"""The `movrane` command."""
import argparse
import contextlib
import math
import os
import signal
import sys
import threading

DESCRIPTION = """\
Plan a collision-free move of a triple-axis spectrometer between two scattering conditions and
write it for the instrument control system, with a picture of the configuration space.

Angles are in degrees as the instrument reads them, signed by the scattering senses: a4 is the
sample scattering angle (stt), a2 the scattering angle of the crystal that moves with the energy
transfer (the monochromator, mtt, when kf is fixed; the analyser, att, when ki is fixed). The
crystal that stays put is turned to the fixed wave number before the mesh is computed.

Every exported move is checked as the control system drives it: both motors start together and
each runs at its own speed (from the instrument file), so the instrument follows a bent line
rather than the straight one. A move whose bent line collides, or passes nearer to an obstacle
than nine tenths of its straight line's clearance (or of --min-wall-dist, where that is less),
or brings two objects nearer to each other than --min-clearance, is split until it does not; a
path that cannot be made safe is refused. The report names the two objects that come closest on
the written path and their distance. Outputs are written whole or not at all.

The NICOS script drives only what was checked. Before anything moves it stops with a message
unless the fixed crystal's wave number (kf or ki, which it never drives) reads the planned
value within 0.001 1/A, every motor stands at the path's first vertex within 0.05 deg, tas
reads a start given as (h, k, l, E), and every position is allowed (isAllowed). It zeroes the
backlash of the driven motors and turns the air on, and restores both, also when it stops
midway. Each path line drives stt, the moving crystal's arm and its table to half the arm's
angle (mtt and mth; att and ath when ki is fixed), the three at their own speeds, as the check
follows them; the sample table (sth) stands still and turns at a target given as (h, k, l, E),
after which tas must read the target. A header says what the script is. The NOMAD lines carry
the instrument's angles (senses applied; a6 when ki is fixed), the raw table the configuration
space's (without the senses).
"""

EPILOG = """\
exit status: 0 path written; 1 bad input (instrument file, crystal, mesh); 2 bad usage (also --devices);
3 start or target unreachable, outside the limits or colliding; 4 no path found;
5 path refused because a move cannot be driven safely; 6 an output cannot be written;
130 interrupted, 143 terminated (nothing written either way).

example:
  movrane plan examples/instrument.xml --crystal examples/crystal.json \\
      --start 1 0 0 0 --target 1 0 1 2.5 --format nicos -o path.py --picture path.png
"""


SCAN_DESCRIPTION = """\
Plan the moves of a whole scan and write them as one NICOS script (and the same moves as a raw
table), from the instrument's position before the scan through every scan point in order.

With the fixed wave number the fixed crystal stands still during the scan, so one mesh of the
configuration space serves every move: it is built once, and the moves are planned on it in
parallel. Each point's moves are followed in the script by a marker line ("# point 3 of 20:
...") and, with --at-point, by a command such as count(60).

Every move is checked as the control system drives it, as for `movrane plan`, and the script
checks, restores and names its devices as that one does; at each point the sample table turns
to the point's a3 and tas must read the point before --at-point runs. A scan point that
cannot be reached (its scattering condition, outside the angular limits or the mesh, colliding,
or without a path) is listed with the reason: by default nothing is written, with
--skip-unreachable the point is left out (the script says so at its place) and the next move
starts from the last point reached. Outputs are written whole or not at all.

The scan file is a plain table with one point per line: h, k, l (r.l.u.) and the energy
transfer E (meV), separated by blanks or commas. A # starts a comment that runs to the end of
the line; blank lines are ignored, and so is a first line that names the columns (h k l E).
Angles are in degrees as the instrument reads them, signed by the scattering senses.
"""

SCAN_EPILOG = """\
exit status: 0 scan written; 1 bad input (instrument file, crystal, scan file, mesh, --at-point);
2 bad usage (also --devices); 3 the start or a scan point cannot be reached (without --skip-unreachable: any point;
with it: none can); 6 an output cannot be written; 130 interrupted, 143 terminated (nothing written
either way).

example:
  movrane scan examples/instrument.xml examples/scan.txt --crystal examples/crystal.json \\
      --start 1 0 0 0 --at-point 'count(60)' -o scan.py
"""


def _size(text):
    try:
        w, h = (int(v) for v in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected WIDTHxHEIGHT in pixels, got {text!r}") from None
    if not (50 <= w <= 10000 and 50 <= h <= 10000):
        raise argparse.ArgumentTypeError("picture sides must lie between 50 and 10000 pixels")
    return w, h


def _number(kind, accept, condition):
    """An argparse type: a finite number of kind for which accept(value) holds."""
    def convert(text):
        try:
            value = kind(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"expected a number, got {text!r}") from None
        if not math.isfinite(value):
            raise argparse.ArgumentTypeError(f"expected a finite number, got {text}")
        if not accept(value):
            raise argparse.ArgumentTypeError(f"{condition}, got {text}")
        return value
    return convert


MAX_THREADS = 256

_finite = _number(float, lambda v: True, "")
_non_negative = _number(float, lambda v: v >= 0, "must not be negative")


def _wall_distance(text):
    return "auto" if text == "auto" else _non_negative(text)
_positive_float = _number(float, lambda v: v > 0, "must be positive")
_threads = _number(int, lambda v: 0 < v <= MAX_THREADS, f"must be positive and at most {MAX_THREADS}")


def _crystal_arguments(p):
    g = p.add_argument_group("crystal", "the sample and the spectrometer's crystals; options override the file")
    g.add_argument("--crystal", metavar="FILE",
                   help='JSON file with any of the keys "lattice" [a, b, c], "angles" [alpha, beta, gamma], '
                        '"plane" [h1, k1, l1, h2, k2, l2], "dmono", "dana", "senses" [mono, sample, ana] '
                        '(each 1 or -1), and "kf" or "ki"')
    g.add_argument("--lattice", nargs=3, type=float, metavar=("A", "B", "C"),
                   help="lattice constants in A (default 5 5 5)")
    g.add_argument("--lattice-angles", nargs=3, type=float, metavar=("ALPHA", "BETA", "GAMMA"),
                   help="lattice angles in degrees (default 90 90 90)")
    g.add_argument("--plane", nargs=6, type=float, metavar=("H1", "K1", "L1", "H2", "K2", "L2"),
                   help="two reciprocal-lattice vectors spanning the scattering plane (default 1 0 0 0 1 0)")
    g.add_argument("--dmono", type=float, metavar="D", help="monochromator d-spacing in A (default 3.355)")
    g.add_argument("--dana", type=float, metavar="D", help="analyser d-spacing in A (default 3.355)")
    g.add_argument("--senses", metavar="SSS",
                   help="scattering senses of monochromator, sample and analyser as three signs (default +-+; "
                        "write --senses=-++ when the first is -)")
    k = g.add_mutually_exclusive_group()
    k.add_argument("--kf", type=float, metavar="K", help="keep kf fixed at K 1/A (the default, at 1.4)")
    k.add_argument("--ki", type=float, metavar="K", help="keep ki fixed at K 1/A")


def _position_arguments(p, name, description):
    g = p.add_argument_group(name, description)
    e = g.add_mutually_exclusive_group(required=True)
    e.add_argument(f"--{name}", nargs=4, type=_finite, metavar=("H", "K", "L", "E"),
                   help="reciprocal-lattice point (r.l.u.) and energy transfer in meV")
    e.add_argument(f"--{name}-angles", nargs=2, type=_finite, metavar=("A4", "A2"), help="a4 and a2 in degrees")
    if name == "start":
        g.add_argument("--start-a3", type=_finite, metavar="A3",
                       help="the sample table's angle at the start in degrees, where the moves are checked with it "
                            "and where the script expects it (default: where --start puts it, in -180 to 180 deg; "
                            "with --start-angles the instrument file's angle)")


def _devices_argument(g):
    from movrane_tools.scripts import ROLES

    g.add_argument("--devices", action="append", metavar="ROLE=NAME,...|FILE",
                   help="the setup's device names that the NICOS script uses, as ROLE=NAME pairs separated by "
                        "commas or a JSON file {\"ROLE\": \"NAME\"}; may be repeated. Roles (each named as itself by "
                        f"default): {', '.join(ROLES)}")


def _mesh_arguments(p):
    from movrane_tools.planner import AUTO_CLEARANCE_SHARE, BACKENDS, STRATEGIES
    from movrane_tools.settings import MeshSettings

    D = MeshSettings()
    g = p.add_argument_group("mesh", "the configuration space and the roadmap")
    g.add_argument("--step", type=_positive_float, default=D.step, metavar="DEG",
                   help="angular size of one pixel in degrees (default %(default)s)")
    for name, axis in (("a4_range", "a4"), ("a2_range", "a2")):
        lo, hi = getattr(D, name)
        g.add_argument(f"--{axis}-range", nargs=2, type=_finite, default=[lo, hi], metavar=("FROM", "TO"),
                       help=f"range of |{axis}| in degrees, senses taken out (default {lo:g} {hi:g})")
    g.add_argument("--backend", choices=sorted(BACKENDS), default=D.backend,
                   help="Voronoi backend of the roadmap (default %(default)s)")
    g.add_argument("--strategy", choices=sorted(STRATEGIES), default=D.strategy,
                   help="shortest: shortest roadmap path; penalise-walls: roadmap edges near walls cost more "
                        "(default %(default)s)")
    g.add_argument("--threads", type=_threads, default=D.threads, metavar="N",
                   help="threads for the configuration space (default %(default)s)")
    g.add_argument("--min-wall-dist", type=_wall_distance, default=D.min_wall_dist, metavar="DEG|auto",
                   help="distance in degrees that the roadmap keeps from obstacles (its edges nearer to them are "
                        "dropped, which closes passages narrower than twice it); auto (the default): the widest "
                        f"way, each path keeping {AUTO_CLEARANCE_SHARE:g} of the largest clearance that any way "
                        "between its ends keeps, on the shortest way that does")


def _clearance_argument(g):
    from movrane_tools.settings import MeshSettings

    g.add_argument("--min-clearance", type=_non_negative, default=MeshSettings().min_clearance, metavar="LENGTH",
                   help="closest approach of two objects (in the lengths of the instrument file) that every move "
                        "keeps as the motors drive it; a move that cannot keep it is refused (default 0: none)")


def _picture_arguments(g, what):
    from movrane_tools.settings import PICTURE_SIZE

    g.add_argument("--picture", metavar="FILE.png",
                   help=f"picture of the configuration space, roadmap and {what} (default: the output's name "
                        "with .png)")
    g.add_argument("--no-picture", action="store_true", help="write no picture")
    g.add_argument("--picture-size", type=_size, default=PICTURE_SIZE, metavar="WxH",
                   help="picture size in pixels (default {}x{})".format(*PICTURE_SIZE))
    g.add_argument("--picture-view", choices=("limits", "full"), default="limits",
                   help="limits: the angular limits with a small margin; full: the whole mesh ranges "
                        "(default %(default)s)")
    g.add_argument("--html", metavar="FILE.html",
                   help=f"a page that works offline: the configuration space with the {what} and the floor plan, "
                        "the instrument driven along it with a slider")
    g.add_argument("-q", "--quiet", action="store_true", help="no progress lines")


def plan_parser(sub):
    from movrane_tools.planner import FORMATS

    p = sub.add_parser("plan", help="plan a path and write it for the control system",
                       description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("instrument", help="instrument file (XML)")
    _crystal_arguments(p)
    for name in ("start", "target"):
        _position_arguments(p, name, f"the {name} position, as a scattering condition or as angles")
    _mesh_arguments(p)
    _clearance_argument(p.add_argument_group("moves", "the moves as the motors drive them"))

    g = p.add_argument_group("output")
    g.add_argument("--format", choices=sorted(FORMATS), default="nicos",
                   help="nicos: NICOS script, in the instrument's angles (the senses applied), with its header, "
                        "checks and restore; nomad: NOMAD commands, the instrument's angles (a2, or a6 when ki is "
                        "fixed) of the arms only; raw: plain table of the configuration space's angles, without the "
                        "senses (default %(default)s)")
    g.add_argument("-o", "--output", required=True, metavar="FILE", help="path file to write")
    _devices_argument(g)
    _picture_arguments(g, "path")
    p.set_defaults(run=_run_plan, parser=p)
    return p


def scan_parser(sub):
    p = sub.add_parser("scan", help="plan the moves of a whole scan and write one script",
                       description=SCAN_DESCRIPTION, epilog=SCAN_EPILOG,
                       formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("instrument", help="instrument file (XML)")
    p.add_argument("scan", help="scan file: one point per line, the columns h k l E (r.l.u., meV); # comments")
    _crystal_arguments(p)
    _position_arguments(p, "start", "the instrument's position before the scan, as a scattering condition or as "
                                    "angles")
    _mesh_arguments(p)
    g = p.add_argument_group("moves")
    _clearance_argument(g)
    g.add_argument("--query-threads", type=_threads, default=None, metavar="N",
                   help="threads that plan the moves on the mesh (default: the processors, at most 4)")
    g = p.add_argument_group("unreachable points")
    g.add_argument("--skip-unreachable", action="store_true",
                   help="leave out points that cannot be reached and drive on to the next (default: list them "
                        "and write nothing)")

    g = p.add_argument_group("output")
    g.add_argument("-o", "--output", required=True, metavar="FILE",
                   help="NICOS script to write, in the instrument's angles (the senses applied)")
    g.add_argument("--table", metavar="FILE",
                   help="raw table of the same moves, in the configuration space's angles without the senses "
                        "(default: the output's name with _table.txt)")
    g.add_argument("--no-table", action="store_true", help="write no raw table")
    g.add_argument("--at-point", metavar="COMMAND",
                   help="one line of script run at every point once it is reached (after its moves, its marker "
                        "line, the sample table's turn and the check that tas reads the point), such as 'count(60)'")
    _devices_argument(g)
    _picture_arguments(g, "the whole route, the points numbered")
    p.set_defaults(run=_run_scan, parser=p)
    return p


def _output_names(opts, outputs, inputs):
    """Fills in the default name of the picture and checks that every output is a file of its
    own: not an input, not another output (compared as the files they are, through links), and
    a name the system can take."""
    from movrane_tools.planner import EXIT_USAGE, PlanError

    if opts.no_picture:
        opts.picture = None
    elif not opts.picture:
        opts.picture = os.path.splitext(opts.output)[0] + ".png"
    outputs = [(what, str(name)) for what, name in [("the output", opts.output), ("the picture", opts.picture),
                                                     ("the page", getattr(opts, "html", None))] + outputs if name]
    inputs = [(what, str(name)) for what, name in inputs if name]
    for what, name in outputs + inputs:
        if "\0" in name:  # the system would cut the name there
            raise PlanError(EXIT_USAGE, f"{what} {name!r} holds a NUL character")
    for i, (what, name) in enumerate(outputs):
        for other, other_name in outputs[i + 1:] + inputs:
            if _same_file(name, other_name):
                raise PlanError(EXIT_USAGE, f"{what} and {other} must be different files")


def _same_file(a, b):
    if os.path.realpath(a) == os.path.realpath(b):
        return True
    try:
        return os.path.samefile(a, b)
    except OSError:  # one of them does not exist yet
        return False


def _check_ranges(opts):
    for name in ("a4_range", "a2_range"):
        lo, hi = getattr(opts, name)
        if not lo < hi:
            opts.parser.error(f"--{name.replace('_', '-')} needs FROM < TO")


class Terminated(Exception):
    """SIGTERM, raised where the program is, so that its with-blocks discard what they began."""


def _terminate(signum, frame):
    raise Terminated


@contextlib.contextmanager
def _sigterm_raises():
    if threading.current_thread() is not threading.main_thread():
        yield  # signal handlers can only be set on the main thread
        return
    previous = signal.signal(signal.SIGTERM, _terminate)
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)


def _run(command, job, opts, outputs, inputs):
    from movrane_tools.planner import PlanError

    say = (lambda text: None) if opts.quiet else (lambda text: print(text, flush=True))
    try:
        with _sigterm_raises():
            _output_names(opts, outputs, inputs)
            return job(opts, say)
    except PlanError as err:
        print(f"movrane {command}: error: {err}", file=sys.stderr, flush=True)
        return err.code
    except KeyboardInterrupt:
        print(f"movrane {command}: interrupted; nothing written", file=sys.stderr, flush=True)
        return 130
    except Terminated:
        print(f"movrane {command}: terminated; nothing written", file=sys.stderr, flush=True)
        return 128 + signal.SIGTERM


def _run_plan(opts):
    from movrane_tools.plan import plan

    _check_ranges(opts)
    return _run("plan", plan, opts, [], [("the instrument file", opts.instrument), ("the crystal file", opts.crystal)])


def _run_scan(opts):
    from movrane_tools.scan import scan

    if opts.no_table:
        opts.table = None
    elif not opts.table:
        opts.table = os.path.splitext(opts.output)[0] + "_table.txt"
    _check_ranges(opts)
    return _run("scan", scan, opts, [("the table", opts.table)],
                [("the scan file", opts.scan), ("the instrument file", opts.instrument),
                 ("the crystal file", opts.crystal)])


def parser():
    p = argparse.ArgumentParser(prog="movrane", description="Collision-free moves of a triple-axis spectrometer.")
    sub = p.add_subparsers(dest="command", metavar="COMMAND", required=True)
    plan_parser(sub)
    scan_parser(sub)
    from movrane_tools.show import show_parser
    show_parser(sub)
    return p


def suggest_option(p, argv):
    """Stops with a usage error that names the nearest known option when argv holds an option
    that the command does not know (nor abbreviates); otherwise returns."""
    import difflib

    commands = next(a for a in p._actions if isinstance(a, argparse._SubParsersAction)).choices
    at = next((i for i, token in enumerate(argv) if not token.startswith("-")), None)
    command = commands.get(argv[at]) if at is not None else None
    if command is None:
        return
    known = [name for action in command._actions for name in action.option_strings]
    long = [name for name in known if name.startswith("--")]
    for token in argv[at + 1:]:
        if token == "--":
            return
        if not token.startswith("-") or token == "-" or command._negative_number_matcher.match(token):
            continue
        name = token.split("=", 1)[0]
        if name in known or token[:2] in known or any(k.startswith(name) for k in long if name.startswith("--")):
            continue
        nearest = difflib.get_close_matches(name, long, n=1, cutoff=0.6)
        if nearest:
            command.error(f"unrecognized option {name}: did you mean {nearest[0]}?")


def main(argv=None):
    argv = sys.argv[1:] if argv is None else [str(a) for a in argv]
    p = parser()
    suggest_option(p, argv)
    opts = p.parse_args(argv)
    return opts.run(opts)


if __name__ == "__main__":
    sys.exit(main())
