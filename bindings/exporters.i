// Path exporters, and vertex lists made by scripts for them.

%{
#include "paths/exporters.h"
%}

// What the exporters do, for help(). A path is a list of (a4, a2) vertices in radians, without
// the scattering senses, as PathsBuilder.GetPathVertices gives it.
%feature("docstring") PathsExporterBase "A writer of paths to a file (abstract): PathsExporterRaw, PathsExporterNomad or PathsExporterNicos.";
%feature("docstring") PathsExporterBase::Export "Writes the path (a Vec2List of (a4, a2) in radians) to the exporter's file, reading kfix and senses from builder's calculator; in degrees when deg is True, else radians. False when nothing or not all was written.";
%feature("docstring") PathsExporterBase::AddVertexComment "Adds a comment line that every export writes right after the vertex with the index vertex (0 the first): '# ' and text, one line. Comments after one vertex keep the order they were added in; an export whose path has no such vertex, or a text with a line break, writes nothing and gives False.";
%feature("docstring") PathsExporterRaw "Writes a path as a plain table of (a4, a2).";
%feature("docstring") PathsExporterRaw::PathsExporterRaw "An exporter to the file file; nothing is opened before Export.";
%feature("docstring") PathsExporterNomad "Writes a path as a NOMAD command file, the scattering senses applied as in the NICOS lines; the moving crystal's angle is a2 when kf is fixed, a6 when ki is fixed.";
%feature("docstring") PathsExporterNomad::PathsExporterNomad "An exporter to the file file; nothing is opened before Export.";
%feature("docstring") PathsExporterNicos "Writes a path as a NICOS script, the scattering senses applied: a kf(...) or ki(...) line (which starts the wave-number device), the air on, the backlash of stt and of the moving crystal's arm zeroed, one maw line per vertex, then air and backlash restored. The crystal tables and the sample table are not driven; movrane plan and movrane scan write checked scripts instead.";
%feature("docstring") PathsExporterNicos::PathsExporterNicos "An exporter to the file file; nothing is opened before Export.";
%feature("docstring") Vec2List_FromPairs "A Vec2List of the (a4, a2) pairs of numbers in the sequence pairs, for the exporters (radians).";
%feature("docstring") Vec2List_AsPairs "The vertices of the Vec2List vertices as a tuple of (a4, a2) pairs.";
%feature("docstring") Vec2_AsPair "The two components of the t_vec2 handle vertex, such as angles (a4, a2) or a pixel position (x, y), as a pair.";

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

// The components of one vertex, as PathsBuilder.PixelToAngle and AngleToPixel give it.
PyObject* Vec2_AsPair(const t_vec2& vertex) { return Py_BuildValue("(dd)", vertex[0], vertex[1]); }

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
