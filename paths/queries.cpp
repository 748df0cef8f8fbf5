// Read-only queries on the mesh: move lengths, distances to the nearest wall pixel, and
// whether a position or a straight move touches a forbidden pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "geo/distance_transform.h"
#include "geo/pixel_walk.h"
#include "geo/shortest_path.h"
#include "paths/mesh.h"
#include "paths/paths_builder.h"
#include "paths/tolerances.h"

namespace paths {

namespace {

constexpr t_real rad_to_deg = 180. / std::numbers::pi;
constexpr t_real deg_to_rad = std::numbers::pi / 180.;
// the fewest pixels of a band of the clearance's distance transform, and the fewest index
// queries or edges of a band of the roadmap's
constexpr std::size_t min_band_pixels = std::size_t(1) << 16;
constexpr std::size_t min_band_queries = 256;

bool in_image(const t_image& image, t_int ix, t_int iy) {
    return ix >= 0 && iy >= 0 && std::size_t(ix) < image.GetWidth() && std::size_t(iy) < image.GetHeight();
}

// Pixels are found by truncation toward zero: the strip (-1, 0) belongs to pixel 0, and a move
// reaching -1 or the far edge leaves the image.
bool move_in_image(const t_image& image, const t_vec2& pix1, const t_vec2& pix2) {
    const t_real w = t_real(image.GetWidth()), h = t_real(image.GetHeight());
    return std::min(pix1[0], pix2[0]) > -1 && std::max(pix1[0], pix2[0]) < w && std::min(pix1[1], pix2[1]) > -1 &&
           std::max(pix1[1], pix2[1]) < h;
}

// Whether the free pixel (ix, iy) lies nearer than min_dist to a wall. A pixel whose nearest
// wall pixel lies e pixels away has a wall distance between s_min * e and s_max * e, the
// shortest and the longest length of a pixel step; the distance transform of the walls gives e
// at once, so only pixels whose bounds straddle the distance to keep ask the index. The margins
// make up for rounding.
class WallDistanceTest {
public:
    WallDistanceTest(const Mesh& mesh, t_real min_dist) : m_mesh(mesh), m_min_dist(min_dist) {
        const std::pair<t_real, t_real> steps = mesh.metric.StepLengths();
        m_s_min = steps.first;
        m_s_max = steps.second;
        m_use_bounds = m_s_min > 0 && std::isfinite(m_s_max) && mesh.walls.Covers(mesh.image);
        m_keeps = min_dist * (1 + tolerances::wall_bound_margin) + tolerances::wall_bound_margin_abs;
        m_too_near = min_dist * (1 - tolerances::wall_bound_margin) - tolerances::wall_bound_margin_abs;
    }

