// Native sequences as Python tuples, for the results that scripts read as plain values, and
// Python sequences of number tuples as native lists, for the lists that scripts give.
#pragma once

#include <Python.h>

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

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

// The items of seq, each a sequence of `count` numbers (a bool or a str is none) read into a
// t_item by index. std::invalid_argument with `not_a_sequence` when seq is no sequence, or
// with the item's name, its index and `bad_item` ("vertex 3 is not a pair of numbers") at the
// first item that is not such; the interpreter's error is cleared then.
template <class t_item>
std::vector<t_item> items_of_numbers(PyObject* seq, std::size_t count, const char* not_a_sequence,
                                     const char* item_name, const char* bad_item) {
    PyObject* fast = PySequence_Fast(seq, "");
    if (!fast) {
        PyErr_Clear();
        throw std::invalid_argument(not_a_sequence);
    }
    std::vector<t_item> items;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    items.reserve(std::size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(fast, i);
        t_item read{};
        bool ok = PySequence_Check(item) && !PyUnicode_Check(item) && PySequence_Size(item) == Py_ssize_t(count);
        for (std::size_t j = 0; ok && j < count; ++j) {
            PyObject* value = PySequence_GetItem(item, Py_ssize_t(j));
            ok = value && PyNumber_Check(value) && !PyBool_Check(value);
            if (ok)
                read[j] = PyFloat_AsDouble(value);
            Py_XDECREF(value);
            ok = ok && !PyErr_Occurred();
        }
        if (!ok) {
            PyErr_Clear();
            Py_DECREF(fast);
            throw std::invalid_argument(std::string(item_name) + " " + std::to_string(i) + " " + bad_item);
        }
        items.push_back(read);
    }
    Py_DECREF(fast);
    return items;
}

}  // namespace movrane_swig
