// The path mesh as one immutable record, as its queries, the search and the vertex walk read it,
// and the queries themselves as free functions: the configuration-space image with its angle
// ranges, the wall-distance field, the contours and segments, the roadmap with the instrument's
// verdicts on its points and its edges' clearances, and the settings and metric they are asked
// with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geo/distance_transform.h"
#include "geo/graph.h"
#include "geo/image.h"
#include "geo/voronoi.h"
#include "numerics/numx.h"
#include "paths/pixel_metric.h"
#include "paths/wall_distance_field.h"

namespace collision {
class Scene;
}

namespace paths {

using t_image = geo::Image<std::uint8_t>;
using t_line = std::pair<t_vec2, t_vec2>;
using t_graph = geo::AdjacencyList<t_real>;
using t_voronoi_results = geo::VoronoiLinesResults<t_vec2, t_line, t_graph>;

// The instrument's verdicts on the roadmap points (1 allowed), vertices and curved-bisector
// samples, taken with the roadmap on the builder's space; not taken without a space.
struct RoadmapVerdicts {
    bool taken = false;
    std::vector<std::uint8_t> vertices;
    std::unordered_map<geo::t_bisector_key, std::vector<std::uint8_t>, geo::t_bisector_hash, geo::t_bisector_equ>
        samples;
};

// Taken with the roadmap: every pixel's distance to the nearest obstacle pixel (row-major, as
// the image; in the metric of the wall distances), every roadmap edge's least clearance, and for
// every roadmap vertex the wall pixel that the walls index gives as nearest to its pixel.
struct RoadmapClearance {
    geo::t_scaled_distances pixels;
    std::unordered_map<geo::t_bisector_key, t_real, geo::t_bisector_hash, geo::t_bisector_equ> edges;
    // the index's nearest pixels, of the wall-distance field with this id (0: not taken)
    std::uint64_t walls_id = 0;
    std::vector<std::pair<t_int, t_int>> vertex_walls;
};

// The builder's settings that the queries and the search read (see the builder's setters).
struct MeshSettings {
    t_real eps = 0;
    t_real eps_angular = 0;
    t_real min_dist_to_walls = 0;
    t_real subdivision_length = 0;
    bool try_direct_path = true;
    t_real max_direct_path_radius = 0;
    unsigned int num_closest_voronoi_vertices = 0;
    bool verify_path = true;
    bool shorten_path = false;
    bool widest_path = false;
    t_real widest_share = 0;
};

using t_contourvec = t_vec2_int;
using t_contours = std::vector<std::vector<t_contourvec>>;

// The obstacle contours of the image in pixels: simplified (or split into convex pieces) and as
// traced.
struct WallContours {
    t_contours contours;
    t_contours full;
};

// The contours' edges as line segments, grouped into regions (index ranges into the segments),
// with each region's point outside it and its inverted flag.
struct LineSegments {
    std::vector<t_line> lines;
    std::vector<std::pair<std::size_t, std::size_t>> regions;
    std::vector<t_vec2> points_outside_regions;
    std::vector<bool> inverted_regions;
};

// The results of the workflow steps, each shared by every mesh that has it. A mesh has all of
// them (an empty one where no step made it); a change sets only those it replaces.
struct MeshParts {
    std::shared_ptr<const t_image> image{};
    std::shared_ptr<const WallDistanceField> walls{};
    std::shared_ptr<const WallContours> contours{};
    std::shared_ptr<const LineSegments> segments{};
    std::shared_ptr<const t_voronoi_results> voronoi{};
    std::shared_ptr<const RoadmapVerdicts> verdicts{};
    std::shared_ptr<const RoadmapClearance> clearance{};
};

// The path mesh as one record that owns it: the results of the workflow steps, the image's
// angle ranges (the metric's grid) and the space it pictures, and the builder's settings,
// metric and senses as they stood when the record was made. A builder holds its current mesh
// immutable: each step makes the next record from it with the step's own results replaced, the
// others shared, and a query takes a copy with the settings, metric and senses of its own time,
// which no later step changes.
struct Mesh {
    // A part left null is an empty result.
    explicit Mesh(MeshParts parts = {});
    // The base mesh with those parts in place of its own that `changed` sets.
    Mesh(const Mesh& base, const MeshParts& changed);
    Mesh(const Mesh&) = default;
    Mesh& operator=(const Mesh&) = delete;

    MeshParts parts;
    // the parts as the queries read them, bound to those a copy shares
    const t_image& image;
    const WallDistanceField& walls;
    const WallContours& contours;
    const LineSegments& segments;
    const t_voronoi_results& voronoi;
    const RoadmapVerdicts& verdicts;
    const RoadmapClearance& clearance;

    // The space as the mesh pictures it: taken with the image, or for an image set from outside
    // with the roadmap's verdicts (none before); and whether the monochromator moved then.
    std::shared_ptr<const collision::Scene> pictured{};
    bool pictured_mono_moves = true;

