"""The `movrane show` command: the instrument's floor plan at one position, drawn with matplotlib
from the module's floor plan, so that what is drawn is what the collision check compares."""
import argparse
import math
import os

import movrane_py

from movrane_tools.atomic import AtomicOutputs
from movrane_tools.crystal import Unreachable
from movrane_tools.planner import EXIT_OK, EXIT_UNREACHABLE, PlanError, Planner, read_instrument, write_errors
from movrane_tools.settings import PICTURE_SIZE, MeshSettings

DESCRIPTION = """\
Draw the floor plan of the instrument at one position: the walls and the objects of the three
axes as the collision check sees them (boxes as their footprints, cylinders and spheres as
circles), coloured by axis, the beam from the monochromator to the sample, the analyser and the
detector, and the pairs of objects that collide there or, where nothing does, the two that come
closest, with their distance in the lengths of the instrument file.

The position is given as (h, k, l, E) with the crystal options, or as the angles a4 and a2 in
degrees as the instrument reads them (the senses applied; a2 is the moving crystal's, as for
`movrane plan`); the fixed crystal stands turned to the fixed wave number and the crystal tables
at half their arms' angles. At (h, k, l, E) the sample table stands at the point's a3, as `movrane
plan` turns it there; at a4 and a2 alone it stands where the configuration space places it, at
half of a4. Without a position, the instrument stands at the angles of the instrument file.
"""

EPILOG = """\
exit status: 0 picture written (also for a position that collides or lies outside the angular
limits); 1 bad input (instrument file, crystal); 2 bad usage; 3 the position cannot be reached;
6 the picture cannot be written.

example:
  movrane show examples/instrument.xml --crystal examples/crystal.json --at 1 0 1 2.5 -o floor.png
"""

AXIS_COLOURS = {"wall": "#7f7f7f", "monochromator": "#1f77b4", "sample": "#2ca02c", "analyser": "#ff7f0e"}
HIT_COLOUR = "#d62728"


def show_parser(sub):
    from movrane_tools import cli

    p = sub.add_parser("show", help="draw the instrument's floor plan at one position",
                       description=DESCRIPTION, epilog=EPILOG, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("instrument", help="instrument file (XML)")
    cli._crystal_arguments(p)
    g = p.add_argument_group("position", "where the instrument stands (default: the instrument file's angles)")
    e = g.add_mutually_exclusive_group()
    e.add_argument("--at", nargs=4, type=cli._finite, metavar=("H", "K", "L", "E"),
                   help="reciprocal-lattice point (r.l.u.) and energy transfer in meV")
    e.add_argument("--at-angles", nargs=2, type=cli._finite, metavar=("A4", "A2"), help="a4 and a2 in degrees")
    g = p.add_argument_group("output")
    g.add_argument("-o", "--output", required=True, metavar="FILE.png", help="picture to write")
    g.add_argument("--size", type=cli._size, default=PICTURE_SIZE, metavar="WxH",
                   help="picture size in pixels (default {}x{})".format(*PICTURE_SIZE))
    g.add_argument("-q", "--quiet", action="store_true", help="no report lines")
    # the planning context reads its mesh settings; the picture is the only output
    p.set_defaults(run=_run_show, parser=p, picture=None, no_picture=True,
                   **{name: getattr(MeshSettings(), name) for name in MeshSettings.names()})
    return p


def _run_show(opts):
    from movrane_tools import cli

    return cli._run("show", show, opts, [], [("the instrument file", opts.instrument),
                                             ("the crystal file", opts.crystal)])


def floor_plan_of(opts):
    """The module's floor plan at the position of the options, and the position's description."""
    if opts.at is None and opts.at_angles is None:
        return read_instrument(opts.instrument).GetFloorPlan(), "at the instrument file's angles"
    planner = Planner.of_options(opts)
    try:
        angles, text = planner.position("the position", opts.at, opts.at_angles)
    except Unreachable as err:
        raise PlanError(EXIT_UNREACHABLE, str(err)) from None
    where = planner.where(text, angles)
    if opts.at is None:
        return movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed, *(math.radians(a) for a in angles)), where
    # the sample table where the plan turns it for the point, the crystal's with its arm
    a3 = planner.table_angle(opts.at)
    a4, a2 = angles
    plan = movrane_py.floor_plan(planner.space, planner.crystal.kf_fixed,
                                 *(math.radians(a) for a in (a4, a2, a2 / 2, a3)))
    return plan, f"{where}, sample table a3 = {a3:.3f} deg"


