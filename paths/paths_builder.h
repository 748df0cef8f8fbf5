// The path builder: the one object through which scripts compute the path mesh of an
// instrument (configuration-space image, obstacle contours and segments, roadmap) and query it.
// It borrows the instrument space and the angle calculator and owns every result.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#ifndef SWIG
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/signals2/signal.hpp>

#include "paths/image_fields.h"
#include "paths/mesh.h"
#include "paths/tolerances.h"
#endif

#include "geo/image.h"
#include "geo/voronoi.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"
#include "paths/enums.h"
#include "paths/instrument_path.h"
#include "tas/tas_calculator.h"

class PathsExporterBase;
namespace collision {
class Scene;
}

/// The path builder: computes the configuration space over a4 (x) and a2 (y), its obstacle
/// contours, line segments and roadmap, and queries them. It borrows an InstrumentSpace and a
/// TasCalculator and keeps them alive.
class PathsBuilder {
public:
    using t_contourvec = t_vec2_int;
    using t_line = std::pair<t_vec2, t_vec2>;
    using t_image = geo::Image<std::uint8_t>;
    using t_graph = geo::AdjacencyList<t_real>;
    using t_voronoi_results = geo::VoronoiLinesResults<t_vec2, t_line, t_graph>;

#ifndef SWIG
    // Runs the connected handlers in order until one returns false; no handlers give true.
    struct combine_sigret {
        using result_type = bool;
        template <class t_iter>
        bool operator()(t_iter first, t_iter last) const {
            bool result = true;
            for (; result && first != last; ++first)
                result = *first;
            return result;
        }
    };
    using t_signal = boost::signals2::signal<bool(CalculationState, t_real, const std::string&), combine_sigret>;

    using t_wall_point = boost::geometry::model::point<t_int, 2, boost::geometry::cs::cartesian>;
    using t_walls_tree = boost::geometry::index::rtree<t_wall_point, boost::geometry::index::dynamic_rstar>;
#endif

    /// A new builder with default settings and nothing computed, or a copy of other (sharing its
    /// progress handlers and borrowed objects).
    PathsBuilder();
    PathsBuilder(const PathsBuilder& other);
    PathsBuilder& operator=(const PathsBuilder& other);
    ~PathsBuilder();

    // Another space (or the same one again) drops the verdicts the roadmap took on the last one.
    /// Borrows the instrument space space (kept alive with the builder); it must stay unchanged
    /// while the builder computes.
    void SetInstrumentSpace(const InstrumentSpace* space);
    /// The borrowed instrument space, or None; the object given to SetInstrumentSpace, which the
    /// result keeps alive.
    const InstrumentSpace* GetInstrumentSpace() const { return m_instrspace; }
    /// Borrows the calculator calc (kept alive with the builder) for the fixed wave number and the
    /// scattering senses.
    void SetTasCalculator(const TasCalculator* calc) { Store(m_tascalc, calc); }
    /// The borrowed calculator, or None; the object given to SetTasCalculator, which the result
    /// keeps alive.
    const TasCalculator* GetTasCalculator() const { return m_tascalc; }

    /// The angles (a4, a2) of the pixel position (x, y) or pix, as a t_vec2: degrees when deg is
    /// True (default), else radians; with the scattering senses applied when inc_sense is True.
    t_vec2 PixelToAngle(t_real x, t_real y, bool deg = true, bool inc_sense = false) const;
    t_vec2 PixelToAngle(const t_vec2& pix, bool deg = true, bool inc_sense = false) const;
    /// The pixel position (x, y) of the angles (a4, a2) or angle, as a t_vec2: angles in degrees
    /// when deg is True (default), else radians; with the scattering senses taken out when
    /// inc_sense is True.
    t_vec2 AngleToPixel(t_real a4, t_real a2, bool deg = true, bool inc_sense = false) const;
    t_vec2 AngleToPixel(const t_vec2& angle, bool deg = true, bool inc_sense = false) const;

    /// Empties the contours, segments, regions, wall index and roadmap; the image, ranges and
    /// settings stay.
    void Clear();

    /// The configuration-space image (pixels 0 free, 240 outside the angular limits, 255
    /// colliding), as a ConfigSpaceImage handle into the builder; see image_array.
    const t_image& GetImage() const;
    /// The obstacle contours in pixels, as a WallContours handle into the builder: simplified (the
    /// default), or as traced when full is True.
    const std::vector<std::vector<t_contourvec>>& GetWallContours(bool full = false) const;
    /// The roadmap (bisectors and graph, in pixels), as a VoronoiResults handle into the builder.
    const geo::VoronoiLinesResults<t_vec2, t_line, t_graph>& GetVoronoiResults() const;

