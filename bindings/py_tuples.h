// Native sequences as Python tuples, for the results that scripts read as plain values.
#pragma once

#include <Python.h>

#include <cstddef>
#include <iterator>

namespace movrane_swig {

// The tuple of item(element) over the elements of seq; null, with the interpreter's error
// pending, when an item could not be made.
template <class t_seq, class t_item>
PyObject* tuple_of(const t_seq& seq, t_item&& item) {
    PyObject* result = PyTuple_New(Py_ssize_t(std::size(seq)));
    Py_ssize_t i = 0;
    for (auto iter = std::begin(seq); result && iter != std::end(seq); ++iter, ++i) {
        PyObject* value = item(*iter);
        if (!value)
            Py_CLEAR(result);
        else
            PyTuple_SET_ITEM(result, i, value);
    }
    return result;
}

// A position as the pair (x, y) of floats.
template <class t_vec>
PyObject* real_pair(const t_vec& vec) {
    return Py_BuildValue("(dd)", double(vec[0]), double(vec[1]));
}

// A pixel as the pair (x, y) of ints.
template <class t_vec>
PyObject* int_pair(const t_vec& vec) {
    return Py_BuildValue("(ii)", int(vec[0]), int(vec[1]));
}

// A list of positions as a tuple of (x, y) pairs.
template <class t_seq>
PyObject* real_pairs(const t_seq& seq) {
    return tuple_of(seq, [](const auto& vec) { return real_pair(vec); });
}

}  // namespace movrane_swig
