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

// The senses as plain values; GetScatteringSenses keeps its raw-array handle for the scripts
// that write through it.
%feature("docstring") TasCalculator::GetScatteringSensesAsTuple "The three scattering senses (monochromator, sample, analyser) as a tuple of floats, each +1.0 or -1.0 as SetScatteringSenses sets them: a copy of the values that GetScatteringSenses refers to.";
%extend TasCalculator {
    PyObject* GetScatteringSensesAsTuple() const {
        const t_real* senses = $self->GetScatteringSenses();
        return Py_BuildValue("(ddd)", senses[0], senses[1], senses[2]);
    }
}
