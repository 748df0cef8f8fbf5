// Results of the mesh workflow as plain Python values, for pictures.

%{
#include "bindings/py_tuples.h"
%}

%feature("docstring") WallContours_AsPoints "The obstacle contours of the WallContours handle contours, each as a tuple of (x, y) pixel pairs.";
%feature("docstring") VoronoiResults_GetBisectors "The roadmap of the VoronoiResults handle results: each bisector as a tuple of (x, y) pixel positions, straight ones by their ends, curved ones by their samples.";

%inline %{
PyObject* WallContours_AsPoints(const std::vector<std::vector<PathsBuilder::t_contourvec>>& contours) {
    return movrane_swig::tuple_of(contours, [](const auto& contour) {
        return movrane_swig::tuple_of(contour, [](const auto& pixel) { return movrane_swig::int_pair(pixel); });
    });
}

PyObject* VoronoiResults_GetBisectors(
    const geo::VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>& results) {
    return movrane_swig::tuple_of(geo::roadmap_polylines(results),
                                  [](const auto& polyline) { return movrane_swig::real_pairs(polyline); });
}
%}