    /// Prints one line per progress report to standard output: percentage, state and message.
    void AddConsoleProgressHandler();
    /// Reports the start of the mesh workflow to the progress handlers.
    void StartPathMeshWorkflow();
    /// Reports the end of the mesh workflow, successful or failed, to the progress handlers. The
    /// walls' distance transform, if the walls step started it and no Voronoi step took it, is
    /// waited for and joins the mesh.
    void FinishPathMeshWorkflow(bool successful = true);

    // The mesh workflow. The mesh is a picture of the instrument space as it stood when it was
    // built (the image, and with the roadmap the instrument's verdicts on its points): once the
    // space changes (a limit, an object, an angle the mesh does not set), FindPath and
    // GetPathVertices refuse until the mesh is built again.
    /// Computes the configuration-space image: da2 and da4 the steps per pixel, starta2 to enda2
    /// and starta4 to enda4 the ranges, all in radians. False without instrument space or when
    /// cancelled (Ctrl-C cancels).
    bool CalculateConfigSpace(t_real da2, t_real da4, t_real starta2 = 0., t_real enda2 = 3.141592653589793,
                              t_real starta4 = 0., t_real enda4 = 3.141592653589793);
    /// Builds the index of obstacle pixels that the wall distances use. The image's distance
    /// transforms, whose bounds spare the queries index searches, go on on other threads until
    /// the Voronoi step (or the end of the workflow) takes them.
    bool CalculateWallsIndexTree();
    /// Traces the obstacle contours of the image, in pixels; simplified when simplify is True,
    /// split into convex pieces when convex_split is True.
    bool CalculateWallContours(bool simplify = true, bool convex_split = false);
    /// Turns the contours into line segments (pixels) grouped into regions.
    bool CalculateLineSegments(bool use_region_function = false);
    /// Computes the roadmap, the Voronoi diagram of the line segments (pixels), with backend
    /// VoronoiBackend_BOOST or _CGAL; filter_group_bisectors drops bisectors between segments of
    /// one obstacle, use_image_region_test those inside obstacles of the image. Takes the
    /// instrument's verdict on every roadmap point with it: after the instrument space changes,
    /// build the mesh again. True when computed.
    bool CalculateVoronoi(bool filter_group_bisectors = true, VoronoiBackend backend = VoronoiBackend::BOOST,
                          bool use_image_region_test = true);

    /// The number of line-segment regions.
    std::size_t GetNumberOfLineSegmentRegions() const { return m_mesh->segments.regions.size(); }
    /// The inverted flag of region idx: whether the pixel diagonally before its contour's corner is
    /// an obstacle.
    bool IsRegionInverted(std::size_t idx) const;
    /// The segments of region idx as a tuple of (start a4, start a2, end a4, end a2) in degrees;
    /// empty past the last region.
    std::vector<std::array<t_real, 4>> GetLineSegmentRegionAsArray(std::size_t idx) const;

