// Instrument model: property records, geometry objects, axes, instrument, instrument space
// and the instrument-file reader and writer.

%{
#include "instrument/geometry.h"
#include "instrument/axis.h"
#include "instrument/instrument.h"
%}


// Copies are made by the copy constructors; native listeners are not for scripts; the stream
// writer needs a stream that scripts cannot make.
%ignore *::operator=;
%ignore *::AddUpdateSlot;
%ignore InstrumentSpace::save(std::ostream&, const InstrumentSpace&);

%include "instrument/geometry.h"
%include "instrument/axis.h"
%include "instrument/instrument.h"
