// Results of the mesh workflow as plain Python values, for pictures.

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
%}
