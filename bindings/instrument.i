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

// A property value is copied from the handle given; None gives nothing to copy.
%typemap(check) std::variant<t_real, t_vec, t_int, std::string>* {
    if (!$1) {
        %argument_nullref("$type", $symname, $argnum);
    }
}

MOVRANE_VIEW(Geometry::GetTrafo)
MOVRANE_VIEW(Geometry::GetColour)
MOVRANE_VIEW(CylinderGeometry::GetPos)
MOVRANE_VIEW(SphereGeometry::GetPos)
MOVRANE_VIEW(Axis::GetZeroPos)
MOVRANE_VIEW(Axis::GetTrafo)
MOVRANE_VIEW(Axis::GetComps)
MOVRANE_VIEW(Instrument::GetMonochromator)
MOVRANE_VIEW(Instrument::GetSample)
MOVRANE_VIEW(Instrument::GetAnalyser)
MOVRANE_VIEW(InstrumentSpace::GetFloorColour)
MOVRANE_VIEW(InstrumentSpace::GetWalls)
MOVRANE_VIEW(InstrumentSpace::GetInstrument)

// An axis points to its neighbours and its instrument, given at construction (the identifier
// forms) or later.
%pythonappend Axis::Axis %{
    for role, obj in zip(("previous axis", "next axis", "instrument"), args[1:]):
        _movrane_keep(self, role, obj)
%}
%pythonappend Axis::SetPreviousAxis %{
    _movrane_keep(self, "previous axis", axis)
%}
%pythonappend Axis::SetNextAxis %{
    _movrane_keep(self, "next axis", axis)
%}
%pythonappend Axis::SetParentInstrument %{
    _movrane_keep(self, "instrument", instr)
%}

%extend ObjectProperty {
%pythoncode %{
    value = property(lambda self: _movrane_view(_movrane_py.ObjectProperty_value_get(self), self),
                     _movrane_py.ObjectProperty_value_set)
%}
}

%include "instrument/geometry.h"
%include "instrument/axis.h"
%include "instrument/instrument.h"
