// Instrument model: property records, geometry objects, axes, instrument, instrument space
// and the instrument-file reader and writer.

%{
#include "instrument/geometry.h"
#include "instrument/axis.h"
#include "instrument/instrument.h"
#include "bindings/record_text.h"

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

// What each class and method does, for help(). Lengths are in the unit of the instrument file;
// angles are radians, degrees only in the property lists and the file.
%feature("docstring") ObjectProperty "A property: its key and its value (a real, a t_vec, an int or a str); it prints both.";
%feature("docstring") ObjectProperty::ObjectProperty "A new property: empty key, value the real 0.";
%feature("docstring") ObjectProperty::key "The property's name, e.g. \"height\".";

%feature("docstring") Geometry "A solid object of the instrument model, a wall or an axis component: box, cylinder or sphere (this base class is abstract).";
%feature("docstring") Geometry::GetType "The kind of object: GeometryType_BOX, GeometryType_CYLINDER or GeometryType_SPHERE.";
%feature("docstring") Geometry::Clear "Clears the object's own data (nothing, for the three kinds of object).";
%feature("docstring") Geometry::Load "Reads the object from its element of an instrument-file tree prop; True when it was read.";
%feature("docstring") Geometry::Save "The object as an element of an instrument-file tree (a ptree handle).";
%feature("docstring") Geometry::UpdateTrafo "Recomputes the cached local-to-world transform now.";
%feature("docstring") Geometry::GetTrafo "The 4x4 local-to-world transform, brought up to date, as a t_mat handle into the object.";
%feature("docstring") Geometry::GetTriangles "The triangle mesh in the object's local frame (vertices, normals, texture coordinates), as a TriangleList handle.";
%feature("docstring") Geometry::GetId "The object's identifier.";
%feature("docstring") Geometry::SetId "Sets the object's identifier to id.";
%feature("docstring") Geometry::GetCentre "The centre (x, y, z) as a t_vec: the middle of a box's volume or of a cylinder's axis; a sphere's position raised by half its radius.";
%feature("docstring") Geometry::SetCentre "Moves the object so that its centre is at centre, a t_vec (missing components 0).";
%feature("docstring") Geometry::GetColour "The RGB colour, as a t_vec handle into the object.";
%feature("docstring") Geometry::SetColour "Sets the RGB colour to colour, a t_vec.";
%feature("docstring") Geometry::GetTexture "The texture name, empty for none.";
%feature("docstring") Geometry::SetTexture "Sets the texture name to texture.";
%feature("docstring") Geometry::Rotate "Turns a box about the vertical line through its centre by angle, in radians; a cylinder or sphere stays as it is.";
%feature("docstring") Geometry::GetProperties "The object's properties (positions, dimensions, colour...), as a PropertyList handle.";
%feature("docstring") Geometry::SetProperties "Sets the properties in the list props; a value of the wrong kind raises an error, those before it stay set.";
%feature("docstring") Geometry::load "Reads the box, cylinder and sphere elements below prop: (success, objects) as a GeometryLoadResult handle.";
%feature("docstring") BoxGeometry "A box standing on its centre line, which runs between two base points.";
%feature("docstring") BoxGeometry::BoxGeometry "A new box: centre line from (-0.5, 0, 0) to (0.5, 0, 0), height and depth 0.";
%feature("docstring") BoxGeometry::GetHeight "The extent along z.";
%feature("docstring") BoxGeometry::SetHeight "Sets the extent along z to h.";
%feature("docstring") BoxGeometry::GetDepth "The extent across the centre line, in the floor plane.";
%feature("docstring") BoxGeometry::SetDepth "Sets the extent across the centre line to d.";
%feature("docstring") BoxGeometry::GetLength "The extent along the centre line.";
%feature("docstring") BoxGeometry::SetLength "Sets the extent along the centre line to l; the end points move about the centre and come to lie at z = 0.";
%feature("docstring") CylinderGeometry "An upright cylinder standing on its base point.";
%feature("docstring") CylinderGeometry::CylinderGeometry "A new cylinder at the origin, radius and height 0.";
%feature("docstring") CylinderGeometry::GetPos "The centre of the bottom face, as a t_vec handle into the object.";
%feature("docstring") CylinderGeometry::SetPos "Sets the centre of the bottom face to pos, a t_vec.";
%feature("docstring") CylinderGeometry::GetHeight "The height.";
%feature("docstring") CylinderGeometry::SetHeight "Sets the height to h.";
%feature("docstring") CylinderGeometry::GetRadius "The radius.";
%feature("docstring") CylinderGeometry::SetRadius "Sets the radius to r.";
%feature("docstring") SphereGeometry "A sphere about its reference point.";
%feature("docstring") SphereGeometry::SphereGeometry "A new sphere at the origin, radius 0.";
%feature("docstring") SphereGeometry::GetPos "The reference point, as a t_vec handle into the object.";
%feature("docstring") SphereGeometry::SetPos "Sets the reference point to pos, a t_vec.";
%feature("docstring") SphereGeometry::GetRadius "The radius.";
%feature("docstring") SphereGeometry::SetRadius "Sets the radius to r.";

%feature("docstring") Axis "One rotating station (monochromator, sample or analyser): incoming, internal and outgoing angles in radians, their limits and speeds, and the objects on each of the three frames.";
%feature("docstring") Axis::Axis "A new axis with identifier id, linked to the axes prev and next and the instrument instr (kept alive with it); or a copy of other, without links.";
%feature("docstring") Axis::SetPreviousAxis "Links the axis before this one (kept alive with this axis); None unlinks.";
%feature("docstring") Axis::SetNextAxis "Links the axis after this one (kept alive with this axis); None unlinks.";
%feature("docstring") Axis::SetParentInstrument "Links the instrument told of angle changes (kept alive with this axis); None unlinks.";
%feature("docstring") Axis::Clear "Empties the three object lists and unsets every limit and speed; angles, zero position and links stay.";
%feature("docstring") Axis::Load "Reads the axis from its section prop of an instrument-file tree (angles and limits in degrees there).";
%feature("docstring") Axis::Save "The axis as its section of an instrument-file tree (a ptree handle; angles and limits in degrees).";
%feature("docstring") Axis::GetId "The identifier: \"monochromator\", \"sample\" or \"analyser\" in an instrument.";
%feature("docstring") Axis::GetZeroPos "Where the axis stands in the previous axis's outgoing frame (x, y), as a t_vec handle into the axis.";
%feature("docstring") Axis::GetAxisAngleIn "The incoming angle, in radians.";
%feature("docstring") Axis::GetAxisAngleOut "The outgoing angle (the arm to the next axis), in radians.";
%feature("docstring") Axis::GetAxisAngleInternal "The internal angle (crystal or sample table), in radians.";
%feature("docstring") Axis::SetAxisAngleIn "Sets the incoming angle to angle, in radians; the instrument is told unless its updates are blocked.";
%feature("docstring") Axis::SetAxisAngleOut "Sets the outgoing angle to angle, in radians; the instrument is told unless its updates are blocked.";
%feature("docstring") Axis::SetAxisAngleInternal "Sets the internal angle to angle, in radians; the instrument is told unless its updates are blocked.";
%feature("docstring") Axis::GetAxisAngleInLowerLimit "The lower limit of the incoming angle, in radians (-pi when unset).";
%feature("docstring") Axis::GetAxisAngleInUpperLimit "The upper limit of the incoming angle, in radians (pi when unset).";
%feature("docstring") Axis::GetAxisAngleOutLowerLimit "The lower limit of the outgoing angle, in radians (-pi when unset).";
%feature("docstring") Axis::GetAxisAngleOutUpperLimit "The upper limit of the outgoing angle, in radians (pi when unset).";
%feature("docstring") Axis::GetAxisAngleInternalLowerLimit "The lower limit of the internal angle, in radians (-pi when unset).";
%feature("docstring") Axis::GetAxisAngleInternalUpperLimit "The upper limit of the internal angle, in radians (pi when unset).";
%feature("docstring") Axis::SetAxisAngleInLowerLimit "Sets the lower limit of the incoming angle to angle, in radians.";
%feature("docstring") Axis::SetAxisAngleInUpperLimit "Sets the upper limit of the incoming angle to angle, in radians.";
%feature("docstring") Axis::SetAxisAngleOutLowerLimit "Sets the lower limit of the outgoing angle to angle, in radians.";
%feature("docstring") Axis::SetAxisAngleOutUpperLimit "Sets the upper limit of the outgoing angle to angle, in radians.";
%feature("docstring") Axis::SetAxisAngleInternalLowerLimit "Sets the lower limit of the internal angle to angle, in radians.";
%feature("docstring") Axis::SetAxisAngleInternalUpperLimit "Sets the upper limit of the internal angle to angle, in radians.";
%feature("docstring") Axis::GetAxisAngleInSpeed "The motor speed of the incoming angle, in the unit of the instrument file (1 when unset).";
%feature("docstring") Axis::GetAxisAngleInternalSpeed "The motor speed of the internal angle, in the unit of the instrument file (1 when unset).";
%feature("docstring") Axis::GetAxisAngleOutSpeed "The motor speed of the outgoing angle, in the unit of the instrument file (1 when unset).";
%feature("docstring") Axis::SetAxisAngleInSpeed "Sets the motor speed of the incoming angle to speed, in the unit of the instrument file.";
%feature("docstring") Axis::SetAxisAngleInternalSpeed "Sets the motor speed of the internal angle to speed, in the unit of the instrument file.";
%feature("docstring") Axis::SetAxisAngleOutSpeed "Sets the motor speed of the outgoing angle to speed, in the unit of the instrument file.";
%feature("docstring") Axis::GetTrafo "The 4x4 transform of the frame which (AxisAngle_INCOMING, _INTERNAL or _OUTGOING), as a t_mat handle into the axis.";
%feature("docstring") Axis::UpdateTrafos "Recomputes the three frame transforms now.";
%feature("docstring") Axis::TrafosNeedUpdate "Marks the transforms of this axis and of every axis after it as stale.";
%feature("docstring") Axis::GetComps "The objects on the frame which (AxisAngle_INCOMING, _INTERNAL or _OUTGOING), as a GeometryList handle into the axis.";
%feature("docstring") Axis::IsObjectOnAxis "Whether the object named obj is on the frame which (an AxisAngle_ constant).";
%feature("docstring") Axis::GetProperties "The axis's limits (degrees) and speeds, or the properties of its object named obj, as a PropertyList handle.";
%feature("docstring") Axis::SetProperties "Sets limits (degrees) and speeds from props; or the properties of the object named obj, giving (found, object) as a PropertiesResult handle.";

%feature("docstring") Instrument "The triple-axis instrument: monochromator, sample and analyser axes, linked in that order.";
%feature("docstring") Instrument::Instrument "A new instrument with three empty axes at zero, or a copy of other (sharing its objects).";
%feature("docstring") Instrument::Clear "Clears the three axes.";
%feature("docstring") Instrument::Load "Reads the three axes from the instrument section prop of an instrument-file tree; True when read.";
%feature("docstring") Instrument::Save "The instrument as its section of an instrument-file tree (a ptree handle).";
%feature("docstring") Instrument::GetMonochromator "The monochromator axis, as an Axis handle into the instrument.";
%feature("docstring") Instrument::GetSample "The sample axis, as an Axis handle into the instrument.";
%feature("docstring") Instrument::GetAnalyser "The analyser axis, as an Axis handle into the instrument.";
%feature("docstring") Instrument::DragObject "Turns a drag of the part obj in the floor plane into axis angles: from (x_start, y_start) to (x, y) in floor units; start is True for the first call of a drag.";
%feature("docstring") Instrument::EmitUpdate "Tells native listeners that the instrument changed, unless updates are blocked.";
%feature("docstring") Instrument::SetBlockUpdates "Blocks (True) or allows the instrument's update notices.";
%feature("docstring") Instrument::GetBlockUpdates "Whether the instrument's update notices are blocked.";
%feature("docstring") Instrument::GetProperties "The limits (degrees) and speeds of the axis named obj, as a PropertyList handle; empty for other names.";
%feature("docstring") Instrument::SetProperties "Sets limits (degrees) and speeds of the axis named obj from props: (found, None) as a PropertiesResult handle.";

%feature("docstring") InstrumentSpace "The instrument hall: floor, walls and the instrument, with the collision and angular-limit checks at the current angles. It prints a one-line summary.";
%feature("docstring") InstrumentSpace::InstrumentSpace "A new space: 10 x 10 floor, no walls, an empty instrument; or a copy of other (sharing its walls; epsilon and polygon method at their defaults).";
%feature("docstring") InstrumentSpace::Clear "Empties the space: default floor, no walls, the instrument cleared.";
%feature("docstring") InstrumentSpace::Load "Reads floor, walls and instrument from the instrument_space section prop of an instrument-file tree; True when read.";
%feature("docstring") InstrumentSpace::Save "The space as its section of an instrument-file tree (a ptree handle).";
%feature("docstring") InstrumentSpace::GetFloorLenX "The floor's extent along x.";
%feature("docstring") InstrumentSpace::GetFloorLenY "The floor's extent along y.";
%feature("docstring") InstrumentSpace::GetFloorColour "The floor's RGB colour, as a t_vec handle into the space.";
%feature("docstring") InstrumentSpace::GetWalls "The wall objects, as a GeometryList handle into the space.";
%feature("docstring") InstrumentSpace::GetInstrument "The instrument, as an Instrument handle into the space.";
%feature("docstring") InstrumentSpace::GetEpsilon "The tolerance of the collision check, in floor units (default 1e-6).";
%feature("docstring") InstrumentSpace::SetEpsilon "Sets the tolerance of the collision check to eps, in floor units.";
%feature("docstring") InstrumentSpace::SetPolyIntersectionMethod "Chooses the polygon overlap test of the collision check: 0 exact with epsilon, 1 simplified (default); any other value switches it off, so that boxes never collide.";
%feature("docstring") InstrumentSpace::AddWall "Appends the objects objs (a GeometryList) to the walls; those without identifier get id.";
%feature("docstring") InstrumentSpace::DeleteObject "Removes the first wall named id; False when there is none (axis objects cannot be removed).";
%feature("docstring") InstrumentSpace::RenameObject "Renames the first wall named old_id to new_id; False when there is none.";
%feature("docstring") InstrumentSpace::RotateObject "Turns the first wall named id by angle, in radians (boxes only): (found, wall) as a PropertiesResult handle.";
%feature("docstring") InstrumentSpace::GetProperties "The properties of the first wall named obj, else of the axis named obj (limits in degrees), as a PropertyList handle.";
%feature("docstring") InstrumentSpace::SetProperties "Sets the properties props of the first wall named obj, else of the axis named obj: (found, wall or None) as a PropertiesResult handle.";
%feature("docstring") InstrumentSpace::DragObject "Turns a drag of the wall or instrument part obj in the floor plane into a move: from (x_start, y_start) to (x, y) in floor units; start is True for the first call of a drag.";
%feature("docstring") InstrumentSpace::CheckCollision2D "Whether objects overlap in the floor plane at the current angles: an axis's parts with another's or with a wall.";
%feature("docstring") InstrumentSpace::CheckAngularLimits "Whether every angle of the instrument is within its limits.";
%feature("docstring") InstrumentSpace::GetClosestApproach "The closest approach of two objects at the current angles, among the pairs CheckCollision2D compares: (distance, name of one object, name of the other), the distance in floor units (the instrument file's lengths) between their footprints in the floor plane, 0 where they overlap or touch, and the names their ids. Without a pair of objects (inf, None, None); at an angle that is no number (0.0, None, None), a collision.";
%feature("docstring") InstrumentSpace::EmitUpdate "Tells native listeners that the space changed.";
%feature("docstring") InstrumentSpace::load "Fills instrspace from the instrument file filename, or from its tree prop (filename then only names it in messages): (success, message).";
%feature("docstring") InstrumentSpace::save "Writes instrspace as the instrument file filename: (success, message).";

%include "instrument/geometry.h"
%include "instrument/axis.h"
%include "instrument/instrument.h"
