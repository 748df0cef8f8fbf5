// From a path on the roadmap to the angle vertices the instrument drives through: the walk
// along the path's bisectors, shortcuts over loops, subdivision and the final verification.
#include "paths/path_vertices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geo/distance_transform.h"
#include "geo/path_postprocess.h"
#include "numerics/peaks.h"
#include "paths/path_search.h"
#include "paths/paths_builder.h"
#include "paths/placement.h"
#include "paths/tolerances.h"

namespace paths {

namespace {

// the fewest roadmap points whose checks take a thread of their own
constexpr std::size_t min_points_per_band = 512;

t_vec2 minus(const t_vec2& a, const t_vec2& b) {
    t_vec2 v;
    v[0] = a[0] - b[0];
    v[1] = a[1] - b[1];
    return v;
}

// Whether the instrument may stand at the angles a (a4, moving crystal; radians without
// senses) as the position check of the search places it.
bool allowed_at(const collision::Scene& scene, const ConfigSpaceAxes& axes, collision::Scratch& scratch,
                const t_vec2& a) {
    return position_verdict(scene, axes, PlacementRule::SEARCH, a[0], a[1], scratch) ==
           PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
}

// Every move the path makes must be free; a list that would cross a forbidden pixel is no path
// at all.
bool moves_free(const Mesh& mesh, const std::vector<t_vec2>& verts, bool deg) {
    for (std::size_t i = 0; i < verts.size(); ++i) {
        if (position_collides(mesh, verts[i], deg))
            return false;
        if (i + 1 < verts.size() && direct_path_collides(mesh, angle_to_pixel(mesh, verts[i], deg),
                                                         angle_to_pixel(mesh, verts[i + 1], deg), std::nullopt))
            return false;
    }
    return true;
}

// The walk along a path's bisectors: collects the angle vertices of pixel positions that the
// instrument allows. The vertices are checked on the instrument as the position check of the
// search places it (the moving crystal and its half angle, the sample's scattering angle),
// through the collision kernel, or looked up where the roadmap's verdicts were taken.
class VertexWalk {
public:
    VertexWalk(const Mesh& mesh, const collision::Scene* scene, bool deg)
        : m_mesh(mesh),
          m_scene(scene),
          m_axes(scene ? config_space_axes(*scene, mesh.mono_moves) : ConfigSpaceAxes{}),
          m_deg(deg),
          m_known(scene && mesh.verdicts.taken ? &mesh.verdicts : nullptr) {}

    void Add(const t_vec2& pix, std::optional<bool> allowed = std::nullopt) {
        if (m_scene) {
            if (!allowed)
                allowed = allowed_at(*m_scene, m_axes, m_scratch, pixel_to_angle(m_mesh, pix, false, true));
            if (!*allowed)
                return;
        }
        m_vertices.push_back(pixel_to_angle(m_mesh, pix, m_deg));
    }

    std::optional<bool> VertexVerdict(std::size_t idx) const {
        if (!m_known || idx >= m_known->vertices.size())
            return std::nullopt;
        return m_known->vertices[idx] != 0;
    }

    // The points of the bisector a-b from the parameter t0 to t1 (0 at a, 1 at b), in that
    // order, both ends included; straight: just the two ends.
    void AddBisector(std::size_t a, std::size_t b, bool straight, t_real t0, t_real t1) {
        if (straight) {
            Add(bisector_point(m_mesh, a, b, 1, t0), StraightVerdict(a, b, t0));
            Add(bisector_point(m_mesh, a, b, 1, t1), StraightVerdict(a, b, t1));
            return;
        }
        const auto& voro = m_mesh.voronoi;
        const auto it = voro.parabolic_edge_map.find({a, b});
        if (it == voro.parabolic_edge_map.end() || it->second.empty())
            return;
        const auto& S = it->second;
        const std::vector<std::uint8_t>* verdicts = SampleVerdicts(a, b, S.size());
        const t_vec2& Vb = voro.vertices[b];
        const t_real eps = m_mesh.settings.eps;
        const bool reversed = std::abs(S[0][0] - Vb[0]) <= eps && std::abs(S[0][1] - Vb[1]) <= eps;
        const t_real last = t_real(S.size() - 1);
        auto index = [&](t_real t) {
            const auto k = std::size_t(std::clamp(std::round(t * last), t_real(0), last));
            return reversed ? S.size() - 1 - k : k;
        };
        auto add_sample = [&](std::size_t k) {
            Add(S[k], verdicts ? std::optional<bool>((*verdicts)[k] != 0) : std::nullopt);
        };
        const std::size_t k0 = index(t0), k1 = index(t1);
        if (k0 <= k1)
            for (std::size_t k = k0; k <= k1; ++k)
                add_sample(k);
        else
            for (std::size_t k = k0 + 1; k-- > k1;)
                add_sample(k);
    }

