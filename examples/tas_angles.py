"""Instrument angles of a few scattering conditions for a bundled sample crystal."""
import math

import movrane_py as mp

# A tetragonal sample, scattering plane (1 0 0) / (0 0 1), kf fixed at 1.55 1/A,
# pyrolytic graphite (002) monochromator and analyser.
calc = mp.TasCalculator()
calc.SetSampleLatticeConstants(3.9, 3.9, 9.6)
calc.SetSampleLatticeAngles(90, 90, 90, True)
calc.UpdateB()
calc.SetSampleScatteringPlane(1, 0, 0, 0, 0, 1)
calc.UpdateUB()
calc.SetMonochromatorD(3.355)
calc.SetAnalyserD(3.355)
calc.SetScatteringSenses(True, False, True)
calc.SetKf(1.55)

points = [(1, 0, 0, 0), (1, 0, 1, 2.5), (0.5, 0, 2, 5), (2, 0, 0, 10), (4, 0, 0, 0)]

print(f"{'h':>5} {'k':>5} {'l':>5} {'E/meV':>6} | {'a1':>8} {'a3':>8} {'a4':>8} {'a5':>8}  reachable")
for h, k, l, E in points:
    a = calc.GetAngles(h, k, l, E)
    deg = [math.degrees(x) for x in (a.monoXtalAngle, a.sampleXtalAngle, a.sampleScatteringAngle, a.anaXtalAngle)]
    ok = "yes" if (a.mono_ok and a.sample_ok and a.ana_ok) else "no"
    print(f"{h:5.2f} {k:5.2f} {l:5.2f} {E:6.2f} | " + " ".join(f"{x:8.3f}" for x in deg) + f"  {ok}")
