// Path exporters, and vertex lists made by scripts for them.

%{
#include "paths/exporters.h"
%}

%include "paths/exporters.h"

%inline %{
// A vertex list from a sequence of (a4, a2) pairs of numbers, for exporting a path that a
// script has computed or changed; the lists of the path search come from the builder.
std::vector<t_vec2> Vec2List_FromPairs(PyObject* pairs) {
    PyObject* seq = PySequence_Fast(pairs, "");
    if (!seq) {
        PyErr_Clear();
        throw std::invalid_argument("expected a sequence of (a4, a2) pairs");
    }
    std::vector<t_vec2> vertices;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    vertices.reserve(std::size_t(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        double xy[2]{};
        bool ok = PySequence_Check(item) && !PyUnicode_Check(item) && PySequence_Size(item) == 2;
        for (Py_ssize_t j = 0; ok && j < 2; ++j) {
            PyObject* value = PySequence_GetItem(item, j);
            ok = value && PyNumber_Check(value) && !PyBool_Check(value);
            if (ok)
                xy[j] = PyFloat_AsDouble(value);
            Py_XDECREF(value);
            ok = ok && !PyErr_Occurred();
        }
        if (!ok) {
            PyErr_Clear();
            Py_DECREF(seq);
            throw std::invalid_argument("vertex " + std::to_string(i) + " is not a pair of numbers");
        }
        t_vec2 v;
        v[0] = xy[0];
        v[1] = xy[1];
        vertices.push_back(v);
    }
    Py_DECREF(seq);
    return vertices;
}

// The vertices of a list as a tuple of (a4, a2) pairs.
PyObject* Vec2List_AsPairs(const std::vector<t_vec2>& vertices) {
    PyObject* result = PyTuple_New(Py_ssize_t(vertices.size()));
    for (std::size_t i = 0; result && i < vertices.size(); ++i) {
        PyObject* pair = Py_BuildValue("(dd)", vertices[i][0], vertices[i][1]);
        if (!pair)
            Py_CLEAR(result);  // the pending error is the interpreter's
        else
            PyTuple_SET_ITEM(result, Py_ssize_t(i), pair);
    }
    return result;
}
%}
