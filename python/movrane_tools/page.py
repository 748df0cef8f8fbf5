"""The planned path as one self-contained HTML page: the configuration space with its contours,
roadmap and path on the left, the floor plan on the right, and a slider that drives the
instrument along the path as the motors drive it. Everything the page shows is computed here
by the module (the floor plan at every frame and on a coarse grid for hover and click), so the
page's script only draws; it knows no kinematics."""
import base64
import io
import json
import math
from importlib import resources

import movrane_py

from movrane_tools import motion

# frames of the driven path, spread over the drive time (every vertex is a frame of its own)
FRAMES = 400
# grid positions per angle for hover and click; the nearest one is shown, with its angles
GRID = 46
DECIMALS = 4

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
    """(time, move number, (a4, a2)) of the instrument driven through moves, pairs (from, to) of
    poses of any number of motors, all started together at the start of each move and each
    running at its own speed (the poses' first two angles are a4 and a2): count frames evenly
    spread in time, and the end of every move."""
    moves = list(moves)
    times = [motion.drive_time(a, b, speeds) for a, b in moves]
    total = sum(times)
    frames = [(0.0, 1, tuple(moves[0][0][:2]))]
    begin = 0.0
    for move, ((a, b), duration) in enumerate(zip(moves, times), 1):
        steps = max(1, math.ceil(count * duration / total)) if total > 0 else 1
        frames.extend((begin + duration * k / steps, move, motion.position_at(a, b, speeds, duration * k / steps)[:2])
                      for k in range(1, steps + 1))
        begin += duration
    return frames


def page_data(planner, drive, start=None, target=None, title="", frames=FRAMES, grid=GRID):
    """The page's data for a drive (scripts.Drive); start and target in instrument degrees."""
    from movrane_tools import picture  # Pillow

    builder, frame, space = planner.builder, planner.frame, planner.space
    kf = planner.crystal.kf_fixed

    def plan_at(a4, a2):
        return movrane_py.floor_plan(space, kf, math.radians(a4), math.radians(a2))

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
    first = plan_at(*vertices[0])
    footprints = first["footprints"]
    moving = [k for k, f in enumerate(footprints) if f["axis"] != "wall"]
    static = [{"name": f["name"], "axis": f["axis"], "kind": f["kind"],
               "g": None if f["axis"] != "wall" else _geometry(f)} for f in footprints]

    driven = []
    for time, move, (a4, a2) in driven_frames(moves, drive.speeds, frames):
        state = _state(plan_at(a4, a2), moving)
        state.update(t=round(time, 3), m=move, a=[_r(a4), _r(a2)])
        driven.append(state)

    # the grid over the mesh ranges, in instrument degrees
    (s4, e4), (s2, e2) = frame.a4_range, frame.a2_range
    g4 = [frame.sense4 * (s4 + (e4 - s4) * k / (grid - 1)) for k in range(grid)]
    g2 = [frame.sense2 * (s2 + (e2 - s2) * k / (grid - 1)) for k in range(grid)]
    cells = [_state(plan_at(a4, a2), moving) for a2 in g2 for a4 in g4]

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
        "title": title, "a2name": planner.a2_name,
        "mesh": {"png": _png(image), "size": list(image.size), "origin": [o4, o2], "step": [x4 - o4, y2 - o2],
                 "box": [min(o4, far4), min(o2, far2), max(o4, far4), max(o2, far2)]},
        "contours": contours, "roadmap": roadmap,
        "path": [[_r(a), _r(b)] for a, b in vertices],
        "start": None if start is None else [_r(v) for v in start],
        "target": None if target is None else [_r(v) for v in target],
        "footprints": static, "moving": moving,
        "floor": [min(xs), min(ys), max(xs), max(ys)],
        "frames": driven,
        "grid": {"a4": [_r(v) for v in g4], "a2": [_r(v) for v in g2], "cells": cells},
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
