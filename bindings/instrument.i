// Instrument model: property records, geometry objects, axes, instrument, instrument space
// and the instrument-file reader and writer.

%{
#include "instrument/geometry.h"
#include "instrument/axis.h"
#include "instrument/instrument.h"
#include "bindings/record_text.h"
#include "bindings/floor_plan_dict.h"

// An object's name as a str, or None where there is no object to name.
static PyObject* movrane_name_or_none(const std::string& name) {
    if (name.empty()) {
        Py_INCREF(Py_None);
        return Py_None;
    }
    return PyUnicode_DecodeUTF8(name.data(), Py_ssize_t(name.size()), "surrogateescape");
}
%}

// A closest approach reaches scripts as a tuple (distance, name, name).
%typemap(out) std::tuple<t_real, std::string, std::string> {
    const std::tuple<t_real, std::string, std::string>& approach = $1;
    $result = Py_BuildValue("(dNN)", std::get<0>(approach), movrane_name_or_none(std::get<1>(approach)),
                            movrane_name_or_none(std::get<2>(approach)));
}

// A floor plan reaches scripts as a dict of plain values (bindings/floor_plan_dict.h).
%typemap(out) collision::FloorPlan {
    $result = movrane_swig::floor_plan_dict($1);
}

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

// Records print their values; a space prints a summary (bindings/record_text.h).
%feature("docstring") ObjectProperty::__repr__ "The key and the value, as ObjectProperty(key='height', value=0.5) (a vector as a tuple).";
%feature("docstring") InstrumentSpace::__repr__ "One line: the objects on the axes, the walls, and whether the instrument collides at its current angles.";
%extend InstrumentSpace {
    std::string __repr__() const { return movrane_swig::instrument_space_text(*$self); }
}

%extend ObjectProperty {
    std::string __repr__() const { return movrane_swig::object_property_text(*$self); }
%pythoncode %{
    value = property(lambda self: _movrane_view(_movrane_py.ObjectProperty_value_get(self), self),
                     _movrane_py.ObjectProperty_value_set,
                     doc="The property's value, as a PropertyValue handle into the record; set it from another property's value.")
%}
}

// The texts of help() are the /// comments in the headers; the record's implicit constructor
// has no declaration to carry one.
%feature("docstring") ObjectProperty::ObjectProperty "A new property: empty key, value the real 0.";

%include "instrument/geometry.h"
%include "instrument/axis.h"
%include "instrument/instrument.h"
