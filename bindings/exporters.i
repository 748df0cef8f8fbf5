// Path exporters, and the output stream of the builder's segment dump (a handle scripts cannot
// make, so that only the file-name form of the dump is usable from scripts).

%{
#include "paths/exporters.h"
%}

namespace std { class ostream; }

%include "paths/exporters.h"
