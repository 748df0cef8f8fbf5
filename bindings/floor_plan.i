// The floor plan at a configuration-space position, as a dict (the typemap of instrument.i).

%{
#include "paths/floor_plan.h"
%}

%include "paths/floor_plan.h"
