// Triple-axis angle calculator.

%ignore g_E_to_k2;
MOVRANE_VIEW(TasCalculator::GetB)
MOVRANE_VIEW(TasCalculator::GetUB)
MOVRANE_VIEW(TasCalculator::GetSampleScatteringPlane)
MOVRANE_VIEW(TasCalculator::GetScatteringSenses)
%include "tas/tas_calculator.h"
