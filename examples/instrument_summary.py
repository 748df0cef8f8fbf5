"""Summary of an instrument file: axes, angles, limits, objects per axis and walls."""
import math
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

import movrane_py as mp

here = os.path.dirname(os.path.abspath(__file__))
filename = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "instrument.xml")

space = mp.InstrumentSpace()
ok, msg = mp.InstrumentSpace.load(filename, space)
if not ok:
    sys.exit(msg)
print(f"{filename}: written {msg}" if msg else filename)
print(f"floor {space.GetFloorLenX():g} x {space.GetFloorLenY():g}")

# The lists of objects are handles that scripts cannot look into; the file the module writes
# shows what it has loaded, with every variable and expression already evaluated.
with tempfile.TemporaryDirectory() as tmp:
    saved = os.path.join(tmp, "loaded.xml")
    written, err = mp.InstrumentSpace.save(saved, space)
    if not written:
        sys.exit(err)
    root = ET.parse(saved).getroot().find("instrument_space")

walls = [geo for wall in root.find("walls") for geo in wall.find("geometry")]
print(f"walls: {len(walls)} objects: " + ", ".join(f"{geo.get('id')} ({geo.tag})" for geo in walls))

instr = space.GetInstrument()
axes = [("monochromator", instr.GetMonochromator()), ("sample", instr.GetSample()), ("analyser", instr.GetAnalyser())]
angles = [
    ("incoming", "GetAxisAngleIn", "GetAxisAngleInLowerLimit", "GetAxisAngleInUpperLimit", "GetAxisAngleInSpeed"),
    ("internal", "GetAxisAngleInternal", "GetAxisAngleInternalLowerLimit", "GetAxisAngleInternalUpperLimit",
     "GetAxisAngleInternalSpeed"),
    ("outgoing", "GetAxisAngleOut", "GetAxisAngleOutLowerLimit", "GetAxisAngleOutUpperLimit", "GetAxisAngleOutSpeed"),
]
sides = [("incoming", "geometry_in"), ("internal", "geometry_internal"), ("outgoing", "geometry_out")]

print(f"\n{'axis':<14} {'angle':<9} {'value':>8} {'lower':>8} {'upper':>8} {'speed':>6}  objects")
for name, axis in axes:
    element = root.find("instrument").find(name)
    for (angle, get, lower, upper, speed), (_, side) in zip(angles, sides):
        deg = [math.degrees(getattr(axis, f)()) for f in (get, lower, upper)]
        objs = [geo.get("id") for geo in element.find(side)]
        print(f"{name:<14} {angle:<9} {deg[0]:8.2f} {deg[1]:8.2f} {deg[2]:8.2f} {getattr(axis, speed)():6.2f}"
              f"  {len(objs)}" + (": " + ", ".join(objs) if objs else ""))
        name = ""

print(f"\ncollision: {'yes' if space.CheckCollision2D() else 'no'}, "
      f"within angular limits: {'yes' if space.CheckAngularLimits() else 'no'}")
