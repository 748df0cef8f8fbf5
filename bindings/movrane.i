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
#include "instrument/file_values.h"
%}

%include <exception.i>
%include <std_string.i>
%include <std_pair.i>
%include <std_array.i>
%include <std_vector.i>
%include <stdint.i>

// Native exceptions must never cross into the interpreter.
%exception {
    try {
        $action
    } catch (const std::out_of_range& ex) {
        SWIG_exception(SWIG_IndexError, ex.what());
    } catch (const std::invalid_argument& ex) {
        SWIG_exception(SWIG_ValueError, ex.what());
    } catch (const std::bad_alloc& ex) {
        SWIG_exception(SWIG_MemoryError, ex.what());
    } catch (const std::exception& ex) {
        SWIG_exception(SWIG_RuntimeError, ex.what());
    }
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

%include "constants.i"
%include "containers.i"
%include "tas.i"

// Text of a vector: each component with 8 significant digits and a blank.
std::string geo_vec_to_str(const t_vec& vec);

// Further subsystems add their interface files here.
%include "instrument.i"
%include "paths.i"
%include "exporters.i"
%include "plotting.i"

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