    PixelMetric metric{};                    // its grid: the image's angle ranges
    std::pair<t_real, t_real> senses{1, 1};  // scattering senses (sample, moving crystal)
    bool mono_moves = true;                  // whether the moving crystal is the monochromator
    MeshSettings settings{};

    const PixelGrid& Grid() const { return metric.grid; }
};

// Sets the angle ranges of a grid (radians), a2 first as the workflow steps take them.
inline void set_ranges(PixelGrid& grid, t_real starta2, t_real enda2, t_real starta4, t_real enda4) {
    grid.range_a2[0] = starta2;
    grid.range_a2[1] = enda2;
    grid.range_a4[0] = starta4;
    grid.range_a4[1] = enda4;
}

// Image coordinates to (a4, a2), in degrees or radians, optionally with the scattering senses.
t_vec2 pixel_to_angle(const PixelGrid& grid, const t_vec2& pix, bool deg, const std::pair<t_real, t_real>* senses);
// The inverse: (a4, a2) to image coordinates.
t_vec2 angle_to_pixel(const PixelGrid& grid, t_vec2 angle, bool deg, const std::pair<t_real, t_real>* senses);
inline t_vec2 pixel_to_angle(const Mesh& mesh, const t_vec2& pix, bool deg, bool inc_sense = false) {
    return pixel_to_angle(mesh.Grid(), pix, deg, inc_sense ? &mesh.senses : nullptr);
}
inline t_vec2 angle_to_pixel(const Mesh& mesh, const t_vec2& angle, bool deg) {
    return angle_to_pixel(mesh.Grid(), angle, deg, nullptr);
}

// The distance from a pixel position to the nearest wall pixel, in the metric; the largest real
// without walls.
inline t_real dist_to_nearest_wall(const Mesh& mesh, const t_vec2& pix) {
    return mesh.walls.Distance(pix, mesh.image, mesh.metric);
}
// dist_to_nearest_wall of the roadmap vertex v, from the nearest wall pixel taken with the
// roadmap while the mesh's field is the one it was taken of (the metric and the image are read
// now, as dist_to_nearest_wall reads them), else asked of the field.
t_real vertex_wall_distance(const Mesh& mesh, std::size_t v);
// Whether the pixel of the angle pair (radians, or degrees with deg) lies outside the image or
// is not free.
bool position_collides(const Mesh& mesh, const t_vec2& angles, bool deg);
// Whether the straight move between two pixel positions touches a forbidden pixel, leaves the
// image, or (with a wall distance `keep`) comes nearer than keep to a wall; with `by_clearance`
// the wall distance of a pixel is its pixel_clearance, as the widest-path mode measures it.
bool direct_path_collides(const Mesh& mesh, const t_vec2& pix1, const t_vec2& pix2, std::optional<t_real> keep,
                          bool by_clearance = false);

// The distance of the pixel (ix, iy) to the nearest obstacle pixel, in the metric of the wall
// distances (never more than the wall distance at the pixel), as measured with the roadmap; 0
// for an obstacle pixel, a pixel outside the image or without the measurement.
t_real pixel_clearance(const t_image& image, const geo::t_scaled_distances& clearance, t_int ix, t_int iy);
inline t_real pixel_clearance(const Mesh& mesh, t_int ix, t_int iy) {
    return pixel_clearance(mesh.image, mesh.clearance.pixels, ix, iy);
}
// The least pixel_clearance of the pixels that a straight move between two pixel positions
// crosses (the pixels that direct_path_collides tests); 0 when it crosses a forbidden pixel or
// leaves the image, the largest real without walls.
t_real line_clearance(const t_image& image, const geo::t_scaled_distances& clearance, const t_vec2& pix1,
                      const t_vec2& pix2);
inline t_real line_clearance(const Mesh& mesh, const t_vec2& pix1, const t_vec2& pix2) {
    return line_clearance(mesh.image, mesh.clearance.pixels, pix1, pix2);
}
// The least wall distance of the pixels that the roadmap edge idx1-idx2 crosses; none for no
// edge.
std::optional<t_real> bisector_clearance(const Mesh& mesh, std::size_t idx1, std::size_t idx2);

// The clearance of every pixel and of every roadmap edge of an image and its roadmap, and the
// nearest wall pixels of its vertices in the image's wall-distance field, on up to num_threads
// threads.
RoadmapClearance measure_roadmap_clearance(const t_image& image, const PixelMetric& metric,
                                           const t_voronoi_results& voronoi, const WallDistanceField& walls,
                                           unsigned num_threads = 1);
// The same with every pixel's clearance taken before, as pixel_clearances gives it.
RoadmapClearance measure_roadmap_clearance(const t_image& image, const t_voronoi_results& voronoi,
                                           const WallDistanceField& walls, geo::t_scaled_distances pixels,
                                           unsigned num_threads = 1);
// The distance of every pixel of an image to the nearest obstacle pixel (row-major), a pixel
// step along x and along y of the given lengths (the metric's StepLengthsXY), on up to
// num_threads threads.
geo::t_scaled_distances pixel_clearances(const t_image& image, std::pair<t_real, t_real> step_lengths,
                                         unsigned num_threads = 1);

}  // namespace paths