def verdict(plan):
    """One line: what collides, or the closest pair and its distance."""
    fs = plan["footprints"]
    limits = "" if plan["within_limits"] else " (outside the angular limits)"
    if plan["colliding"]:
        pairs = "; ".join(f'"{fs[i]["name"]}" and "{fs[j]["name"]}"' for i, j in plan["colliding"])
        return f"collides{limits}: {pairs}"
    distance, i, j, _, _ = plan["closest"]
    if i is None:
        return f"free{limits}: no pair of objects is compared"
    return f'free{limits}: closest "{fs[i]["name"]}" and "{fs[j]["name"]}", {distance:.3g} apart'


def show(opts, say):
    plan, where = floor_plan_of(opts)
    line = verdict(plan)
    with write_errors():
        outputs = AtomicOutputs(opts.output)
        with outputs:
            draw(outputs.temp(opts.output), plan, opts.size,
                 f"{os.path.basename(str(opts.instrument))}: {where}\n{line}")
            outputs.commit()
    say(f"{where}: {line}")
    say(f"wrote {opts.output}")
    return EXIT_OK


# ----------------------------------------------------------------------------
# the drawing
# ----------------------------------------------------------------------------

def _points(f):
    """Points that bound the footprint, for the extent of the drawing."""
    if f["kind"] == "polygon":
        return list(f["points"])
    (x, y), r = f["centre"], f["radius"]
    return [(x - r, y - r), (x + r, y + r)]


def _along(origin, angle, length):
    return origin[0] + length * math.cos(angle), origin[1] + length * math.sin(angle)


def beam(plan):
    """The beam's corners: from the guide to the monochromator, the sample, the analyser and on
    to the far end of the analyser's outgoing objects (the detector)."""
    mono, sample, ana = plan["axes"]
    reach = [(x - ana["position"][0]) * math.cos(ana["outgoing"]) + (y - ana["position"][1]) * math.sin(ana["outgoing"])
             for f in plan["footprints"] if f["axis"] == "analyser" and f["side"] == "outgoing" for x, y in _points(f)]
    detector = max(reach, default=math.dist(sample["position"], ana["position"]))
    guide = 1.5 * math.dist(mono["position"], sample["position"])
    return [_along(mono["position"], mono["incoming"], -guide), mono["position"], sample["position"],
            ana["position"], _along(ana["position"], ana["outgoing"], detector)]


def _centre(f):
    x, y = zip(*_points(f))
    return sum(x) / len(x), sum(y) / len(y)


def _label(ax, fs, marked, colour):
    """The names of the marked footprints, each pushed away from the middle of them all, so
    that the names of a pair do not cover each other."""
    if not marked:
        return
    centres = {i: _centre(fs[i]) for i in marked}
    mx, my = (sum(c[k] for c in centres.values()) / len(centres) for k in (0, 1))
    placed = []
    for i, (x, y) in sorted(centres.items()):
        d = math.hypot(x - mx, y - my)
        ux, uy = ((x - mx) / d, (y - my) / d) if d > 0 else (0.0, 1.0)
        # objects about one centre (an arm and the shielding at its end): one name under the other
        below = sum(1 for c in placed if math.dist(c, (x, y)) < 0.3)
        placed.append((x, y))
        ax.annotate(fs[i]["name"], (x, y), xytext=(28 * ux, 28 * uy - 11 * below), textcoords="offset points",
                    fontsize=8,
                    ha="center", va="center", color=colour, zorder=8,
                    bbox=dict(boxstyle="round,pad=0.2", facecolor="white", edgecolor="none", alpha=0.8))