    // The vertices without consecutive repeats (a bisector's end and the next one's start make
    // no move).
    std::vector<t_vec2> Take() {
        m_vertices.erase(std::unique(m_vertices.begin(), m_vertices.end()), m_vertices.end());
        return std::move(m_vertices);
    }

private:
    // a straight bisector's point at t is a vertex at either end
    std::optional<bool> StraightVerdict(std::size_t a, std::size_t b, t_real t) const {
        if (!(t > 0))
            return VertexVerdict(a);
        if (t >= 1)
            return VertexVerdict(b);
        return std::nullopt;
    }
    const std::vector<std::uint8_t>* SampleVerdicts(std::size_t a, std::size_t b, std::size_t num) const {
        if (!m_known)
            return nullptr;
        const auto found = m_known->samples.find({a, b});
        return found != m_known->samples.end() && found->second.size() == num ? &found->second : nullptr;
    }

    const Mesh& m_mesh;
    const collision::Scene* m_scene;
    collision::Scratch m_scratch;
    ConfigSpaceAxes m_axes;
    bool m_deg;
    const RoadmapVerdicts* m_known;
    std::vector<t_vec2> m_vertices;
};

// The vertex list of a roadmap path: from the start along every bisector of the path to the
// target; none for a path through vertices the roadmap does not have.
std::optional<std::vector<t_vec2>> walk_roadmap_path(const Mesh& mesh, const collision::Scene* scene,
                                                     const InstrumentPath& path, bool deg) {
    const auto& V = mesh.voronoi.vertices;
    const std::vector<std::size_t>& P = path.voronoi_indices;
    const std::size_t n = P.size();
    for (std::size_t idx : P)
        if (idx >= V.size())
            return std::nullopt;
    // A graph edge without a curved bisector is straight, also where the straight one is not
    // recorded: the graph joins the two vertices, and a curve cannot be followed without samples.
    auto is_straight = [&](std::size_t i) {
        if (i == 1)
            return path.is_linear_i;
        if (i == n - 1)
            return path.is_linear_f;
        return mesh.voronoi.parabolic_edge_map.find({P[i - 1], P[i]}) == mesh.voronoi.parabolic_edge_map.end();
    };

    VertexWalk walk(mesh, scene, deg);
    walk.Add(path.vec_i);
    if (n == 1) {
        // start and target share their nearest vertex, which both reach by a free move
        walk.Add(V[P[0]], walk.VertexVerdict(P[0]));
    } else if (n == 2) {
        // one bisector, joined at param_i and left at param_f; if the ends joined it as different
        // kinds (a vertex pair with a straight and a curved bisector), over its far vertex
        if (path.is_linear_i == path.is_linear_f) {
            walk.AddBisector(P[0], P[1], path.is_linear_i, path.param_i, path.param_f);
        } else {
            walk.AddBisector(P[0], P[1], path.is_linear_i, path.param_i, 1);
            walk.AddBisector(P[0], P[1], path.is_linear_f, 1, path.param_f);
        }
    } else {
        // From the joining point along every bisector to the leaving point. Each bisector adds
        // its far vertex, the first one included: the list never cuts the corner at a vertex.
        for (std::size_t i = 1; i < n; ++i) {
            const t_real t0 = (i == 1) ? path.param_i : 0;
            const t_real t1 = (i == n - 1) ? path.param_f : 1;
            walk.AddBisector(P[i - 1], P[i], is_straight(i), t0, t1);
        }
    }
    walk.Add(path.vec_f);
    return walk.Take();
}

// Straight moves between the vertices of a list (angles, degrees with deg) as the search checked
// them: keeping a wall distance, measured as pixel_clearance with by_clearance.
struct MoveTest {
    const Mesh& mesh;
    bool deg;
    bool by_clearance;

