// Triple-axis angle calculator.

%ignore g_E_to_k2;
%include "tas/tas_calculator.h"
