// Path builder: the mesh workflow and its queries, and the configuration-space image.

%{
#include "paths/paths_builder.h"
#include "paths/placement.h"
#include "bindings/record_text.h"
%}

// Results that scripts hold only as handles.
namespace geo {
    template <class T> class Image {};
    %nodefaultctor Image<std::uint8_t>;
    template <> class Image<std::uint8_t> {};
}
%feature("docstring") geo::Image<std::uint8_t> "The configuration-space image, as a handle: width x height bytes, x along a4 and y along a2; image_array, Image_GetSize and Image_GetPixels read it.";
%template(ConfigSpaceImage) geo::Image<std::uint8_t>;

namespace std {
    %nodefaultctor vector<t_real, std::allocator<t_real> >;
    template <> class vector<t_real, std::allocator<t_real> > {};
    %nodefaultctor vector<t_vec2, std::allocator<t_vec2> >;
    template <> class vector<t_vec2, std::allocator<t_vec2> > {};
}
%feature("docstring") std::vector<t_real, std::allocator<t_real> > "A list of reals, as a handle.";
%feature("docstring") std::vector<t_vec2, std::allocator<t_vec2> > "A list of t_vec2 (angles or pixel positions), as a handle.";
%template(RealList) std::vector<t_real>;
%template(Vec2List) std::vector<t_vec2>;

// A keyboard interrupt during the configuration space cancels it at the next row wait; the
// interrupt is raised once the workers are joined, and the builder stays usable.
%exception PathsBuilder::CalculateConfigSpace {
    bool interrupted = false;
    arg1->SetInterruptCheck([&interrupted] {
        interrupted = interrupted || PyOS_InterruptOccurred();
        return interrupted;
    });
    try {
        $action
        arg1->SetInterruptCheck({});
    } catch (...) {
        arg1->SetInterruptCheck({});
        try {
            throw;
        } MOVRANE_CATCH_NATIVE
    }
    if (interrupted) {
        PyErr_SetNone(PyExc_KeyboardInterrupt);
        SWIG_fail;
    }
}

// Results that refer into the builder, and the objects it borrows, stay alive with it.
MOVRANE_VIEW(PathsBuilder::GetImage)
MOVRANE_VIEW(PathsBuilder::GetWallContours)
MOVRANE_VIEW(PathsBuilder::GetVoronoiResults)
%pythonappend PathsBuilder::PathsBuilder %{
    if args and isinstance(args[0], PathsBuilder):
        _movrane_keep(self, "copied from", args[0])
%}
%pythonappend PathsBuilder::GetInstrumentSpace %{
    val = _movrane_kept(self, "instrument space", val)
%}
%pythonappend PathsBuilder::GetTasCalculator %{
    val = _movrane_kept(self, "calculator", val)
%}
%pythonappend PathsBuilder::SetInstrumentSpace %{
    _movrane_keep(self, "instrument space", space)
%}
%pythonappend PathsBuilder::SetTasCalculator %{
    _movrane_keep(self, "calculator", calc)
%}

// The path record: its Voronoi indices are a handle into the record.
namespace std {
    %nodefaultctor vector<std::size_t, std::allocator<std::size_t> >;
    template <> class vector<std::size_t, std::allocator<std::size_t> > {};
}
%feature("docstring") std::vector<std::size_t, std::allocator<std::size_t> > "A list of roadmap vertex indices, as a handle.";
%template(IndexList) std::vector<std::size_t>;

// The texts of help() are the /// comments in the headers, but for the record's implicit
// constructor and what this file adds; the view of the Voronoi indices keeps the header's text.
%feature("docstring") InstrumentPath::InstrumentPath "A new record: no path (ok False).";
%feature("docstring") InstrumentPath::__repr__ "The fields in their order, positions in pixels, the roadmap vertices by index.";
%extend InstrumentPath {
    std::string __repr__() const { return movrane_swig::instrument_path_text(*$self); }
%pythoncode %{
    voronoi_indices = property(lambda self: _movrane_view(_movrane_py.InstrumentPath_voronoi_indices_get(self), self),
                               _movrane_py.InstrumentPath_voronoi_indices_set, doc=voronoi_indices.__doc__)
%}
}
%include "paths/instrument_path.h"