    bool Blocked(const t_vec2& a, const t_vec2& b, std::optional<t_real> keep) const {
        return direct_path_collides(mesh, angle_to_pixel(mesh, a, deg), angle_to_pixel(mesh, b, deg), keep,
                                    by_clearance);
    }
};

// Opt-in: straight joins instead of the roadmap's detours. Each keeps the minimum wall distance
// all along, and three quarters of the clearance of the list's tightest vertex: the path gets
// shorter without hugging the walls where it has room. (The whole clearance would block most
// joins near that vertex, whose neighbouring pixels lie a little nearer.)
std::vector<t_vec2> shortened(const MoveTest& moves, const std::vector<t_vec2>& vertices, t_real wall_dist) {
    const Mesh& mesh = moves.mesh;
    // the index is asked only where the distance transform's bound leaves the vertex a
    // candidate; the ends first, where the tightest vertex mostly is
    const t_real s_min = mesh.metric.StepLengths().first;
    t_real tightest = std::numeric_limits<t_real>::max();
    auto consider = [&](const t_vec2& v) {
        const t_vec2 pix = angle_to_pixel(mesh, v, moves.deg);
        if (moves.by_clearance)
            tightest = std::min(
                tightest, pix[0] < 0 || pix[1] < 0 ? t_real(0) : pixel_clearance(mesh, t_int(pix[0]), t_int(pix[1])));
        else if (mesh.walls.LowerBound(pix, mesh.image, s_min) < tightest)
            tightest = std::min(tightest, dist_to_nearest_wall(mesh, pix));
    };
    consider(vertices.front());
    consider(vertices.back());
    for (const t_vec2& v : vertices)
        consider(v);
    const t_real keep = std::max(wall_dist, tolerances::shorten_clearance_share * tightest);
    return geo::shorten_path(vertices, [&](const t_vec2& a, const t_vec2& b) { return moves.Blocked(a, b, keep); });
}

// Shortcuts, loop cuts, the opt-in shortening and subdivision of the walked vertex list.
std::vector<t_vec2> post_processed(const Mesh& mesh, std::vector<t_vec2> vertices, const InstrumentPath& path,
                                   bool subdivide, bool deg) {
    const MeshSettings& settings = mesh.settings;
    // the wall distance that the path's search kept, which its shortcuts keep as well
    const t_real wall_dist = path.wall_dist < 0 ? settings.min_dist_to_walls : path.wall_dist;
    // measured as the search measured it
    const MoveTest moves{mesh, deg, path.widest_clearance > 0};

    vertices =
        geo::simplify_path(vertices, [&](const t_vec2& a, const t_vec2& b) { return moves.Blocked(a, b, wall_dist); });
    if (settings.try_direct_path) {
        remove_loops(mesh, vertices, deg, false, wall_dist, moves.by_clearance);
        remove_loops(mesh, vertices, deg, true, wall_dist, moves.by_clearance);
    }
    if (settings.shorten_path && vertices.size() > 2)
        vertices = shortened(moves, vertices, wall_dist);
    if (subdivide) {
        vertices = subdivided(vertices, settings.subdivision_length);
        const MoveTest joins{mesh, deg, false};
        vertices = geo::remove_close_vertices(
            vertices, settings.subdivision_length,
            [&](const t_vec2& a, const t_vec2& b) { return joins.Blocked(a, b, std::nullopt); });
    }
    return vertices;
}

}  // namespace

RoadmapVerdicts check_roadmap_points(const t_voronoi_results& voronoi, const PixelGrid& grid,
                                     const std::pair<t_real, t_real>& senses, const collision::Scene& scene,
                                     bool mono_moves, unsigned num_threads) {
    const ConfigSpaceAxes axes = config_space_axes(scene, mono_moves);
    // the curved bisectors' samples after the vertices, in the map's order, as one list
    std::vector<const t_vec2*> points;
    points.reserve(voronoi.vertices.size());
    for (const t_vec2& vertex : voronoi.vertices)
        points.push_back(&vertex);
    for (const auto& entry : voronoi.parabolic_edge_map)
        for (const t_vec2& sample : entry.second)
            points.push_back(&sample);

    // on the threads, each with a scratch of its own, taken before they start (a few points are
    // not worth a thread)
    std::vector<std::uint8_t> allowed(points.size());
    const std::size_t bands = geo::detail::bands_for(points.size(), min_points_per_band, num_threads);
    std::vector<collision::Scratch> scratch(bands);
    geo::detail::run_in_bands(points.size(), bands, 64, [&](std::size_t band, std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            allowed[i] =
                std::uint8_t(allowed_at(scene, axes, scratch[band], pixel_to_angle(grid, *points[i], false, &senses)));
    });

    RoadmapVerdicts verdicts{true, {}, {}};
    const std::size_t num_vertices = voronoi.vertices.size();
    verdicts.vertices.assign(allowed.begin(), allowed.begin() + std::ptrdiff_t(num_vertices));
    verdicts.samples.reserve(voronoi.parabolic_edge_map.size());
    std::size_t at = num_vertices;
    for (const auto& [key, samples] : voronoi.parabolic_edge_map) {
        const auto from = allowed.begin() + std::ptrdiff_t(at);
        verdicts.samples.emplace(key, std::vector<std::uint8_t>(from, from + std::ptrdiff_t(samples.size())));
        at += samples.size();
    }
    return verdicts;
}

std::vector<t_vec2> subdivided(const std::vector<t_vec2>& vertices, t_real len) {
    constexpr std::size_t max_vertices = tolerances::max_subdivided_vertices;
    t_real pieces = t_real(vertices.size());
    if (len > 0)
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
            pieces +=
                std::ceil(std::hypot(vertices[i + 1][0] - vertices[i][0], vertices[i + 1][1] - vertices[i][1]) / len);
    if (!(pieces <= t_real(max_vertices)))
        throw std::length_error("Subdividing the path by " + std::to_string(len) + " would give more than " +
                                std::to_string(max_vertices) + " vertices: choose a longer subdivision length.");
    return geo::subdivide_lines(vertices, len);
}

std::vector<t_vec2> path_vertices(const Mesh& mesh, const collision::Scene* scene, const InstrumentPath& path,
                                  bool subdivide, bool deg) {
    if (!path.ok)
        return {};
    const bool verify = mesh.settings.verify_path;
    std::vector<t_vec2> vertices;
    if (path.is_direct) {
        vertices = {pixel_to_angle(mesh, path.vec_i, deg), pixel_to_angle(mesh, path.vec_f, deg)};
        if (subdivide)
            vertices = subdivided(vertices, mesh.settings.subdivision_length);
    } else {
        std::optional<std::vector<t_vec2>> walked = walk_roadmap_path(mesh, verify ? scene : nullptr, path, deg);
        if (!walked)
            return {};
        vertices = post_processed(mesh, std::move(*walked), path, subdivide, deg);
    }
    if (verify && !moves_free(mesh, vertices, deg))
        return {};
    return vertices;
}

void remove_loops(const Mesh& mesh, std::vector<t_vec2>& vertices, bool deg, bool reverse, t_real keep,
                  bool by_clearance) {
    const std::size_t N = vertices.size();
    if (N <= 2)
        return;
    const t_real max_radius = mesh.settings.max_direct_path_radius;
    const t_real radius = deg ? max_radius * 180. / std::numbers::pi : max_radius;

    const std::size_t s = reverse ? N - 1 : 0;
    const t_vec2& anchor = vertices[s];
    t_real best = mesh.metric.Length(minus(vertices[reverse ? s - 1 : s + 1], anchor));

    const std::size_t K = N - 1;
    std::vector<t_real> x(K), d(K);
    std::vector<std::size_t> js(K);
    for (std::size_t k = 0; k < K; ++k) {
        const std::size_t j = reverse ? N - 2 - k : 1 + k;
        x[k] = t_real(k);
        d[k] = mesh.metric.Length(minus(vertices[j], anchor));
        js[k] = j;
    }
    // The peaks only choose among the samples nearer than the next vertex and within the
    // radius: without one there is no loop to cut, and the fit can be spared.
    if (std::none_of(d.begin(), d.end(), [&](t_real dk) { return dk <= radius && dk < best; }))
        return;

    std::vector<t_real> positions, sizes, widths;
    std::vector<bool> minima;
    numx::find_peaks(K, x.data(), d.data(), tolerances::loop_spline_order, positions, sizes, widths, minima,
                     tolerances::loop_spline_samples, mesh.settings.eps);

    std::optional<std::size_t> target;
    for (std::size_t e = 0; e < positions.size(); ++e) {
        if (!(positions[e] >= 0))
            continue;
        const auto q = std::size_t(positions[e]);
        const std::size_t k = minima[e] ? std::min(q, K - 1) : std::min(2 * q, K - 1);
        if (d[k] <= radius && d[k] < best) {
            best = d[k];
            target = js[k];
        }
    }
    if (!target || direct_path_collides(mesh, angle_to_pixel(mesh, anchor, deg),
                                        angle_to_pixel(mesh, vertices[*target], deg), keep, by_clearance))
        return;

    if (reverse)
        vertices.erase(vertices.begin() + std::ptrdiff_t(*target) + 1, vertices.end() - 1);
    else
        vertices.erase(vertices.begin() + 1, vertices.begin() + std::ptrdiff_t(*target));
}

}  // namespace paths

