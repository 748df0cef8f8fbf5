// Path builder: the mesh workflow and its queries, and the configuration-space image.

%{
#include "paths/paths_builder.h"
%}

// Results that scripts hold only as handles.
namespace geo {
    template <class T> class Image {};
    %nodefaultctor Image<std::uint8_t>;
    template <> class Image<std::uint8_t> {};
}
%template(ConfigSpaceImage) geo::Image<std::uint8_t>;

namespace std {
    %nodefaultctor vector<t_real, std::allocator<t_real> >;
    template <> class vector<t_real, std::allocator<t_real> > {};
    %nodefaultctor vector<t_vec2, std::allocator<t_vec2> >;
    template <> class vector<t_vec2, std::allocator<t_vec2> > {};
}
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
    } catch (const std::out_of_range& ex) {
        arg1->SetInterruptCheck({});
        SWIG_exception(SWIG_IndexError, ex.what());
    } catch (const std::exception& ex) {
        arg1->SetInterruptCheck({});
        SWIG_exception(SWIG_RuntimeError, ex.what());
    }
    arg1->SetInterruptCheck({});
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
%template(IndexList) std::vector<std::size_t>;
%extend InstrumentPath {
%pythoncode %{
    voronoi_indices = property(lambda self: _movrane_view(_movrane_py.InstrumentPath_voronoi_indices_get(self), self),
                               _movrane_py.InstrumentPath_voronoi_indices_set)
%}
}
%include "paths/instrument_path.h"

%ignore console_progress_handler;
%ignore PathsBuilder::RemovePathLoops;
%ignore PathsBuilder::operator=;

%include "paths/paths_builder.h"

// Declared once the builder's contour type is known, so that the handle type names it.
namespace std {
    %nodefaultctor vector<std::vector<PathsBuilder::t_contourvec> >;
    template <> class vector<std::vector<PathsBuilder::t_contourvec> > {};
}
%template(WallContours) std::vector<std::vector<PathsBuilder::t_contourvec> >;

// The roadmap: a handle only, which the path search takes back.
namespace geo {
    template <class t_vec, class t_line, class t_graph> class VoronoiLinesResults {};
    %nodefaultctor VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>;
    template <> class VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph> {};
}
%template(VoronoiResults) geo::VoronoiLinesResults<t_vec2, PathsBuilder::t_line, PathsBuilder::t_graph>;

// The image's size and pixels, for pictures and array libraries.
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
