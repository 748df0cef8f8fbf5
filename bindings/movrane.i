// Script interface of the library: the native module _movrane_py and its class layer movrane_py.
%module movrane_py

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
    catch (const std::out_of_range& ex) {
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

%include <std_string.i>
%include <std_pair.i>
%include <std_array.i>
%include <std_vector.i>
%include <stdint.i>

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