    bool TooNear(t_int ix, t_int iy, bool by_clearance) const {
        if (by_clearance)
            return pixel_clearance(m_mesh, ix, iy) < m_too_near;
        if (m_use_bounds) {
            const std::uint32_t e2 = m_mesh.walls.SquaredPixelDistanceAt(ix, iy);
            if (e2 == std::numeric_limits<std::uint32_t>::max())
                return false;  // no walls: every distance is the largest
            const t_real e = std::sqrt(t_real(e2));
            if (m_s_min * e >= m_keeps)
                return false;
            if (m_s_max * e < m_too_near)
                return true;
            // Between the bounds: the index answers with one of the wall pixels at exactly e, and
            // those are the pixels on that circle whose own distance is 0; if they all give the
            // same verdict, it is the index's.
            if (const std::optional<bool> verdict =
                    m_mesh.walls.NearestWallsVerdict(ix, iy, e2, m_min_dist, m_mesh.metric))
                return *verdict;
        }
        // no walls: the distance is the largest, never too near
        t_vec2 p;
        p[0] = ix;
        p[1] = iy;
        return dist_to_nearest_wall(m_mesh, p) < m_min_dist;
    }

private:
    const Mesh& m_mesh;
    t_real m_min_dist;
    t_real m_s_min = 0, m_s_max = 0;
    bool m_use_bounds = false;
    t_real m_keeps = 0, m_too_near = 0;
};

}  // namespace

t_vec2 pixel_to_angle(const PixelGrid& grid, const t_vec2& pix, bool deg, const std::pair<t_real, t_real>* senses) {
    t_vec2 angle = grid.Angle(pix);
    if (deg) {
        angle[0] *= rad_to_deg;
        angle[1] *= rad_to_deg;
    }
    if (senses) {
        angle[0] *= senses->first;
        angle[1] *= senses->second;
    }
    return angle;
}

t_vec2 angle_to_pixel(const PixelGrid& grid, t_vec2 angle, bool deg, const std::pair<t_real, t_real>* senses) {
    if (deg) {
        angle[0] *= deg_to_rad;
        angle[1] *= deg_to_rad;
    }
    if (senses) {
        angle[0] *= senses->first;
        angle[1] *= senses->second;
    }
    return grid.Pixel(angle);
}

bool position_collides(const Mesh& mesh, const t_vec2& angles, bool deg) {
    const t_vec2 pix = angle_to_pixel(mesh, angles, deg);
    const t_int ix = pixel_of(pix[0]), iy = pixel_of(pix[1]);
    if (!in_image(mesh.image, ix, iy))
        return true;
    return mesh.image.GetPixel(std::size_t(ix), std::size_t(iy)) != 0;
}

bool direct_path_collides(const Mesh& mesh, const t_vec2& pix1, const t_vec2& pix2, std::optional<t_real> keep,
                          bool by_clearance) {
    if (!move_in_image(mesh.image, pix1, pix2))
        return true;
    const std::optional<WallDistanceTest> wall_test =
        keep ? std::optional<WallDistanceTest>(std::in_place, mesh, *keep) : std::nullopt;
    t_int prev_x = -1, prev_y = -1;
    auto collides_at = [&](t_int ix, t_int iy) {
        ix = std::max(ix, t_int(0));
        iy = std::max(iy, t_int(0));
        if (ix == prev_x && iy == prev_y)
            return false;
        prev_x = ix;
        prev_y = iy;
        if (mesh.image.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
            return true;
        return wall_test && wall_test->TooNear(ix, iy, by_clearance);
    };
    return geo::walk_pixels(pix1[0], pix1[1], pix2[0], pix2[1], collides_at);
}

t_real pixel_clearance(const t_image& image, const geo::t_scaled_distances& clearance, t_int ix, t_int iy) {
    if (!in_image(image, ix, iy) || image.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
        return 0;
    if (clearance.size() != image.GetWidth() * image.GetHeight())
        return 0;
    const float c = clearance[std::size_t(iy) * image.GetWidth() + std::size_t(ix)];
    return std::isinf(c) ? std::numeric_limits<t_real>::max() : t_real(c);
}

t_real line_clearance(const t_image& image, const geo::t_scaled_distances& clearance, const t_vec2& pix1,
                      const t_vec2& pix2) {
    if (!move_in_image(image, pix1, pix2))
        return 0;
    t_real least = std::numeric_limits<t_real>::max();
    const bool blocked = geo::walk_pixels(pix1[0], pix1[1], pix2[0], pix2[1], [&](t_int ix, t_int iy) {
        const t_real c = pixel_clearance(image, clearance, std::max(ix, t_int(0)), std::max(iy, t_int(0)));
        least = std::min(least, c);
        return !(c > 0);
    });
    return blocked ? 0 : least;
}

std::optional<t_real> bisector_clearance(const Mesh& mesh, std::size_t idx1, std::size_t idx2) {
    const auto it = mesh.clearance.edges.find({idx1, idx2});
    if (it == mesh.clearance.edges.end())
        return std::nullopt;
    return it->second;
}

t_real vertex_wall_distance(const Mesh& mesh, std::size_t v) {
    const t_vec2& vertex = mesh.voronoi.vertices[v];
    const RoadmapClearance& taken = mesh.clearance;
    if (taken.walls_id != 0 && taken.walls_id == mesh.walls.GetId() && v < taken.vertex_walls.size())
        return mesh.walls.Distance(vertex, taken.vertex_walls[v], mesh.image, mesh.metric);
    return dist_to_nearest_wall(mesh, vertex);
}

geo::t_scaled_distances pixel_clearances(const t_image& image, std::pair<t_real, t_real> step_lengths,
                                         unsigned num_threads) {
    const std::size_t w = image.GetWidth(), h = image.GetHeight();
    const std::uint8_t* const data = image.GetData();
    return geo::scaled_distance_transform(
        w, h, step_lengths.first, step_lengths.second,
        [data, w](std::size_t x, std::size_t y) { return data[y * w + x] != 0; },
        unsigned(geo::detail::bands_for(w * h, min_band_pixels, num_threads)));
}

RoadmapClearance measure_roadmap_clearance(const t_image& image, const PixelMetric& metric,
                                           const t_voronoi_results& voronoi, const WallDistanceField& walls,
                                           unsigned num_threads) {
    return measure_roadmap_clearance(image, voronoi, walls,
                                     pixel_clearances(image, metric.StepLengthsXY(), num_threads), num_threads);
}

RoadmapClearance measure_roadmap_clearance(const t_image& image, const t_voronoi_results& voronoi,
                                           const WallDistanceField& walls, geo::t_scaled_distances pixels,
                                           unsigned num_threads) {
    RoadmapClearance out;
    auto bands_for = [num_threads](std::size_t items, std::size_t least) {
        return geo::detail::bands_for(items, least, num_threads);
    };
    // the index's answers for the vertices, which every search that weighs the walls asks for
    const auto& verts = voronoi.vertices;
    if (!walls.GetIndex().empty()) {
        out.vertex_walls.resize(verts.size());
        geo::detail::run_in_bands(verts.size(), bands_for(verts.size(), min_band_queries), 8,
                                  [&](std::size_t, std::size_t first, std::size_t end) {
                                      for (std::size_t i = first; i < end; ++i)
                                          out.vertex_walls[i] =
                                              *walls.NearestIndexed(pixel_of(verts[i][0]), pixel_of(verts[i][1]));
                                  });
        out.walls_id = walls.GetId();
    }
    out.pixels = std::move(pixels);

    // The edges enter the map in the graph's order, as they always have, so that its order of
    // entries stays; their clearances are then measured on the threads, each into its own entry.
    const std::size_t n = std::min(verts.size(), voronoi.graph.GetNumVertices());
    std::vector<std::pair<geo::t_bisector_key, t_real*>> edges;
    for (std::size_t u = 0; u < n; ++u)
        geo::detail::for_each_out_neighbour(voronoi.graph, u, [&](std::size_t v) {
            if (v >= n || out.edges.contains({u, v}))
                return;
            const geo::t_bisector_key key{u, v};
            edges.emplace_back(key, &out.edges.emplace(key, t_real(0)).first->second);
        });
    // every pixel that the straight piece crosses, as a move along it crosses them
    auto least_on = [&](const t_vec2& a, const t_vec2& b, t_real least) {
        return std::min(least, line_clearance(image, out.pixels, a, b));
    };
    geo::detail::run_in_bands(edges.size(), bands_for(edges.size(), min_band_queries), 8,
                              [&](std::size_t, std::size_t first, std::size_t end) {
                                  for (std::size_t e = first; e < end; ++e) {
                                      const auto [u, v] = edges[e].first;
                                      t_real least = std::numeric_limits<t_real>::max();
                                      // a curved bisector is followed through its samples, a straight one (or one
                                      // without samples) as the segment between its vertices
                                      const auto curved = voronoi.parabolic_edge_map.find({u, v});
                                      if (curved != voronoi.parabolic_edge_map.end() && curved->second.size() >= 2) {
                                          const auto& samples = curved->second;
                                          for (std::size_t k = 0; k + 1 < samples.size(); ++k)
                                              least = least_on(samples[k], samples[k + 1], least);
                                          least = least_on(verts[u], verts[u], least);
                                          least = least_on(verts[v], verts[v], least);
                                      } else {
                                          least = least_on(verts[u], verts[v], least);
                                      }
                                      *edges[e].second = least;
                                  }
                              });
    return out;
}

}  // namespace paths

t_real PathsBuilder::GetPathLength(const t_vec2& delta) const { return Metric().Length(delta); }

t_real PathsBuilder::GetDistToNearestWall(const t_vec2& pix) const {
    return m_mesh->walls.Distance(pix, m_mesh->image, Metric());
}

std::vector<t_real> PathsBuilder::GetDistancesToNearestWall(const std::vector<t_vec2>& angles, bool deg) const {
    const PixelMetric metric = Metric();
    std::vector<t_real> dists;
    dists.reserve(angles.size());
    for (const t_vec2& angle : angles)
        dists.push_back(
            m_mesh->walls.Distance(paths::angle_to_pixel(metric.grid, angle, deg, nullptr), m_mesh->image, metric));
    return dists;
}

bool PathsBuilder::DoesPositionCollide(const t_vec2& angles, bool deg) const {
    return paths::position_collides(View(), angles, deg);
}

bool PathsBuilder::DoesDirectPathCollidePixel(const t_vec2& pix1, const t_vec2& pix2, bool check_wall_dist) const {
    return paths::direct_path_collides(
        View(), pix1, pix2, check_wall_dist ? std::optional<t_real>(m_min_angular_dist_to_walls) : std::nullopt);
}

bool PathsBuilder::DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg,
                                         bool check_wall_dist) const {
    return DoesDirectPathCollidePixel(AngleToPixel(angles1, deg, false), AngleToPixel(angles2, deg, false),
                                      check_wall_dist);
}

std::optional<t_real> PathsBuilder::GetBisectorClearance(std::size_t idx1, std::size_t idx2) const {
    return paths::bisector_clearance(View(), idx1, idx2);
}