// The queries on a finished mesh read only immutable data and call back no Python code: they
// run without the interpreter lock, so that a script's threads query one mesh at once.
%thread PathsBuilder::FindPath;
%thread PathsBuilder::GetPathVertices;
%thread PathsBuilder::GetPathVerticesAsPairs;

%ignore console_progress_handler;
%ignore PathsBuilder::RemovePathLoops;
%ignore PathsBuilder::operator=;

%ignore PathsBuilder::GetBisectorClearance;
%include "paths/paths_builder.h"
%extend PathsBuilder {
    PyObject* GetBisectorClearance(std::size_t idx1, std::size_t idx2) const {
        const std::optional<t_real> clearance = $self->GetBisectorClearance(idx1, idx2);
        if (!clearance)
            Py_RETURN_NONE;
        return PyFloat_FromDouble(*clearance);
    }
}

// The placement of the instrument and its verdict at one position, for scripts that hold a space:
// the scene, its poses and the per-pixel loops stay native.
%ignore ConfigSpaceAxes;
%ignore config_space_axes;
%ignore set_config_space_pose;
%ignore placed_pose;
%ignore config_space_pixel;
%ignore config_space_rows_per_pixel;
%ignore set_config_space_angles;
%ignore position_verdict(const collision::Scene&, const ConfigSpaceAxes&, PlacementRule, t_real, t_real,
                         collision::Scratch&);
%apply unsigned char { std::uint8_t };
%include "paths/placement.h"
%clear std::uint8_t;

// Declared once the builder's contour type is known, so that the handle type names it.
namespace std {
    %nodefaultctor vector<std::vector<PathsBuilder::t_contourvec> >;
    template <> class vector<std::vector<PathsBuilder::t_contourvec> > {};
}
%feature("docstring") std::vector<std::vector<PathsBuilder::t_contourvec> > "The obstacle contours, each a list of pixels, as a handle.";
%template(WallContours) std::vector<std::vector<PathsBuilder::t_contourvec> >;

// The roadmap: a handle only, which the path search takes back.
namespace geo {
    template <class t_vec, class t_line, class t_graph> class VoronoiLinesResults {};
    %nodefaultctor VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>;
    template <> class VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph> {};
}
%feature("docstring") geo::VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph> "The roadmap: the Voronoi bisectors of the obstacle segments and their graph, in pixels, as a handle.";
%template(VoronoiResults) geo::VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>;

// The image's size and pixels, for pictures and array libraries.
%feature("docstring") Image_GetSize "The size (width, height) of the image, in pixels.";
%feature("docstring") Image_GetPixels "The pixels of the image as bytes, row by row (pixel (x, y) at y * width + x): 0 free, 240 outside the angular limits, 255 colliding.";
%inline %{
PyObject* Image_GetSize(const geo::Image<std::uint8_t>& image) {
    return Py_BuildValue("(nn)", Py_ssize_t(image.GetWidth()), Py_ssize_t(image.GetHeight()));
}

// Row-major, one byte per pixel.
PyObject* Image_GetPixels(const geo::Image<std::uint8_t>& image) {
    return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(image.GetData()),
                                     Py_ssize_t(image.GetWidth() * image.GetHeight()));
}
%}

%pythoncode %{
def image_array(image):
    """The configuration-space image as a NumPy uint8 array of shape (height, width):
    0 free, 240 outside the angular limits, 255 colliding."""
    import numpy
    width, height = Image_GetSize(image)
    return numpy.frombuffer(Image_GetPixels(image), dtype=numpy.uint8).reshape(height, width).copy()
%}

