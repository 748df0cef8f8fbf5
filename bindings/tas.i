// Triple-axis angle calculator.

%feature("docstring") TasAngles::TasAngles "A new record: all angles 0, all flags False.";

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


%ignore g_E_to_k2;
MOVRANE_VIEW(TasCalculator::GetB)
MOVRANE_VIEW(TasCalculator::GetUB)
MOVRANE_VIEW(TasCalculator::GetSampleScatteringPlane)
MOVRANE_VIEW(TasCalculator::GetScatteringSenses)
%include "tas/tas_calculator.h"
