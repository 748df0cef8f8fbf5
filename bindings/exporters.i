// Path exporters, and vertex lists made by scripts for them.

%{
#include "paths/exporters.h"
#include "bindings/py_tuples.h"
%}

// A path is a list of (a4, a2) vertices in radians, without the scattering senses, as
// PathsBuilder.GetPathVertices gives it.
%feature("docstring") Vec2List_FromPairs "A Vec2List of the (a4, a2) pairs of numbers in the sequence pairs, for the exporters (radians).";
%feature("docstring") Vec2List_AsPairs "The vertices of the Vec2List vertices as a tuple of (a4, a2) pairs.";
%feature("docstring") Vec2_AsPair "The two components of the t_vec2 handle vertex, such as angles (a4, a2) or a pixel position (x, y), as a pair.";

%include "paths/exporters.h"

%inline %{
// For exporting a path that a script has computed or changed; the lists of the path search
// come from the builder.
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

// The components of one vertex, as PathsBuilder.PixelToAngle and AngleToPixel give it.
PyObject* Vec2_AsPair(const t_vec2& vertex) { return Py_BuildValue("(dd)", vertex[0], vertex[1]); }

PyObject* Vec2List_AsPairs(const std::vector<t_vec2>& vertices) { return movrane_swig::real_pairs(vertices); }
%}
