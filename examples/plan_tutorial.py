"""Tutorial: plan a move of the example instrument from a script.

Load the instrument, compute the start and target angles, build the path mesh, find a path,
check its moves as the motors drive them, export it for NICOS and plot it. Run it as

    python3 examples/plan_tutorial.py [OUTPUT_DIR]

The command `movrane plan` does the same with every option and check; this script shows the
steps one by one.
"""
import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import _movrane_py as m
import movrane_py as mp
from movrane_tools import motion

here = pathlib.Path(__file__).resolve().parent
out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path.cwd()

# 1. The instrument: walls, the three axes, their limits and motor speeds.
space = mp.InstrumentSpace()
ok, msg = m.InstrumentSpace_load(str(here / "instrument.xml"), space)
if not ok:
    sys.exit(f"cannot load the instrument: {msg}")

# 2. Angles. A tetragonal sample in the (1 0 0) / (0 0 1) plane, kf fixed at 1.55 1/A,
#    graphite (002) monochromator and analyser; senses + - + (monochromator, sample, analyser).
kf, d = 1.55, 3.355
calc = mp.TasCalculator()
calc.SetSampleLatticeConstants(3.9, 3.9, 9.6)
calc.SetSampleLatticeAngles(90, 90, 90, True)
calc.UpdateB()
calc.SetSampleScatteringPlane(1, 0, 0, 0, 0, 1)
calc.UpdateUB()
calc.SetMonochromatorD(d)
calc.SetAnalyserD(d)
calc.SetScatteringSenses(True, False, True)
calc.SetKf(kf)
senses = (1, -1, 1)

start = calc.GetAngles(1, 0, 0, 0)       # h, k, l, E (meV)
target = calc.GetAngles(3, 0, 3, 40)
for name, a in (("start", start), ("target", target)):
    if not (a.mono_ok and a.sample_ok and a.ana_ok):
        sys.exit(f"the {name} cannot be reached")

# With kf fixed the analyser stays where kf puts it, and the mesh is computed with it there.
a6 = 2 * senses[2] * math.asin(math.pi / (kf * d))
analyser = space.GetInstrument().GetAnalyser()
analyser.SetAxisAngleOut(a6)
analyser.SetAxisAngleInternal(a6 / 2)

# The mesh works on the angles with the senses taken out: a4 along the image columns, the
# monochromator's scattering angle a2 along the rows, both in radians.
def mesh_angles(a):
    return a.sampleScatteringAngle * senses[1], 2 * a.monoXtalAngle * senses[0]


a4_i, a2_i = mesh_angles(start)
a4_f, a2_f = mesh_angles(target)

# 3. The path mesh: configuration space, obstacle contours and segments, Voronoi roadmap.
step = math.radians(0.5)
builder = mp.PathsBuilder()
builder.SetInstrumentSpace(space)
builder.SetTasCalculator(calc)
builder.AddConsoleProgressHandler()
builder.StartPathMeshWorkflow()
ok = (builder.CalculateConfigSpace(step, step) and builder.CalculateWallsIndexTree()
      and builder.CalculateWallContours() and builder.CalculateLineSegments() and builder.CalculateVoronoi())
builder.FinishPathMeshWorkflow(ok)
if not ok:
    sys.exit("the path mesh could not be computed")

# 4. The path, away from the walls where it can.
path = builder.FindPath(a2_i, a4_i, a2_f, a4_f, m.PathStrategy_PENALISE_WALLS)
if not path.ok:
    sys.exit("no path found")
vertices = [tuple(v) for v in builder.GetPathVerticesAsPairs(path, False, True)]  # degrees

# 5. Both motors start together and each runs at its own speed, so between two vertices the
#    instrument follows a bent line. Split the moves whose bent line leaves the free space.
image = mp.image_array(builder.GetImage())
height, width = image.shape


def collides(a4, a2):
    x, y = math.floor(a4 / 180 * width), math.floor(a2 / 180 * height)
    return not (0 <= x < width and 0 <= y < height) or image[y, x] != 0


instr = space.GetInstrument()
speeds = (instr.GetSample().GetAxisAngleOutSpeed(), instr.GetMonochromator().GetAxisAngleOutSpeed())
vertices, splits = motion.make_drivable(vertices, speeds, collides, step=0.25)
print(f"{len(vertices)} vertices, {splits} moves split for the motor speeds")

# 6. Export for NICOS: the exporter applies the senses and writes degrees.
radians = mp.Vec2List_FromPairs([(math.radians(a4), math.radians(a2)) for a4, a2 in vertices])
if not builder.AcceptExporter(mp.PathsExporterNicos(str(out / "tutorial_path.py")), radians, True):
    sys.exit("cannot write the path")

# 7. Plot the configuration space and the path.
fig, ax = plt.subplots(figsize=(8, 6))
ax.imshow(image, origin="lower", extent=(0, 180, 0, 180), cmap="Greys", vmin=0, vmax=255)
ax.plot(*zip(*vertices), "-o", color="tab:green", ms=3, label="path")
ax.plot(math.degrees(a4_i), math.degrees(a2_i), "o", color="tab:green", ms=10, label="start")
ax.plot(math.degrees(a4_f), math.degrees(a2_f), "*", color="gold", mec="black", ms=15, label="target")
ax.set_xlabel("|a4| (deg)")
ax.set_ylabel("a2 (deg)")
ax.legend()
fig.savefig(out / "tutorial.png", dpi=100)
print(f"wrote {out / 'tutorial_path.py'} and {out / 'tutorial.png'}")