    /// The length of the move delta = (da4, da2), a t_vec2 in radians: in radians, or in motor time
    /// when motor speeds are used.
    t_real GetPathLength(const t_vec2& delta) const;
    /// The distance from the pixel position pix (a t_vec2) to the nearest obstacle pixel, measured
    /// as GetPathLength does (radians or motor time).
    t_real GetDistToNearestWall(const t_vec2& pix) const;
    /// The wall distance (radians or motor time) of each (a4, a2) in the Vec2List angles, given in
    /// radians or, with deg True, degrees; as a RealList handle.
    std::vector<t_real> GetDistancesToNearestWall(const std::vector<t_vec2>& angles, bool deg = false) const;
    /// Whether the angles (a4, a2), in radians or with deg True in degrees, lie outside the image
    /// or on a pixel that is not free.
    bool DoesPositionCollide(const t_vec2& angles, bool deg = false) const;
    /// Whether the straight move between the pixel positions pix1 and pix2 touches a pixel that is
    /// not free or leaves the image; with check_wall_dist also whether it comes closer to a wall
    /// than GetMinDistToWalls.
    bool DoesDirectPathCollidePixel(const t_vec2& pix1, const t_vec2& pix2, bool check_wall_dist = false) const;
    /// Whether the straight move between the angles angles1 and angles2 (a4, a2), in radians or
    /// with deg True in degrees, collides, as DoesDirectPathCollidePixel tells.
    bool DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg = false,
                               bool check_wall_dist = false) const;

    // Several threads may run these at once, also while another rebuilds the mesh: each takes
    // the mesh as it stands when it starts, and no step changes that record meanwhile.
    /// A collision-free path from (a_i, a4_i) to (a_f, a4_f) on the roadmap, as an InstrumentPath:
    /// a the scattering angle of the crystal that moves (a2, or a6 when ki is fixed), a4 the
    /// sample's, in radians without the scattering senses; strategy PathStrategy_SHORTEST or
    /// PathStrategy_PENALISE_WALLS.
    InstrumentPath FindPath(t_real a_i, t_real a4_i, t_real a_f, t_real a4_f,
                            PathStrategy strategy = PathStrategy::SHORTEST) const;
    /// The angles (a4, a2) the instrument drives through along path, as a Vec2List handle: radians,
    /// or degrees when deg is True, without the scattering senses; subdivided into pieces of at
    /// most GetSubdivisionLength when subdivide is True. Empty for no path.
    std::vector<t_vec2> GetPathVertices(const InstrumentPath& path, bool subdivide = false, bool deg = false) const;
    /// The angles (a4, a2) along path as a tuple of pairs: radians, or degrees when deg is True,
    /// without the scattering senses; subdivided when subdivide is True. Empty for no path.
    std::vector<std::pair<t_real, t_real>> GetPathVerticesAsPairs(const InstrumentPath& path, bool subdivide = false,
                                                                  bool deg = false) const;
    void RemovePathLoops(std::vector<t_vec2>& vertices, bool deg = false, bool reverse = false) const;

    // Settings.
    /// The tolerance of the contour, roadmap and path steps, on pixel coordinates (default 0.001).
    t_real GetEpsilon() const { return m_eps; }
    /// Sets the tolerance of the contour, roadmap and path steps to eps, on pixel coordinates.
    void SetEpsilon(t_real eps) { Store(m_eps, eps); }
    /// The step of the straight-move tests as a fraction of the move, and the angle tolerance of
    /// the contour simplification (default 0.001).
    t_real GetAngularEpsilon() const { return m_eps_angular; }
    /// Sets the step of the straight-move tests (a fraction of the move) and the simplification's
    /// angle tolerance to eps.
    void SetAngularEpsilon(t_real eps) { Store(m_eps_angular, eps); }
    /// The tolerance of the roadmap's edges, in pixels (default 0.01).
    t_real GetVoronoiEdgeEpsilon() const { return m_voroedge_eps; }
    /// Sets the tolerance of the roadmap's edges to eps, in pixels.
    void SetVoronoiEdgeEpsilon(t_real eps) { Store(m_voroedge_eps, eps); }
    /// The least distance a path keeps from the walls, in radians (default 5 degrees).
    t_real GetMinDistToWalls() const { return m_min_angular_dist_to_walls; }
    /// Sets the least distance a path keeps from the walls to dist, in radians.
    void SetMinDistToWalls(t_real dist) { Store(m_min_angular_dist_to_walls, dist); }
    /// Whether the roadmap drops the edges that come closer to a wall than GetMinDistToWalls
    /// (default True).
    bool GetRemoveBisectorsBelowMinWallDist() const { return m_remove_bisectors_below_min_wall_dist; }
    /// Sets whether the roadmap drops the edges closer to a wall than GetMinDistToWalls.
    void SetRemoveBisectorsBelowMinWallDist(bool remove) { Store(m_remove_bisectors_below_min_wall_dist, remove); }
    /// Whether path lengths are motor travel times from the axis speeds rather than angles in
    /// radians (default True).
    bool GetUseMotorSpeeds() const { return m_use_motor_speeds; }
    /// Sets whether path lengths are motor travel times (True) or angles in radians.
    void SetUseMotorSpeeds(bool use) { Store(m_use_motor_speeds, use); }
    /// The longest straight piece between path vertices, in the angle unit of the output (default
    /// 0.1).
    t_real GetSubdivisionLength() const { return m_subdiv_len; }
    /// Sets the longest straight piece between path vertices to len, in the angle unit of the
    /// output.
    void SetSubdivisionLength(t_real len) { Store(m_subdiv_len, len); }
    /// Whether the search tries a straight move first (default True).
    bool GetTryDirectPath() const { return m_directpath; }
    /// Sets whether the search tries a straight move first.
    void SetTryDirectPath(bool direct) { Store(m_directpath, direct); }
    /// How far a straight move may reach, in radians (default 20 degrees).
    t_real GetMaxDirectPathRadius() const { return m_directpath_search_radius; }
    /// Sets how far a straight move may reach to rad, in radians.
    void SetMaxDirectPathRadius(t_real rad) { Store(m_directpath_search_radius, rad); }
    /// How many nearest roadmap vertices the search tries for start and target (default 64).
    unsigned int GetNumClosestVoronoiVertices() const { return m_num_closest_voronoi_vertices; }
    /// Sets how many nearest roadmap vertices the search tries for start and target to num.
    void SetNumClosestVoronoiVertices(unsigned int num) { Store(m_num_closest_voronoi_vertices, num); }
    /// Whether path vertices are checked against the instrument and the image (default True).
    bool GetVerifyPath() const { return m_verifypath; }
    /// Sets whether path vertices are checked against the instrument and the image.
    void SetVerifyPath(bool verify) { Store(m_verifypath, verify); }
    /// Whether GetPathVertices pulls the path taut, joining vertices by straight moves that keep
    /// GetMinDistToWalls from the walls all along, and three quarters of the clearance of the
    /// path's tightest vertex (default False).
    bool GetShortenPath() const { return m_shorten_path; }
    /// Sets whether GetPathVertices pulls the path taut by straight moves that keep the minimum
    /// wall distance and three quarters of the clearance of the path's tightest vertex.
    void SetShortenPath(bool shorten) { Store(m_shorten_path, shorten); }
    /// Whether the builder is in the widest-path mode (default False): the roadmap drops only the
    /// vertices within a pixel of the walls, and FindPath chooses the wall distance per query, as
    /// the share GetWidestPathShare of the largest clearance that any way between start and target
    /// keeps on the roadmap; the shortest way that keeps it is the path.
    bool GetWidestPath() const { return m_widest_path; }
    /// Sets the widest-path mode (see GetWidestPath); set it before the Voronoi diagram is
    /// calculated.
    void SetWidestPath(bool widest) { Store(m_widest_path, widest); }
    /// The share of the widest clearance that a path of the widest-path mode keeps (default 0.9):
    /// less lets it take a shorter way with less clearance.
    t_real GetWidestPathShare() const { return m_widest_share; }
    /// Sets the share of the widest clearance that a path of the widest-path mode keeps, between 0
    /// and 1.
    void SetWidestPathShare(t_real share) { Store(m_widest_share, share > 0 ? std::min(share, t_real(1)) : t_real(0)); }
    /// The number of worker threads of the configuration space (default 4).
    unsigned int GetMaxNumThreads() const { return m_maxnum_threads; }
    /// Sets the number of worker threads of the configuration space to num.
    void SetMaxNumThreads(unsigned int num) { Store(m_maxnum_threads, num); }

    /// Hands path (a Vec2List of (a4, a2) in radians) to exporter, which writes its file in degrees
    /// when deg is True, else radians; False when the file could not be written.
    bool AcceptExporter(const PathsExporterBase& exporter, const std::vector<t_vec2>& path, bool deg = false) const;
    /// Writes the line segments of the regions, in pixels, for the line-drawing tool to the file
    /// filename (the stream form is not for scripts); False when it could not be written.
    bool SaveToLinesTool(std::ostream& ostr) const;
    bool SaveToLinesTool(const std::string& filename) const;

