import math
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt

import _movrane_py as m
import movrane_py as mp

out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path.cwd()

# 1. Load the instrument: walls, the three axes, their limits and motor speeds.
space = mp.InstrumentSpace()
ok, msg = m.InstrumentSpace_load("examples/instrument.xml", space)
assert ok, msg

# 2. Compute the angles of two scattering conditions (h, k, l, E in meV) of a tetragonal
#    sample, kf fixed at 1.55 1/A, graphite monochromator and analyser, senses + - +.
calc = mp.TasCalculator()
calc.SetSampleLatticeConstants(3.9, 3.9, 9.6)
calc.SetSampleLatticeAngles(90, 90, 90, True)
calc.UpdateB()
calc.SetSampleScatteringPlane(1, 0, 0, 0, 0, 1)
calc.UpdateUB()
calc.SetScatteringSenses(True, False, True)
calc.SetKf(1.55)
start, target = calc.GetAngles(1, 0, 0, 0), calc.GetAngles(3, 0, 3, 40)
assert all(a.mono_ok and a.sample_ok and a.ana_ok for a in (start, target))

# The analyser stays where kf puts it; the mesh is computed with it there.
a6 = 2 * math.asin(math.pi / (1.55 * 3.355))
space.GetInstrument().GetAnalyser().SetAxisAngleOut(a6)
space.GetInstrument().GetAnalyser().SetAxisAngleInternal(a6 / 2)

# 3. Build the mesh: configuration space, obstacle contours and segments, Voronoi roadmap.
builder = mp.PathsBuilder()
builder.SetInstrumentSpace(space)
builder.SetTasCalculator(calc)
builder.StartPathMeshWorkflow()
assert builder.CalculateConfigSpace(math.radians(0.5), math.radians(0.5))
assert builder.CalculateWallsIndexTree() and builder.CalculateWallContours() and builder.CalculateLineSegments()
assert builder.CalculateVoronoi()
builder.FinishPathMeshWorkflow()

# 4. Find a path. The mesh takes the angles with the senses taken out (angle times sense):
#    the monochromator's scattering angle a2 = 2 theta_M first, then a4, in radians.
def mesh_angles(a):
    return 2 * a.monoXtalAngle, -a.sampleScatteringAngle


path = builder.FindPath(*mesh_angles(start), *mesh_angles(target), m.PathStrategy_PENALISE_WALLS)
assert path.ok
vertices = builder.GetPathVertices(path, False, False)  # (a4, a2) in radians

# 5. Export it as a NICOS script; the exporter applies the senses and writes degrees.
assert builder.AcceptExporter(mp.PathsExporterNicos(str(out / "tutorial_path.py")), vertices, True)

# 6. Plot the configuration space (0 free, 240 outside the limits, 255 colliding) and the path.
fig, ax = plt.subplots(figsize=(8, 6))
ax.imshow(mp.image_array(builder.GetImage()), origin="lower", extent=(0, 180, 0, 180), cmap="Greys")
ax.plot(*zip(*builder.GetPathVerticesAsPairs(path, False, True)), "-o", color="tab:green", ms=3)
ax.set_xlabel("|a4| (deg)")
ax.set_ylabel("a2 (deg)")
fig.savefig(out / "tutorial.png")
print("wrote", out / "tutorial_path.py", "and", out / "tutorial.png")