std::shared_ptr<const paths::RoadmapVerdicts> PathsBuilder::CheckRoadmapPoints(paths::Mesh& next) const {
    const std::optional<collision::Scene> now = SceneOfSpace();
    // verdicts on another space than the image's would mix two pictures; the queries refuse
    // such a mesh anyway
    if (!now || !IsMeshSpaceCurrent(next, &*now))
        return std::make_shared<const paths::RoadmapVerdicts>();
    const auto scene_of_space = std::make_shared<const collision::Scene>(*now);
    if (!next.pictured) {
        next.pictured = scene_of_space;
        next.pictured_mono_moves = IsMonochromatorMoving();
    }
    return std::make_shared<const paths::RoadmapVerdicts>(paths::check_roadmap_points(
        next.voronoi, next.Grid(), GetSenses(), *scene_of_space, IsMonochromatorMoving(), GetMaxNumThreads()));
}

std::vector<t_vec2> PathsBuilder::GetPathVertices(const InstrumentPath& path, bool subdivide, bool deg) const {
    return PathVertices(path, subdivide, deg);
}

std::vector<t_vec2> PathsBuilder::PathVertices(const InstrumentPath& path, bool subdivide, bool deg) const {
    if (!path.ok)
        return {};
    // one scene of the space for the comparison with the mesh's and for the verification
    std::optional<collision::Scene> now;
    bool current = false;
    const paths::Mesh mesh = TakeQuery(now, current);
    if (!current) {
        Emit(CalculationState::FAILED, 1., stale_mesh_message);
        return {};
    }
    return paths::path_vertices(mesh, now ? &*now : nullptr, path, subdivide, deg);
}

std::vector<std::pair<t_real, t_real>> PathsBuilder::GetPathVerticesAsPairs(const InstrumentPath& path, bool subdivide,
                                                                            bool deg) const {
    std::vector<std::pair<t_real, t_real>> pairs;
    for (const t_vec2& v : PathVertices(path, subdivide, deg))
        pairs.emplace_back(v[0], v[1]);
    return pairs;
}

void PathsBuilder::RemovePathLoops(std::vector<t_vec2>& vertices, bool deg, bool reverse) const {
    paths::remove_loops(View(), vertices, deg, reverse, m_min_angular_dist_to_walls, false);
}
