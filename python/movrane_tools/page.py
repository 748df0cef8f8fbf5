"""The planned path as one self-contained HTML page: the configuration space with its contours,
roadmap and path on the left, the floor plan on the right, and a slider that drives the
instrument along the path as the motors drive it. The floor plan of every frame is computed here
by the module, with the tables where the script's motors hold them. For hover and click the page
places the objects itself, at the pointer's position: every footprint in its axis's frame and the
chain of the axes' frames, read off one floor plan of the module, turned by the angles at which
the configuration space places the instrument there; the verdict there is the image's pixel, and
the page tests the pairs that the module compares (its list of them is embedded) for the ones
that overlap there, or the closest.
"""
import base64
import io
import json
import math
from importlib import resources

import movrane_py

from movrane_tools import motion

# frames of the driven path, spread over the drive time (every vertex is a frame of its own)
FRAMES = 400
DECIMALS = 4
# the footprints in their axes' frames and the frames' chain: the page composes them and
# measures the pairs' distances from them, which near a contact must hold to far more than the
# drawing needs (the error of the composition also grows with the distance from the axis)
LOCAL_DECIMALS = 12

MESH_COLOURS = ((120, (255, 255, 255)), (248, (215, 215, 215)), (256, (90, 90, 90)))


def _r(v):
    return round(float(v), DECIMALS)


def _png(image):
    """The mesh image (mode L) as a base64 PNG in the picture's colours: free white, outside
    the limits light grey, colliding dark grey."""
    # one table per band, red then green then blue
    lut = [next(colour for upper, colour in MESH_COLOURS if value < upper)[band]
           for band in range(3) for value in range(256)]
    coloured = image.convert("RGB").point(lut)
    out = io.BytesIO()
    coloured.save(out, format="PNG", optimize=True)
    return base64.b64encode(out.getvalue()).decode("ascii")


def _geometry(f):
    if f["kind"] == "polygon":
        return [_r(c) for p in f["points"] for c in p]
    return [_r(f["centre"][0]), _r(f["centre"][1]), _r(f["radius"])]


def _state(plan, moving):
    """A floor plan as the page keeps it: the geometry of the footprints that move, the colliding
    pairs, the closest pair (distance, i, j, point, point) and whether within the limits."""
    distance, i, j, p, q = plan["closest"]
    closest = None if i is None else [_r(distance), i, j, [_r(p[0]), _r(p[1])], [_r(q[0]), _r(q[1])]]
    return {"g": [_geometry(plan["footprints"][k]) for k in moving], "c": [list(c) for c in plan["colliding"]],
            "n": closest, "l": bool(plan["within_limits"])}


def driven_frames(moves, speeds, count=FRAMES):
    """(time, move number, pose) of the instrument driven through moves, pairs (from, to) of
    poses of any number of motors, all started together at the start of each move and each
    running at its own speed: count frames evenly spread in time, and the end of every move.
    A pose holds every motor's angle, as the moves have them."""
    moves = list(moves)
    times = [motion.drive_time(a, b, speeds) for a, b in moves]
    total = sum(times)
    frames = [(0.0, 1, tuple(moves[0][0]))]
    begin = 0.0
    for move, ((a, b), duration) in enumerate(zip(moves, times), 1):
        steps = max(1, math.ceil(count * duration / total)) if total > 0 else 1
        frames.extend((begin + duration * k / steps, move, motion.position_at(a, b, speeds, duration * k / steps))
                      for k in range(1, steps + 1))
        begin += duration
    return frames


def _wrapped(angle):
    return math.remainder(angle, math.tau)


def _in_frame(point, frame):
    """The floor point in the frame (x, y, direction)."""
    x, y, t = frame
    c, s = math.cos(t), math.sin(t)
    dx, dy = point[0] - x, point[1] - y
    return c * dx + s * dy, c * dy - s * dx


def axes_chain(plan):
    """Per axis of the floor plan its incoming frame (x, y, direction) in the outgoing frame of
    the axis before it, the monochromator's in the floor: what the incoming angles and the zero
    positions make of it, for all positions alike."""
    chain, base = [], (0.0, 0.0, 0.0)
    for axis in plan["axes"]:
        x, y = _in_frame(axis["position"], base)
        chain.append((x, y, _wrapped(axis["incoming"] - base[2])))
        base = (*axis["position"], axis["outgoing"])
    return chain


def local_geometry(plan, k):
    """The geometry of footprint k of the floor plan in the frame of its axis's side."""
    f = plan["footprints"][k]
    axis = next(a for a in plan["axes"] if a["name"] == f["axis"])
    frame = (*axis["position"], axis[f["side"]])
    if f["kind"] == "polygon":
        return [c for p in f["points"] for c in _in_frame(p, frame)]
    return [*_in_frame(f["centre"], frame), f["radius"]]


AXES = ("monochromator", "sample", "analyser")
SIDES = ("incoming", "internal", "outgoing")