#ifndef SWIG
    // For native listeners; scripts reach progress only through the console handler.
    boost::signals2::connection AddProgressSlot(const t_signal::slot_type& slot) {
        return m_sigProgress->connect(slot);
    }

    // Polled on the calling thread between the row waits of the configuration space; true
    // cancels the computation (the binding uses it for a pending keyboard interrupt).
    void SetInterruptCheck(std::function<bool()> check) { Store(m_interrupt_check, std::move(check)); }

    // Certified blocks (the default) decide most of the image without checking it pixel by
    // pixel; PER_PIXEL runs the collision kernel at every pixel. Both give the same image; the
    // second is kept for comparisons and benchmarks.
    enum class ConfigSpaceMethod { CERTIFIED_BLOCKS, PER_PIXEL };
    ConfigSpaceMethod GetConfigSpaceMethod() const { return m_configspace_method; }
    void SetConfigSpaceMethod(ConfigSpaceMethod method) { Store(m_configspace_method, method); }

    // Replaces the configuration space by an image computed elsewhere, with its ranges
    // (radians): for tools that load a saved image, and for tests with hand-made images.
    void SetConfigSpace(t_image img, t_real starta2, t_real enda2, t_real starta4, t_real enda4);

    // Into the current mesh: valid until the step that replaces them, or Clear.
    const std::vector<t_line>& GetLineSegments() const { return m_mesh->segments.lines; }
    const std::vector<std::pair<std::size_t, std::size_t>>& GetLineSegmentRegions() const {
        return m_mesh->segments.regions;
    }
    const std::vector<t_vec2>& GetPointsOutsideRegions() const { return m_mesh->segments.points_outside_regions; }
    const std::vector<bool>& GetInvertedRegions() const { return m_mesh->segments.inverted_regions; }
    const t_walls_tree& GetWallsIndexTree() const { return m_mesh->walls.GetIndex(); }

    // Whether the moving crystal (the vertical image axis) is the monochromator.
    bool IsMonochromatorMoving() const;

    // Where a position joins one bisector: kind 1 straight, 0 curved, -1 no bisector between
    // the vertices; param runs from idx1's end (0) to idx2's (1).
    struct BisectorPoint {
        t_vec2 point{};
        int kind = -1;
        t_real dist = 0;
        t_real param = 0;
    };
    // The bisector near idx1-idx2 that a position joins by a free straight move: param runs
    // from outer's end (0) to inner's (1); collides when none can be joined.
    struct BisectorAttachment {
        bool collides = true;
        int kind = -1;
        std::size_t outer = 0;
        std::size_t inner = 0;
        t_real param = 0;
    };
    BisectorPoint FindClosestPointOnBisector(std::size_t idx1, std::size_t idx2, const t_vec2& pos) const;
    BisectorAttachment FindClosestBisector(std::size_t idx1, std::size_t idx2, const t_vec& pos) const;

    // The point of the bisector idx1-idx2 (straight or curved by kind) at param, as the path's
    // vertices use it: on the segment for a straight one, a sample point for a curved one.
    t_vec2 GetBisectorPoint(std::size_t idx1, std::size_t idx2, int kind, t_real param) const;

    /// The least wall distance of the pixels that the roadmap edge between the vertices idx1 and
    /// idx2 crosses, as measured with the roadmap; None for no edge.
    std::optional<t_real> GetBisectorClearance(std::size_t idx1, std::size_t idx2) const;

    // The current mesh with the settings, metric and senses as they are now: a record of its
    // own, which no later step or setter changes.
    paths::Mesh GetMesh() const;

