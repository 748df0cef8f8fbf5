// Triple-axis angle calculator.

%feature("docstring") TasAngles "Instrument angles of one scattering condition, in radians, with a reachability flag for each part; it prints every angle in radians and degrees.";
%feature("docstring") TasAngles::TasAngles "A new record: all angles 0, all flags False.";
%feature("docstring") TasAngles::mono_ok "Whether the monochromator can reach ki.";
%feature("docstring") TasAngles::ana_ok "Whether the analyser can reach kf.";
%feature("docstring") TasAngles::sample_ok "Whether the sample angles exist for (h, k, l) at ki and kf.";
%feature("docstring") TasAngles::monoXtalAngle "Monochromator crystal angle theta_M (half its scattering angle a2), radians, signed by the monochromator sense.";
%feature("docstring") TasAngles::anaXtalAngle "Analyser crystal angle theta_A, radians, signed by the analyser sense.";
%feature("docstring") TasAngles::sampleXtalAngle "Sample crystal rotation angle a3, radians.";
%feature("docstring") TasAngles::sampleScatteringAngle "Sample scattering angle a4 (2 theta_S), radians, signed by the sample sense.";
%feature("docstring") TasAngles::distance "Component of Q along the scattering plane normal, in 1/A (0 in the plane).";

%extend TasAngles {
%pythoncode %{
    def __repr__(self):
        """Flags, each angle in radians and degrees, and the distance from the plane."""
        def angle(x):
            return "%.8g rad (%.8g deg)" % (x, _movrane_math.degrees(x))
        return ("TasAngles(mono_ok=%r, ana_ok=%r, sample_ok=%r, monoXtalAngle=%s, anaXtalAngle=%s, "
                "sampleXtalAngle=%s, sampleScatteringAngle=%s, distance=%.8g (1/A))"
                % (self.mono_ok, self.ana_ok, self.sample_ok, angle(self.monoXtalAngle), angle(self.anaXtalAngle),
                   angle(self.sampleXtalAngle), angle(self.sampleScatteringAngle), self.distance))
%}
}

%pythonbegin %{
import math as _movrane_math
%}

%feature("docstring") TasCalculator "Triple-axis angle calculator: sample lattice (A, angles in radians), scattering plane, crystal d-spacings (A), scattering senses and the fixed wave number (1/A). Instrument angles are radians.";
%feature("docstring") TasCalculator::TasCalculator "A new calculator: cubic lattice of 5 A, plane (1 0 0)/(0 1 0), d-spacings 3.355 A, senses + - +, kf fixed at 1.4 1/A.";
%feature("docstring") TasCalculator::SetMonochromatorD "Sets the monochromator's d-spacing d, in A.";
%feature("docstring") TasCalculator::SetAnalyserD "Sets the analyser's d-spacing d, in A.";
%feature("docstring") TasCalculator::SetSampleAngleOffset "Sets the offset added to the sample crystal angle a3, in radians (default pi).";
%feature("docstring") TasCalculator::GetKfix "(kfix in 1/A, whether kf is the fixed one), as a KfixResult handle.";
%feature("docstring") TasCalculator::SetKfix "Sets whether kf (True, the default) or ki is fixed; or the fixed wave number kfix in 1/A, with or without that flag.";
%feature("docstring") TasCalculator::SetKi "Fixes ki at the wave number ki, in 1/A.";
%feature("docstring") TasCalculator::SetKf "Fixes kf at the wave number kf, in 1/A.";
%feature("docstring") TasCalculator::SetScatteringSenses "Sets the scattering senses of monochromator, sample and analyser: True for +1, False for -1.";
%feature("docstring") TasCalculator::GetScatteringSenses "The three senses (monochromator, sample, analyser; +1 or -1) as a raw real-array handle into the calculator.";
%feature("docstring") TasCalculator::SetSampleLatticeConstants "Sets the lattice constants a, b, c in A; call UpdateB afterwards.";
%feature("docstring") TasCalculator::SetSampleLatticeAngles "Sets the lattice angles alpha, beta, gamma: radians, or degrees when deg is True; call UpdateB afterwards.";
%feature("docstring") TasCalculator::SetSampleScatteringPlane "Sets the scattering plane spanned by (vec1_x, vec1_y, vec1_z) and (vec2_x, vec2_y, vec2_z), in reciprocal-lattice units; the first is the reference of a3.";
%feature("docstring") TasCalculator::GetSampleScatteringPlane "The first plane vector (idx 0), the second (1) or the plane normal (2), in reciprocal-lattice units, as a t_vec handle into the calculator.";
%feature("docstring") TasCalculator::GetB "The crystal B matrix (1/A, with the 2 pi convention), as a t_mat handle into the calculator.";
%feature("docstring") TasCalculator::GetUB "The orientation matrix UB (1/A), as a t_mat handle into the calculator.";
%feature("docstring") TasCalculator::UpdateB "Recomputes B from the lattice, then the plane normal.";
%feature("docstring") TasCalculator::UpdateScatteringPlane "Recomputes the plane normal from the two plane vectors.";
%feature("docstring") TasCalculator::UpdateUB "Recomputes UB from B and the scattering plane.";
%feature("docstring") TasCalculator::GetQE "(h, k, l) and the energy transfer in meV of the crystal angles monoXtalAngle, anaXtalAngle, sampleXtalAngle and sampleScatteringAngle in radians, as a QEResult handle.";
%feature("docstring") TasCalculator::GetAngles "The instrument angles (radians) of (h, k, l) in reciprocal-lattice units, with ki and kf in 1/A, or with the energy transfer E in meV at the fixed wave number.";
%feature("docstring") TasCalculator::GetWaveNumbers "(ki, kf) in 1/A of the energy transfer E in meV at the fixed wave number, as GetAngles takes them: the varying one from k^2 = kfix^2 + 0.4825964487976762 E (kf fixed) or - 0.4825964487976762 E (ki fixed), NaN where that has no real root.";

%ignore g_E_to_k2;
MOVRANE_VIEW(TasCalculator::GetB)
MOVRANE_VIEW(TasCalculator::GetUB)
MOVRANE_VIEW(TasCalculator::GetSampleScatteringPlane)
MOVRANE_VIEW(TasCalculator::GetScatteringSenses)
%include "tas/tas_calculator.h"