def page_data(planner, drive, start=None, target=None, title="", frames=FRAMES):
    """The page's data for a drive (scripts.Drive); start and target in instrument degrees."""
    from movrane_tools import picture  # Pillow

    builder, frame, space = planner.builder, planner.frame, planner.space
    kf = planner.crystal.kf_fixed

    def plan_at(a4, a2, table, a3):
        return movrane_py.floor_plan(space, kf, *(math.radians(v) for v in (a4, a2, table, a3)))

    image = picture.mesh_image(builder.GetImage())
    box = picture.view_box(image, "limits")
    image = image.crop(box)
    # the pixel grid is linear in the angles: an origin and a step along each pixel axis
    o4, o2 = frame.pixel_to_degrees(box[0], box[1])
    x4, _ = frame.pixel_to_degrees(box[0] + 1, box[1])
    _, y2 = frame.pixel_to_degrees(box[0], box[1] + 1)
    far4, far2 = frame.pixel_to_degrees(box[2], box[3])

    def degrees(line):
        return [c for x, y in line for c in (_r(v) for v in frame.pixel_to_degrees(x, y))]

    contours = [degrees(line) for line in movrane_py.WallContours_AsPoints(builder.GetWallContours()) if len(line) >= 2]
    roadmap = [degrees(line) for line in movrane_py.VoronoiResults_GetBisectors(builder.GetVoronoiResults())
               if len(line) >= 2]

    moves = list(drive.moves())
    vertices = [moves[0][0][:2]] + [b[:2] for _, b in moves]
    first = plan_at(*moves[0][0])
    footprints = first["footprints"]
    moving = [k for k, f in enumerate(footprints) if f["axis"] != "wall"]
    static = [{"name": f["name"], "axis": f["axis"], "side": f["side"], "kind": f["kind"],
               "g": None if f["axis"] != "wall" else _geometry(f)} for f in footprints]

    driven = []
    for time, move, pose in driven_frames(moves, drive.speeds, frames):
        state = _state(plan_at(*pose), moving)
        state.update(t=round(time, 3), m=move, a=[_r(pose[0]), _r(pose[1])], i=[_r(pose[2]), _r(pose[3])])
        driven.append(state)

    # hover and click: the page turns the footprints in their frames to the pointer's position
    # as the image places the instrument there, the fixed crystal's arm where it stands
    instr = space.GetInstrument()
    fixed = instr.GetAnalyser() if kf else instr.GetMonochromator()
    hover = {"mono_moves": bool(kf), "fixed": round(fixed.GetAxisAngleOut(), LOCAL_DECIMALS),
             "chain": [[round(v, LOCAL_DECIMALS) for v in link] for link in axes_chain(first)],
             "shapes": [[AXES.index(footprints[k]["axis"]), SIDES.index(footprints[k]["side"]),
                         [round(v, LOCAL_DECIMALS) for v in local_geometry(first, k)]] for k in moving],
             # what the collision check compares, for the page's own pair test at the pointer
             "pairs": [list(p) for p in first["pairs"]]}

    # the floor plan's extent: the walls and everything that moves, at every frame
    xs, ys = [], []
    shapes = [(f["kind"], s["g"]) for f, s in zip(footprints, static) if s["g"]]
    shapes += [(footprints[k]["kind"], g) for state in driven for k, g in zip(moving, state["g"])]
    for kind, g in shapes:
        if kind == "polygon":
            xs += g[0::2]
            ys += g[1::2]
        else:
            xs += [g[0] - g[2], g[0] + g[2]]
            ys += [g[1] - g[2], g[1] + g[2]]

    return {
        "title": title, "a2name": planner.a2_name, "tablename": "mth" if kf else "ath",
        "mesh": {"png": _png(image), "size": list(image.size), "origin": [o4, o2], "step": [x4 - o4, y2 - o2],
                 "box": [min(o4, far4), min(o2, far2), max(o4, far4), max(o2, far2)]},
        "contours": contours, "roadmap": roadmap,
        "path": [[_r(a), _r(b)] for a, b in vertices],
        "start": None if start is None else [_r(v) for v in start],
        "target": None if target is None else [_r(v) for v in target],
        "footprints": static, "moving": moving,
        "floor": [min(xs), min(ys), max(xs), max(ys)],
        "frames": driven,
        # the moves in which only the sample table turns
        "turns": [m for m, (a, b) in enumerate(moves, 1) if a[:2] == b[:2] and a != b],
        "hover": hover,
    }


def render(data):
    """The page: the template with the data inlined (as JSON that no '</' can end early)."""
    template = resources.files("movrane_tools").joinpath("page.html").read_text(encoding="utf-8")
    text = json.dumps(data, separators=(",", ":")).replace("</", "<\\/")
    return template.replace("/*DATA*/null", text).replace("<!--TITLE-->", _escape(data["title"]))


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write(file, planner, drive, start=None, target=None, title=""):
    """Writes the page of a drive (scripts.Drive; start, target: instrument degrees) to file."""
    with open(file, "w", encoding="utf-8") as out:
        out.write(render(page_data(planner, drive, start, target, title)))