private:
    // Queries that run without the interpreter lock (FindPath, GetPathVertices, the move check)
    // share this lock while they take the mesh and the settings; every step and setter that
    // changes what they take holds it alone. A copy of a builder gets a lock of its own.
    struct Lock {
        mutable std::shared_mutex mutex;
        Lock() = default;
        Lock(const Lock&) {}
        Lock& operator=(const Lock&) { return *this; }
    };
    template <class T, class U>
    void Store(T& member, U&& value) {
        const std::unique_lock lock(m_lock.mutex);
        member = std::forward<U>(value);
    }
    // A copy of one part of the mesh at an address of the builder's own, for the handles into
    // the builder that scripts hold: made at the first request, it follows the mesh from then
    // on, so that such a handle sees each later step's result and never a freed one. A copy of
    // a builder makes its own.
    template <class T>
    class Follower {
    public:
        Follower() = default;
        Follower(const Follower&) {}
        Follower& operator=(const Follower&) { return *this; }
        const T& Of(const std::shared_ptr<const T>& part) {
            if (!m_copy)
                m_copy = std::make_unique<T>(*part);
            else if (m_source != part)
                *m_copy = *part;
            m_source = part;
            return *m_copy;
        }
        void Follow(const std::shared_ptr<const T>& part) {
            if (m_copy)
                Of(part);
        }

    private:
        std::shared_ptr<const T> m_source{};
        std::unique_ptr<T> m_copy{};
    };
    struct Views {
        std::mutex mutex;
        Follower<t_image> image;
        Follower<paths::WallContours> contours;
        Follower<t_voronoi_results> voronoi;
        Views() = default;
        Views(const Views&) {}
        Views& operator=(const Views&) { return *this; }
    };

    // The current mesh with the settings, metric and senses as they are now. Used under the
    // lock.
    paths::Mesh View() const;
    // What a query reads, taken at once under the lock: the mesh as View gives it, the scene
    // of the borrowed space (none without a space) and whether that is still the space the
    // mesh pictures.
    paths::Mesh TakeQuery(std::optional<collision::Scene>& now, bool& current) const;
    // The next mesh: the current one with those parts in place of its own that `changed` sets,
    // the grid's size that of its image, and the settings, metric and senses as they are now.
    paths::Mesh Next(const paths::MeshParts& changed) const;
    // Makes next the current mesh and brings the scripts' copies up to date. Under the lock.
    void Publish(const paths::Mesh& next);
    // The metric of GetPathLength on the current image's grid.
    PixelMetric Metric() const;
    paths::MeshSettings Settings() const;
    std::vector<t_vec2> PathVertices(const InstrumentPath& path, bool subdivide, bool deg) const;
    // Whether the borrowed space, whose scene is `now` (none without a space), is still the one
    // the mesh pictures: the same objects and limits, and the same angles but those the mesh
    // sets itself (a4 and the moving crystal's).
    bool IsMeshSpaceCurrent(const paths::Mesh& mesh, const collision::Scene* now) const;
    // The scene of the borrowed space, as the mesh's checks place it; none without a space.
    std::optional<collision::Scene> SceneOfSpace() const;
    static constexpr const char* stale_mesh_message =
        "The instrument space has changed since the mesh was built: calculate the mesh again.";
    bool Emit(CalculationState state, t_real progress, const std::string& message) const;
    // Scattering senses (sample, moving crystal) applied by the sense-aware mapping.
    std::pair<t_real, t_real> GetSenses() const;
    // The instrument's verdict on every roadmap point of next, taken on the borrowed space;
    // none without a space or on another than the one next pictures, which it sets where the
    // image was set from outside.
    std::shared_ptr<const paths::RoadmapVerdicts> CheckRoadmapPoints(paths::Mesh& next) const;

    Lock m_lock{};
    const InstrumentSpace* m_instrspace = nullptr;
    const TasCalculator* m_tascalc = nullptr;
    std::shared_ptr<t_signal> m_sigProgress = std::make_shared<t_signal>();

    // The current mesh, swapped for the next under the lock; a copy of the builder shares it.
    std::shared_ptr<const paths::Mesh> m_mesh = std::make_shared<const paths::Mesh>();
    // The image's fields, started by the walls step for the Voronoi step to take; a copy of a
    // builder takes its own.
    struct PendingFields {
        std::unique_ptr<paths::PendingImageFields> fields{};
        PendingFields() = default;
        PendingFields(const PendingFields&) {}
        PendingFields& operator=(const PendingFields&) {
            fields.reset();
            return *this;
        }
    };
    PendingFields m_pending{};
    mutable Views m_views{};

    t_real m_eps = tolerances::default_eps;
    t_real m_eps_angular = tolerances::default_angular_eps;
    t_real m_voroedge_eps = tolerances::default_voronoi_edge_eps;
    t_real m_min_angular_dist_to_walls = tolerances::default_min_dist_to_walls;
    bool m_remove_bisectors_below_min_wall_dist = true;
    t_real m_simplify_mindist = tolerances::default_simplify_min_dist;
    bool m_use_motor_speeds = true;
    t_real m_subdiv_len = tolerances::default_subdivision_length;
    bool m_directpath = true;
    t_real m_directpath_search_radius = tolerances::default_max_direct_path_radius;
    unsigned int m_num_closest_voronoi_vertices = tolerances::default_num_closest_voronoi_vertices;
    bool m_verifypath = true;
    bool m_shorten_path = false;  // pull the vertex list taut where the joins keep clear of the walls
    bool m_widest_path = false;
    t_real m_widest_share = tolerances::default_widest_path_share;
    unsigned int m_maxnum_threads = tolerances::default_max_num_threads;

    std::function<bool()> m_interrupt_check{};
    ConfigSpaceMethod m_configspace_method = ConfigSpaceMethod::CERTIFIED_BLOCKS;
#endif
};

// Writes one line per progress emission to standard output; never cancels.
bool console_progress_handler(CalculationState state, t_real progress, const std::string& message);
