// Path builder: the mesh workflow and its queries, and the configuration-space image.

%{
#include "paths/paths_builder.h"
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

%feature("docstring") InstrumentPath "A path found on the roadmap: start and target in pixels, its roadmap vertices, and where it joins the first and leaves the last bisector. It prints its fields; GetPathVertices gives its angles.";
%feature("docstring") InstrumentPath::InstrumentPath "A new record: no path (ok False).";
%feature("docstring") InstrumentPath::ok "Whether a path was found.";
%feature("docstring") InstrumentPath::vec_i "The start position in pixels (x along a4, y along a2), as a t_vec2 handle.";
%feature("docstring") InstrumentPath::vec_f "The target position in pixels (x along a4, y along a2), as a t_vec2 handle.";
%feature("docstring") InstrumentPath::is_direct "Whether the path is one straight move from start to target, without roadmap vertices.";
%feature("docstring") InstrumentPath::is_linear_i "Whether the first bisector of the path is straight (else curved).";
%feature("docstring") InstrumentPath::is_linear_f "Whether the last bisector of the path is straight (else curved).";
%feature("docstring") InstrumentPath::param_i "Where the move joins the first bisector: 0 at its first vertex, 1 at its second.";
%feature("docstring") InstrumentPath::param_f "Where the move leaves the last bisector: 0 at its second-to-last vertex, 1 at its last.";
%feature("docstring") InstrumentPath::wall_dist "The distance from the walls that the path's moves were chosen to keep, in the unit of the builder's wall distances: GetMinDistToWalls, or in the widest-path mode the share GetWidestPathShare of widest_clearance (less where the search could not keep that). Below 0 for a record made by hand: GetPathVertices then keeps GetMinDistToWalls.";
%feature("docstring") InstrumentPath::widest_clearance "In the widest-path mode, the largest clearance from the walls that any way on the roadmap between start and target keeps; 0 otherwise.";
%feature("docstring") InstrumentPath::__repr__ "The fields in their order, positions in pixels, the roadmap vertices by index.";
%extend InstrumentPath {
    std::string __repr__() const { return movrane_swig::instrument_path_text(*$self); }
%pythoncode %{
    voronoi_indices = property(lambda self: _movrane_view(_movrane_py.InstrumentPath_voronoi_indices_get(self), self),
                               _movrane_py.InstrumentPath_voronoi_indices_set,
                               doc="The roadmap vertices of the path in travel order, as an IndexList handle into the record.")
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

// What the builder's methods do, for help(). Configuration-space positions are pixels: x along
// a4, y along a2 (the scattering angle of the crystal that moves).
%feature("docstring") PathsBuilder "The path builder: computes the configuration space over a4 (x) and a2 (y), its obstacle contours, line segments and roadmap, and queries them. It borrows an InstrumentSpace and a TasCalculator and keeps them alive.";
%feature("docstring") PathsBuilder::PathsBuilder "A new builder with default settings and nothing computed, or a copy of other (sharing its progress handlers and borrowed objects).";
%feature("docstring") PathsBuilder::SetInstrumentSpace "Borrows the instrument space space (kept alive with the builder); it must stay unchanged while the builder computes.";
%feature("docstring") PathsBuilder::GetInstrumentSpace "The borrowed instrument space, or None; the object given to SetInstrumentSpace, which the result keeps alive.";
%feature("docstring") PathsBuilder::SetTasCalculator "Borrows the calculator calc (kept alive with the builder) for the fixed wave number and the scattering senses.";
%feature("docstring") PathsBuilder::GetTasCalculator "The borrowed calculator, or None; the object given to SetTasCalculator, which the result keeps alive.";
%feature("docstring") PathsBuilder::PixelToAngle "The angles (a4, a2) of the pixel position (x, y) or pix, as a t_vec2: degrees when deg is True (default), else radians; with the scattering senses applied when inc_sense is True.";
%feature("docstring") PathsBuilder::AngleToPixel "The pixel position (x, y) of the angles (a4, a2) or angle, as a t_vec2: angles in degrees when deg is True (default), else radians; with the scattering senses taken out when inc_sense is True.";
%feature("docstring") PathsBuilder::Clear "Empties the contours, segments, regions, wall index and roadmap; the image, ranges and settings stay.";
%feature("docstring") PathsBuilder::GetImage "The configuration-space image (pixels 0 free, 240 outside the angular limits, 255 colliding), as a ConfigSpaceImage handle into the builder; see image_array.";
%feature("docstring") PathsBuilder::GetWallContours "The obstacle contours in pixels, as a WallContours handle into the builder: simplified (the default), or as traced when full is True.";
%feature("docstring") PathsBuilder::AddConsoleProgressHandler "Prints one line per progress report to standard output: percentage, state and message.";
%feature("docstring") PathsBuilder::StartPathMeshWorkflow "Reports the start of the mesh workflow to the progress handlers.";
%feature("docstring") PathsBuilder::FinishPathMeshWorkflow "Reports the end of the mesh workflow, successful or failed, to the progress handlers.";
%feature("docstring") PathsBuilder::CalculateConfigSpace "Computes the configuration-space image: da2 and da4 the steps per pixel, starta2 to enda2 and starta4 to enda4 the ranges, all in radians. False without instrument space or when cancelled (Ctrl-C cancels).";
%feature("docstring") PathsBuilder::CalculateWallsIndexTree "Builds the index of obstacle pixels that the wall distances use.";
%feature("docstring") PathsBuilder::CalculateWallContours "Traces the obstacle contours of the image, in pixels; simplified when simplify is True, split into convex pieces when convex_split is True.";
%feature("docstring") PathsBuilder::CalculateLineSegments "Turns the contours into line segments (pixels) grouped into regions.";
%feature("docstring") PathsBuilder::CalculateVoronoi "Computes the roadmap, the Voronoi diagram of the line segments (pixels), with backend VoronoiBackend_BOOST or _CGAL; filter_group_bisectors drops bisectors between segments of one obstacle, use_image_region_test those inside obstacles of the image. Takes the instrument's verdict on every roadmap point with it: after the instrument space changes, build the mesh again. True when computed.";
%feature("docstring") PathsBuilder::GetVoronoiResults "The roadmap (bisectors and graph, in pixels), as a VoronoiResults handle into the builder.";
%feature("docstring") PathsBuilder::GetNumberOfLineSegmentRegions "The number of line-segment regions.";
%feature("docstring") PathsBuilder::IsRegionInverted "The inverted flag of region idx: whether the pixel diagonally before its contour's corner is an obstacle.";
%feature("docstring") PathsBuilder::GetLineSegmentRegionAsArray "The segments of region idx as a tuple of (start a4, start a2, end a4, end a2) in degrees; empty past the last region.";
%feature("docstring") PathsBuilder::GetPathLength "The length of the move delta = (da4, da2), a t_vec2 in radians: in radians, or in motor time when motor speeds are used.";
%feature("docstring") PathsBuilder::GetDistToNearestWall "The distance from the pixel position pix (a t_vec2) to the nearest obstacle pixel, measured as GetPathLength does (radians or motor time).";
%feature("docstring") PathsBuilder::GetDistancesToNearestWall "The wall distance (radians or motor time) of each (a4, a2) in the Vec2List angles, given in radians or, with deg True, degrees; as a RealList handle.";
%feature("docstring") PathsBuilder::DoesPositionCollide "Whether the angles (a4, a2), in radians or with deg True in degrees, lie outside the image or on a pixel that is not free.";
%feature("docstring") PathsBuilder::DoesDirectPathCollidePixel "Whether the straight move between the pixel positions pix1 and pix2 touches a pixel that is not free or leaves the image; with check_wall_dist also whether it comes closer to a wall than GetMinDistToWalls.";
%feature("docstring") PathsBuilder::DoesDirectPathCollide "Whether the straight move between the angles angles1 and angles2 (a4, a2), in radians or with deg True in degrees, collides, as DoesDirectPathCollidePixel tells.";
%feature("docstring") PathsBuilder::FindPath "A collision-free path from (a_i, a4_i) to (a_f, a4_f) on the roadmap, as an InstrumentPath: a the scattering angle of the crystal that moves (a2, or a6 when ki is fixed), a4 the sample's, in radians without the scattering senses; strategy PathStrategy_SHORTEST or PathStrategy_PENALISE_WALLS.";
%feature("docstring") PathsBuilder::GetPathVertices "The angles (a4, a2) the instrument drives through along path, as a Vec2List handle: radians, or degrees when deg is True, without the scattering senses; subdivided into pieces of at most GetSubdivisionLength when subdivide is True. Empty for no path.";
%feature("docstring") PathsBuilder::GetPathVerticesAsPairs "The angles (a4, a2) along path as a tuple of pairs: radians, or degrees when deg is True, without the scattering senses; subdivided when subdivide is True. Empty for no path.";
%feature("docstring") PathsBuilder::AcceptExporter "Hands path (a Vec2List of (a4, a2) in radians) to exporter, which writes its file in degrees when deg is True, else radians; False when the file could not be written.";
%feature("docstring") PathsBuilder::SaveToLinesTool "Writes the line segments of the regions, in pixels, for the line-drawing tool to the file filename (the stream form is not for scripts); False when it could not be written.";
%feature("docstring") PathsBuilder::GetEpsilon "The tolerance of the contour, roadmap and path steps, on pixel coordinates (default 0.001).";
%feature("docstring") PathsBuilder::SetEpsilon "Sets the tolerance of the contour, roadmap and path steps to eps, on pixel coordinates.";
%feature("docstring") PathsBuilder::GetAngularEpsilon "The step of the straight-move tests as a fraction of the move, and the angle tolerance of the contour simplification (default 0.001).";
%feature("docstring") PathsBuilder::SetAngularEpsilon "Sets the step of the straight-move tests (a fraction of the move) and the simplification's angle tolerance to eps.";
%feature("docstring") PathsBuilder::GetVoronoiEdgeEpsilon "The tolerance of the roadmap's edges, in pixels (default 0.01).";
%feature("docstring") PathsBuilder::SetVoronoiEdgeEpsilon "Sets the tolerance of the roadmap's edges to eps, in pixels.";
%feature("docstring") PathsBuilder::GetMinDistToWalls "The least distance a path keeps from the walls, in radians (default 5 degrees).";
%feature("docstring") PathsBuilder::SetMinDistToWalls "Sets the least distance a path keeps from the walls to dist, in radians.";
%feature("docstring") PathsBuilder::GetRemoveBisectorsBelowMinWallDist "Whether the roadmap drops the edges that come closer to a wall than GetMinDistToWalls (default True).";
%feature("docstring") PathsBuilder::SetRemoveBisectorsBelowMinWallDist "Sets whether the roadmap drops the edges closer to a wall than GetMinDistToWalls.";
%feature("docstring") PathsBuilder::GetUseMotorSpeeds "Whether path lengths are motor travel times from the axis speeds rather than angles in radians (default True).";
%feature("docstring") PathsBuilder::SetUseMotorSpeeds "Sets whether path lengths are motor travel times (True) or angles in radians.";
%feature("docstring") PathsBuilder::GetSubdivisionLength "The longest straight piece between path vertices, in the angle unit of the output (default 0.1).";
%feature("docstring") PathsBuilder::SetSubdivisionLength "Sets the longest straight piece between path vertices to len, in the angle unit of the output.";
%feature("docstring") PathsBuilder::GetTryDirectPath "Whether the search tries a straight move first (default True).";
%feature("docstring") PathsBuilder::SetTryDirectPath "Sets whether the search tries a straight move first.";
%feature("docstring") PathsBuilder::GetMaxDirectPathRadius "How far a straight move may reach, in radians (default 20 degrees).";
%feature("docstring") PathsBuilder::SetMaxDirectPathRadius "Sets how far a straight move may reach to rad, in radians.";
%feature("docstring") PathsBuilder::GetNumClosestVoronoiVertices "How many nearest roadmap vertices the search tries for start and target (default 64).";
%feature("docstring") PathsBuilder::SetNumClosestVoronoiVertices "Sets how many nearest roadmap vertices the search tries for start and target to num.";
%feature("docstring") PathsBuilder::GetVerifyPath "Whether path vertices are checked against the instrument and the image (default True).";
%feature("docstring") PathsBuilder::SetVerifyPath "Sets whether path vertices are checked against the instrument and the image.";
%feature("docstring") PathsBuilder::GetWidestPath "Whether the builder is in the widest-path mode (default False): the roadmap drops only the vertices within a pixel of the walls, and FindPath chooses the wall distance per query, as the share GetWidestPathShare of the largest clearance that any way between start and target keeps on the roadmap; the shortest way that keeps it is the path.";
%feature("docstring") PathsBuilder::SetWidestPath "Sets the widest-path mode (see GetWidestPath); set it before the Voronoi diagram is calculated.";
%feature("docstring") PathsBuilder::GetWidestPathShare "The share of the widest clearance that a path of the widest-path mode keeps (default 0.9): less lets it take a shorter way with less clearance.";
%feature("docstring") PathsBuilder::SetWidestPathShare "Sets the share of the widest clearance that a path of the widest-path mode keeps, between 0 and 1.";
%feature("docstring") PathsBuilder::GetBisectorClearance "The least wall distance of the pixels that the roadmap edge between the vertices idx1 and idx2 crosses, as measured with the roadmap; None for no edge.";
%feature("docstring") PathsBuilder::GetShortenPath "Whether GetPathVertices pulls the path taut, joining vertices by straight moves that keep GetMinDistToWalls from the walls all along, and three quarters of the clearance of the path's tightest vertex (default False).";
%feature("docstring") PathsBuilder::SetShortenPath "Sets whether GetPathVertices pulls the path taut by straight moves that keep the minimum wall distance and three quarters of the clearance of the path's tightest vertex.";
%feature("docstring") PathsBuilder::GetMaxNumThreads "The number of worker threads of the configuration space (default 4).";
%feature("docstring") PathsBuilder::SetMaxNumThreads "Sets the number of worker threads of the configuration space to num.";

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

