// Script interface of the library: the native module _movrane_py and its class layer movrane_py.

%define MOVRANE_MODULE_DOC
"Movrane: collision-free moves of a neutron triple-axis spectrometer.

The class layer over the native module _movrane_py. Load an instrument file with
InstrumentSpace.load, compute instrument angles with TasCalculator, then compute the
configuration space, its obstacle contours and the roadmap with PathsBuilder and search
paths on it.

Units: angles are radians unless a method takes a deg flag or says degrees; lengths are
those of the instrument file; wave numbers in 1/A, energies in meV. Positions in the
configuration space are pixels (x along a4, y along a2).

A worked example is the tutorial in the README of the source tree (section \"Tutorial\"):
load, compute angles, build the mesh, find a path, export, plot. help() on a class lists
its methods with their arguments; records print their values."
%enddef
%module(docstring=MOVRANE_MODULE_DOC, threads="1") movrane_py

// The interpreter lock is held by every call except those that name themselves (%thread):
// the long, self-contained queries that scripts run from several threads at once.
%nothread;

// Every function and method shows its Python signature (argument names, defaults, one line per
// overload) in help(), followed by its text: the /// comment above its declaration in the header
// (gathered by doc_comments.py), or for what the interface files make themselves, the docstring
// feature there.
%feature("autodoc", "0");
%include "header_docs.i"

%{
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "numerics/numx.h"
#include "paths/enums.h"
#include "tas/tas_calculator.h"
#include "bindings/mem_manager.h"
#include "instrument/vec_text.h"
%}

%include <exception.i>

// Native exceptions must never cross into the interpreter. Declared before the container
// library, so that its iterator class is covered as well.
%define MOVRANE_CATCH_NATIVE
    catch (const std::length_error& ex) {
        SWIG_exception(SWIG_MemoryError, ex.what());
    } catch (const std::out_of_range& ex) {
        SWIG_exception(SWIG_IndexError, ex.what());
    } catch (const std::invalid_argument& ex) {
        SWIG_exception(SWIG_ValueError, ex.what());
    } catch (const std::bad_alloc& ex) {
        SWIG_exception(SWIG_MemoryError, ex.what());
    } catch (const std::exception& ex) {
        SWIG_exception(SWIG_RuntimeError, ex.what());
    }
%enddef
%exception {
    try {
        $action
    } MOVRANE_CATCH_NATIVE
}
// Stepping an iterator past either end stops an iteration.
%define MOVRANE_STOP_AT_ENDS(METHOD)
%exception METHOD {
    try {
        $action
    } catch (const movrane_swig::iterator_out_of_range&) {
        SWIG_SetErrorObj(PyExc_StopIteration, SWIG_Py_Void());
        SWIG_fail;
    } MOVRANE_CATCH_NATIVE
}
%enddef
MOVRANE_STOP_AT_ENDS(swig::SwigPyIterator::next)
MOVRANE_STOP_AT_ENDS(swig::SwigPyIterator::__next__)
MOVRANE_STOP_AT_ENDS(swig::SwigPyIterator::previous)

// The containers' iterator. A place is an index into the container, checked at every access.
%feature("docstring") swig::SwigPyIterator "Iterator over a container of this module; it keeps its container alive.";
%feature("docstring") swig::SwigPyIterator::value "The element at the iterator's place.";
%feature("docstring") swig::SwigPyIterator::incr "Moves n places (default 1) towards the end; returns the iterator.";
%feature("docstring") swig::SwigPyIterator::decr "Moves n places (default 1) towards the beginning; returns the iterator.";
%feature("docstring") swig::SwigPyIterator::distance "The number of places from this iterator to x, of the same container.";
%feature("docstring") swig::SwigPyIterator::equal "Whether x, of the same container, stands at the same place.";
%feature("docstring") swig::SwigPyIterator::copy "A new iterator at the same place.";
%feature("docstring") swig::SwigPyIterator::next "The element at the place, then moves one on; StopIteration at the end.";
%feature("docstring") swig::SwigPyIterator::__next__ "The element at the place, then moves one on; StopIteration at the end.";
%feature("docstring") swig::SwigPyIterator::previous "Moves one back, then the element there; StopIteration at the beginning.";
%feature("docstring") swig::SwigPyIterator::advance "Moves n places, towards the end for n > 0, back for n < 0; returns the iterator.";
%feature("docstring") swig::SwigPyIterator::operator== "Whether x, of the same container, stands at the same place.";
%feature("docstring") swig::SwigPyIterator::operator!= "Whether x, of the same container, stands at another place.";
%feature("docstring") swig::SwigPyIterator::operator+= "Moves n places towards the end, in place.";
%feature("docstring") swig::SwigPyIterator::operator-= "Moves n places towards the beginning, in place.";
%feature("docstring") swig::SwigPyIterator::operator+ "A new iterator n places further towards the end.";
%feature("docstring") swig::SwigPyIterator::operator- "A new iterator n places back, or the distance from the iterator x to this one.";

%include <std_string.i>
%include <std_pair.i>
%include <std_array.i>
%include <std_vector.i>
%include <stdint.i>

// A delete_ function destroys only an object that its handle owns, and empties the handle, so
// that a second call, or a method called after it, finds a null object instead of freed memory.
// ($disown is set only for destructors.)
%typemap(in, noblock=1) SWIGTYPE *self (void* argp = 0, int res = 0) {
    res = SWIG_ConvertPtr($input, &argp, $descriptor, %convertptr_flags);
    if (SWIG_IsOK(res) && argp && $disown)
        res = SWIG_ConvertPtr($input, &argp, $descriptor, SWIG_POINTER_RELEASE | %convertptr_flags);
    if (res == SWIG_ERROR_RELEASE_NOT_OWNED) {
        PyErr_SetString(PyExc_ValueError, "in method '$symname', argument $argnum of type '$type': the handle does "
                                          "not own its object (it refers into another one), which is not deleted");
        SWIG_fail;
    }
    if (!SWIG_IsOK(res)) {
        %argument_fail(res, "$type", $symname, $argnum);
    }
    $1 = %reinterpret_cast(argp, $ltype);
}
// A method called on None would run on a null object: refuse it like a null reference.
%typemap(check) SWIGTYPE *self {
    if (!$1) {
        %argument_nullref("$type", $symname, $argnum);
    }
}

// Declared before the generator learns that t_real is double, so that the opaque template
// handles keep the alias in their type names.
%include "opaque.i"

// The aliases stay visible so that messages and handle types name them as the headers do.
typedef double t_real;
typedef int t_int;
namespace std { typedef unsigned long size_t; }

// Class-layer helpers. A handle that refers into a parent object keeps the parent alive, and an
// object that a native object points to is kept as long as the native object's owning handle;
// the flat functions keep their borrowing rules.
%pythoncode %{
def _movrane_view(view, parent):
    """view refers into parent: parent lives as long as view."""
    if view is not None:
        try:
            view._movrane_parent = parent
        except AttributeError:  # bare pointer handles take no attributes
            pass
    return view


def _movrane_kept(holder, role, view):
    """The object that holder was given in the role, if view stands for it: a handle that keeps
    the object alive also once holder has another one or is gone. Else view, into holder."""
    owner = holder
    while getattr(owner, "_movrane_parent", None) is not None:
        owner = owner._movrane_parent
    if view is not None:
        kept = owner.__dict__.get("_movrane_kept", {}).get((int(holder.this), role))
        if kept is not None and int(kept.this) == int(view.this):
            return kept
    return _movrane_view(view, holder)


def _movrane_keep(holder, role, obj):
    """The native object of holder stores a pointer to obj in the given role: obj lives as long
    as the handle that owns holder's object (holder itself, or the parent it refers into)."""
    owner = holder
    while getattr(owner, "_movrane_parent", None) is not None:
        owner = owner._movrane_parent
    owner.__dict__.setdefault("_movrane_kept", {})[(int(holder.this), role)] = obj
%}

// METHOD returns a handle that refers into its object.
%define MOVRANE_VIEW(METHOD)
%pythonappend METHOD %{
    _movrane_view(val, self)
%}
%enddef

%include "constants.i"
%include "containers.i"
%include "tas.i"

%include "instrument/vec_text.h"

// Further subsystems add their interface files here.
%include "instrument.i"
%include "paths.i"
%include "exporters.i"
%include "moves.i"
%include "plotting.i"
%include "floor_plan.i"

// Handles know their destructors only once the class layer has registered its classes; load it
// now, so that a script using the native module alone frees what it owns and warns of nothing.
%init %{
    if (PyObject* modules = PyImport_GetModuleDict()) {
        PyDict_SetItemString(modules, "_movrane_py", m);
        if (PyObject* layer = PyImport_ImportModule("movrane_py"))
            Py_DECREF(layer);
        else
            PyErr_Clear();
    }
%}
