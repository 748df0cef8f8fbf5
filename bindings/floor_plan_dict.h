// A floor plan as the plain dict that scripts read (see InstrumentSpace::GetFloorPlan).
#pragma once

#include <Python.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "bindings/py_tuples.h"
#include "instrument/floor_plan.h"

namespace movrane_swig {

// A dict of the (key, value) items, the values new references that it takes over; null, with
// the interpreter's error pending, when a value or the dict could not be made.
inline PyObject* dict_of(std::initializer_list<std::pair<const char*, PyObject*>> items) {
    PyObject* dict = PyDict_New();
    for (const auto& [key, value] : items) {
        // PyDict_SetItemString takes its own reference to the value. A null value or a failed
        // insertion drops the dict, but the loop goes on with dict null so that the remaining
        // values are still released.
        if (dict && (!value || PyDict_SetItemString(dict, key, value) < 0))
            Py_CLEAR(dict);
        // Gives up the reference handed in, whether or not the dict took one of its own; the X
        // form accepts the null of a value that could not be made.
        Py_XDECREF(value);
    }
    return dict;
}

inline PyObject* text(const char* s) { return PyUnicode_FromString(s); }

inline PyObject* footprint_dict(const collision::Footprint& f) {
    static const char* const axes[] = {"monochromator", "sample", "analyser", "wall"};
    static const char* const sides[] = {"incoming", "internal", "outgoing"};
    // Bytes that are not valid UTF-8 become lone surrogates instead of raising, so an odd name
    // does not cost the whole plan.
    PyObject* name = PyUnicode_DecodeUTF8(f.name.data(), Py_ssize_t(f.name.size()), "surrogateescape");
    // A wall belongs to no side, so f.side is not read for it. None is counted up by hand because
    // dict_of gives up one reference per value.
    PyObject* side = f.axis == collision::Footprint::WALL ? (Py_INCREF(Py_None), Py_None) : text(sides[f.side]);
    if (f.is_poly)
        return dict_of({{"name", name},
                        {"axis", text(axes[f.axis])},
                        {"side", side},
                        {"kind", text("polygon")},
                        {"points", real_pairs(f.poly)}});
    const auto& [centre, radius] = f.circle;
    return dict_of({{"name", name},
                    {"axis", text(axes[f.axis])},
                    {"side", side},
                    {"kind", text("circle")},
                    {"centre", real_pair(centre)},
                    {"radius", PyFloat_FromDouble(radius)}});
}

// The "n" format reads a Py_ssize_t from the variable arguments, hence the explicit casts.
inline PyObject* index_pair(const std::pair<std::size_t, std::size_t>& pair) {
    return Py_BuildValue("(nn)", Py_ssize_t(pair.first), Py_ssize_t(pair.second));
}

inline PyObject* floor_plan_dict(const collision::FloorPlan& plan) {
    static const char* const names[] = {"monochromator", "sample", "analyser"};
    PyObject* axes = PyTuple_New(3);
    // Stops as soon as axes is null, from the allocation or from an axis that failed below.
    for (std::size_t a = 0; axes && a < 3; ++a) {
        const collision::footprint::Frame &in = plan.incoming[a], &table = plan.internal[a], &out = plan.outgoing[a];
        // Each frame holds its direction as sine and cosine; atan2 turns them into radians in
        // [-pi, pi], so s = 1, c = 0 gives pi/2. The position comes from the incoming frame alone.
        PyObject* axis = dict_of({{"name", text(names[a])},
                                  {"position", Py_BuildValue("(dd)", in.x, in.y)},
                                  {"incoming", PyFloat_FromDouble(std::atan2(in.s, in.c))},
                                  {"internal", PyFloat_FromDouble(std::atan2(table.s, table.c))},
                                  {"outgoing", PyFloat_FromDouble(std::atan2(out.s, out.c))}});
        // PyTuple_SET_ITEM takes over the reference to axis, so it is not released here.
        if (!axis)
            Py_CLEAR(axes);
        else
            PyTuple_SET_ITEM(axes, Py_ssize_t(a), axis);
    }
    const auto& [p, q] = plan.nearest;
    // Both forms have five entries, so scripts can unpack either: the distance, two footprint
    // indices and two points, or the distance and four None. The "O" format adds the references to
    // None itself.
    PyObject* closest = plan.has_closest ? Py_BuildValue("(dnn(dd)(dd))", plan.distance, Py_ssize_t(plan.closest.first),
                                                         Py_ssize_t(plan.closest.second), p[0], p[1], q[0], q[1])
                                         : Py_BuildValue("(dOOOO)", plan.distance, Py_None, Py_None, Py_None, Py_None);
    // A null axes or closest needs no check before this: dict_of releases the other values and
    // returns null.
    return dict_of({{"footprints", tuple_of(plan.footprints, footprint_dict)},
                    {"axes", axes},
                    {"within_limits", PyBool_FromLong(plan.within_limits)},
                    {"collides", PyBool_FromLong(plan.collides)},
                    {"pairs", tuple_of(plan.pairs, index_pair)},
                    {"colliding", tuple_of(plan.colliding, index_pair)},
                    {"closest", closest}});
}

}  // namespace movrane_swig