def draw(file, plan, size, title):
    """Draws the floor plan to file (PNG) at size (width, height) pixels."""
    from matplotlib.figure import Figure  # matplotlib only when a floor plan is drawn
    from matplotlib.lines import Line2D
    from matplotlib.patches import Circle, Patch, Polygon

    fs = plan["footprints"]
    hit = {i for pair in plan["colliding"] for i in pair}
    distance, ci, cj, p, q = plan["closest"]
    near = set() if plan["colliding"] or ci is None else {ci, cj}

    dpi = 100
    fig = Figure(figsize=(size[0] / dpi, size[1] / dpi), dpi=dpi)
    ax = fig.add_subplot()
    for index, f in enumerate(fs):
        colour = AXIS_COLOURS[f["axis"]]
        edge, width = (HIT_COLOUR, 2.5) if index in hit else ("black", 1.8) if index in near else (colour, 1.0)
        style = dict(facecolor=colour, alpha=0.35 if f["axis"] != "wall" else 0.5, edgecolor=edge, linewidth=width)
        if f["kind"] == "polygon":
            ax.add_patch(Polygon(f["points"], closed=True, **style))
        else:
            ax.add_patch(Circle(f["centre"], f["radius"], **style))
    # edges drawn again without fill, so that a filled object on top hides no outline
    for index in sorted(hit | near):
        f = fs[index]
        outline = dict(fill=False, edgecolor=HIT_COLOUR if index in hit else "black", linewidth=2.5, zorder=4)
        ax.add_patch(Polygon(f["points"], closed=True, **outline) if f["kind"] == "polygon"
                     else Circle(f["centre"], f["radius"], **outline))

    _label(ax, fs, hit, HIT_COLOUR)
    _label(ax, fs, near, "black")

    corners = beam(plan)
    bx, by = zip(*corners)
    ax.plot(bx, by, color="#9467bd", linewidth=1.2, linestyle="--", zorder=3)
    for axis in plan["axes"]:
        ax.plot(*axis["position"], marker="+", color="black", markersize=10, zorder=5)
    if near:
        ax.plot([p[0], q[0]], [p[1], q[1]], color="black", linewidth=1.5, marker="o", markersize=3, zorder=6)
        # beside the line, not on it
        length = math.dist(p, q)
        nx, ny = (q[1] - p[1]) / length, (p[0] - q[0]) / length
        ax.annotate(f"{distance:.3g}", ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2), xytext=(14 * nx, 14 * ny),
                    textcoords="offset points", fontsize=9, fontweight="bold", ha="center", va="center", zorder=7,
                    bbox=dict(boxstyle="round,pad=0.2", facecolor="white", edgecolor="none", alpha=0.8))

    xs, ys = zip(*([pt for f in fs for pt in _points(f)] + corners))
    pad = 0.03 * max(max(xs) - min(xs), max(ys) - min(ys), 1e-9)
    ax.set_xlim(min(xs) - pad, max(xs) + pad)
    ax.set_ylim(min(ys) - pad, max(ys) + pad)
    ax.set_aspect("equal")
    ax.set_xlabel("x (lengths of the instrument file)")
    ax.set_ylabel("y")
    ax.set_title(title, fontsize=10)
    ax.grid(True, linewidth=0.3, alpha=0.5)
    legend = [Patch(facecolor=c, alpha=0.5, label=name) for name, c in AXIS_COLOURS.items()]
    legend.append(Line2D([], [], color="#9467bd", linestyle="--", label="beam"))
    legend.append(Patch(facecolor="none", edgecolor=HIT_COLOUR, linewidth=2, label="colliding")
                  if plan["colliding"] else Line2D([], [], color="black", marker="o", label="closest"))
    ax.legend(handles=legend, loc="best", fontsize=8)
    fig.tight_layout()
    fig.savefig(file, format="png")
