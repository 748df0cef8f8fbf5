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
    return movrane_swig::items_of_numbers<t_vec2>(pairs, 2, "expected a sequence of (a4, a2) pairs", "vertex",
                                                  "is not a pair of numbers");
}

// The components of one vertex, as PathsBuilder.PixelToAngle and AngleToPixel give it.
PyObject* Vec2_AsPair(const t_vec2& vertex) { return Py_BuildValue("(dd)", vertex[0], vertex[1]); }

PyObject* Vec2List_AsPairs(const std::vector<t_vec2>& vertices) { return movrane_swig::real_pairs(vertices); }
%}
