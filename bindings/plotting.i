// Results of the mesh workflow as plain Python values, for pictures.

%feature("docstring") WallContours_AsPoints "The obstacle contours of the WallContours handle contours, each as a tuple of (x, y) pixel pairs.";
%feature("docstring") VoronoiResults_GetBisectors "The roadmap of the VoronoiResults handle results: each bisector as a tuple of (x, y) pixel positions, straight ones by their ends, curved ones by their samples.";

%inline %{
// Each contour as a tuple of (x, y) pixel pairs.
PyObject* WallContours_AsPoints(const std::vector<std::vector<PathsBuilder::t_contourvec>>& contours) {
    PyObject* result = PyTuple_New(Py_ssize_t(contours.size()));
    for (std::size_t i = 0; result && i < contours.size(); ++i) {
        PyObject* contour = PyTuple_New(Py_ssize_t(contours[i].size()));
        for (std::size_t j = 0; contour && j < contours[i].size(); ++j) {
            PyObject* point = Py_BuildValue("(ii)", contours[i][j][0], contours[i][j][1]);
            if (!point)
                Py_CLEAR(contour);
            else
                PyTuple_SET_ITEM(contour, Py_ssize_t(j), point);
        }
        if (!contour)
            Py_CLEAR(result);  // the pending error is the interpreter's
        else
            PyTuple_SET_ITEM(result, Py_ssize_t(i), contour);
    }
    return result;
}

// The roadmap: every bisector between two Voronoi vertices as a tuple of (x, y) pixel
// positions, the straight ones by their ends, the curved ones by their samples.
PyObject* VoronoiResults_GetBisectors(
    const geo::VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>& results) {
    std::vector<const t_vec2*> points;
    std::vector<std::size_t> ends;  // one past each polyline's last point
    for (const auto& [line, idx1, idx2] : results.linear_edges) {
        if (!idx1 || !idx2)
            continue;  // rays to infinity are no part of the roadmap
        points.push_back(&line.first);
        points.push_back(&line.second);
        ends.push_back(points.size());
    }
    for (const auto& [samples, idx1, idx2] : results.parabolic_edges) {
        for (const t_vec2& p : samples)
            points.push_back(&p);
        ends.push_back(points.size());
    }

    PyObject* result = PyTuple_New(Py_ssize_t(ends.size()));
    std::size_t begin = 0;
    for (std::size_t i = 0; result && i < ends.size(); ++i) {
        PyObject* line = PyTuple_New(Py_ssize_t(ends[i] - begin));
        for (std::size_t j = begin; line && j < ends[i]; ++j) {
            PyObject* point = Py_BuildValue("(dd)", (*points[j])[0], (*points[j])[1]);
            if (!point)
                Py_CLEAR(line);
            else
                PyTuple_SET_ITEM(line, Py_ssize_t(j - begin), point);
        }
        if (!line)
            Py_CLEAR(result);  // the pending error is the interpreter's
        else
            PyTuple_SET_ITEM(result, Py_ssize_t(i), line);
        begin = ends[i];
    }
    return result;
}
%}
