// From a path on the roadmap to the angle vertices the instrument drives through: the walk
// along the path's bisectors, shortcuts over loops, subdivision and the final verification.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geo/path_postprocess.h"
#include "instrument/collision_scene.h"
#include "numerics/peaks.h"
#include "paths/paths_builder.h"

namespace {

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_vec2 minus(const t_vec2& a, const t_vec2& b) { return v2(a[0] - b[0], a[1] - b[1]); }

// the share of the tightest vertex's clearance that the shortening pass's joins keep
constexpr t_real g_shorten_clearance_share = 0.75;

// Whether the instrument may stand at the angles a (a4, moving crystal; radians without
// senses) as the position check of the search places it: the moving crystal at a[1] with
// its half angle, the sample's scattering angle at a[0].
bool allowed_at(const collision::Scene& scene, collision::Scratch& scratch, std::size_t crystal, const t_vec2& a) {
    collision::Pose pose = scene.GetPose();
    pose.out[crystal] = a[1];
    pose.internal[crystal] = a[1] / 2;
    pose.out[1] = a[0];
    return collision::within_limits(scene, pose) && !collision::collides(scene, pose, scratch);
}

}  // namespace

void PathsBuilder::CheckRoadmapPoints() {
    m_roadmap_verdicts = {};
    const std::optional<collision::Scene> now = SceneOfSpace();
    // verdicts on another space than the image's would mix two pictures; the queries refuse
    // such a mesh anyway
    if (!now || !IsMeshSpaceCurrent(&*now))
        return;
    const auto scene_of_space = std::make_shared<const collision::Scene>(*now);
    if (!m_mesh_space) {
        m_mesh_space = scene_of_space;
        m_mesh_mono_moves = IsMonochromatorMoving();
    }
    const collision::Scene& scene = *scene_of_space;
    collision::Scratch scratch;
    const std::size_t crystal = IsMonochromatorMoving() ? 0 : 2;
    auto allowed = [&](const t_vec2& pix) {
        return std::uint8_t(allowed_at(scene, scratch, crystal, PixelToAngle(pix, false, true)));
    };

    RoadmapVerdicts verdicts{true, {}, {}};
    verdicts.vertices.reserve(m_voronoi_results.vertices.size());
    for (const t_vec2& vertex : m_voronoi_results.vertices)
        verdicts.vertices.push_back(allowed(vertex));
    verdicts.samples.reserve(m_voronoi_results.parabolic_edge_map.size());
    for (const auto& [key, samples] : m_voronoi_results.parabolic_edge_map) {
        std::vector<std::uint8_t> sample_verdicts;
        sample_verdicts.reserve(samples.size());
        for (const t_vec2& sample : samples)
            sample_verdicts.push_back(allowed(sample));
        verdicts.samples.emplace(key, std::move(sample_verdicts));
    }
    m_roadmap_verdicts = std::move(verdicts);
}

std::vector<t_vec2> PathsBuilder::Subdivided(const std::vector<t_vec2>& vertices) const {
    // a path crosses the whole image a few times at most; a million pieces is far beyond that
    constexpr std::size_t max_vertices = std::size_t(1) << 20;
    t_real pieces = t_real(vertices.size());
    if (m_subdiv_len > 0)
        for (std::size_t i = 0; i + 1 < vertices.size(); ++i)
            pieces += std::ceil(std::hypot(vertices[i + 1][0] - vertices[i][0], vertices[i + 1][1] - vertices[i][1]) /
                                m_subdiv_len);
    if (!(pieces <= t_real(max_vertices)))
        throw std::length_error("Subdividing the path by " + std::to_string(m_subdiv_len) + " would give more than " +
                                std::to_string(max_vertices) + " vertices: choose a longer subdivision length.");
    return geo::subdivide_lines(vertices, m_subdiv_len);
}

std::vector<t_vec2> PathsBuilder::GetPathVertices(const InstrumentPath& path, bool subdivide, bool deg) const {
    const std::shared_lock lock(m_lock.mutex);
    return PathVertices(path, subdivide, deg);
}

std::vector<t_vec2> PathsBuilder::PathVertices(const InstrumentPath& path, bool subdivide, bool deg) const {
    std::vector<t_vec2> vertices;
    if (!path.ok)
        return vertices;
    // one scene of the space for the comparison with the mesh's and for the verification
    const std::optional<collision::Scene> now = SceneOfSpace();
    if (!IsMeshSpaceCurrent(now ? &*now : nullptr)) {
        Emit(CalculationState::FAILED, 1., stale_mesh_message);
        return vertices;
    }

    // Every move the path makes must be free; a list that would cross a forbidden pixel is no
    // path at all.
    auto moves_free = [&](const std::vector<t_vec2>& verts) {
        for (std::size_t i = 0; i < verts.size(); ++i) {
            if (DoesPositionCollide(verts[i], deg))
                return false;
            if (i + 1 < verts.size() && DoesDirectPathCollide(verts[i], verts[i + 1], deg, false))
                return false;
        }
        return true;
    };

    if (path.is_direct) {
        vertices = {PixelToAngle(path.vec_i, deg, false), PixelToAngle(path.vec_f, deg, false)};
        if (subdivide)
            vertices = Subdivided(vertices);
        if (m_verifypath && !moves_free(vertices))
            return {};
        return vertices;
    }

    // The vertices are checked on the instrument as the position check of the search places
    // it (the moving crystal and its half angle, the sample's scattering angle), through the
    // collision kernel: one scene for the whole list instead of one per check.
    const collision::Scene* scene = m_verifypath && now ? &*now : nullptr;
    collision::Scratch scratch;
    const std::size_t crystal = IsMonochromatorMoving() ? 0 : 2;
    auto add = [&](const t_vec2& pix, std::optional<bool> allowed = std::nullopt) {
        if (scene) {
            if (!allowed)
                allowed = allowed_at(*scene, scratch, crystal, PixelToAngle(pix, false, true));
            if (!*allowed)
                return;
        }
        vertices.push_back(PixelToAngle(pix, deg, false));
    };

    const auto& voro = GetVoronoiResults();
    const auto& V = voro.vertices;
    const std::vector<std::size_t>& P = path.voronoi_indices;
    const std::size_t n = P.size();
    for (std::size_t idx : P)
        if (idx >= V.size())
            return {};

    // The verdicts on the roadmap points, where they were taken with the roadmap on this space.
    const RoadmapVerdicts* known = scene && m_roadmap_verdicts.taken ? &m_roadmap_verdicts : nullptr;
    auto vertex_verdict = [&](std::size_t idx) -> std::optional<bool> {
        if (!known || idx >= known->vertices.size())
            return std::nullopt;
        return known->vertices[idx] != 0;
    };
    // a straight bisector's point at t is a vertex at either end
    auto straight_verdict = [&](std::size_t a, std::size_t b, t_real t) -> std::optional<bool> {
        if (!(t > 0))
            return vertex_verdict(a);
        if (t >= 1)
            return vertex_verdict(b);
        return std::nullopt;
    };

    // The points of the bisector a-b from the parameter t0 to t1 (0 at a, 1 at b), in that order,
    // both ends included; straight: just the two ends.
    auto add_bisector = [&](std::size_t a, std::size_t b, bool straight, t_real t0, t_real t1) {
        if (straight) {
            add(GetBisectorPoint(a, b, 1, t0), straight_verdict(a, b, t0));
            add(GetBisectorPoint(a, b, 1, t1), straight_verdict(a, b, t1));
            return;
        }
        const auto it = voro.parabolic_edge_map.find({a, b});
        if (it == voro.parabolic_edge_map.end() || it->second.empty())
            return;
        const auto& S = it->second;
        const std::vector<std::uint8_t>* sample_verdicts = nullptr;
        if (known)
            if (const auto found = known->samples.find({a, b});
                found != known->samples.end() && found->second.size() == S.size())
                sample_verdicts = &found->second;
        auto add_sample = [&](std::size_t k) {
            add(S[k], sample_verdicts ? std::optional<bool>((*sample_verdicts)[k] != 0) : std::nullopt);
        };
        const bool reversed = std::abs(S[0][0] - V[b][0]) <= m_eps && std::abs(S[0][1] - V[b][1]) <= m_eps;
        const t_real last = t_real(S.size() - 1);
        auto index = [&](t_real t) {
            const auto k = std::size_t(std::clamp(std::round(t * last), t_real(0), last));
            return reversed ? S.size() - 1 - k : k;
        };
        const std::size_t k0 = index(t0), k1 = index(t1);
        if (k0 <= k1)
            for (std::size_t k = k0; k <= k1; ++k)
                add_sample(k);
        else
            for (std::size_t k = k0 + 1; k-- > k1;)
                add_sample(k);
    };
    // A graph edge without a curved bisector is straight, also where the straight one is not
    // recorded: the graph joins the two vertices, and a curve cannot be followed without samples.
    auto is_straight = [&](std::size_t i) {
        if (i == 1)
            return path.is_linear_i;
        if (i == n - 1)
            return path.is_linear_f;
        return voro.parabolic_edge_map.find({P[i - 1], P[i]}) == voro.parabolic_edge_map.end();
    };

    add(path.vec_i);
    if (n == 1) {
        // start and target share their nearest vertex, which both reach by a free move
        add(V[P[0]], vertex_verdict(P[0]));
    } else if (n == 2) {
        // one bisector, joined at param_i and left at param_f; if the ends joined it as different
        // kinds (a vertex pair with a straight and a curved bisector), over its far vertex
        if (path.is_linear_i == path.is_linear_f) {
            add_bisector(P[0], P[1], path.is_linear_i, path.param_i, path.param_f);
        } else {
            add_bisector(P[0], P[1], path.is_linear_i, path.param_i, 1);
            add_bisector(P[0], P[1], path.is_linear_f, 1, path.param_f);
        }
    } else {
        // From the joining point along every bisector to the leaving point. Each bisector adds
        // its far vertex, the first one included: the list never cuts the corner at a vertex.
        for (std::size_t i = 1; i < n; ++i) {
            const t_real t0 = (i == 1) ? path.param_i : 0;
            const t_real t1 = (i == n - 1) ? path.param_f : 1;
            add_bisector(P[i - 1], P[i], is_straight(i), t0, t1);
        }
    }
    add(path.vec_f);

    // consecutive repeats (a bisector's end and the next one's start) make no move
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());

    // the wall distance that the path's search kept, which its shortcuts keep as well
    const t_real wall_dist = path.wall_dist < 0 ? m_min_angular_dist_to_walls : path.wall_dist;
    // measured as the search measured it
    const bool by_clearance = path.widest_clearance > 0;
    auto crosses = [&](const t_vec2& a, const t_vec2& b, std::optional<t_real> keep) {
        return DirectPathCollides(AngleToPixel(a, deg, false), AngleToPixel(b, deg, false), keep, by_clearance);
    };
    auto shortcut_blocked = [&](const t_vec2& a, const t_vec2& b) { return crosses(a, b, wall_dist); };
    auto join_blocked = [&](const t_vec2& a, const t_vec2& b) { return DoesDirectPathCollide(a, b, deg, false); };

    vertices = geo::simplify_path(vertices, shortcut_blocked);
    if (m_directpath) {
        RemoveLoops(vertices, deg, false, wall_dist, by_clearance);
        RemoveLoops(vertices, deg, true, wall_dist, by_clearance);
    }
    // Opt-in: straight joins instead of the roadmap's detours. Each keeps the minimum wall
    // distance all along, and three quarters of the clearance of the list's tightest vertex: the
    // path gets shorter without hugging the walls where it has room. (The whole clearance would
    // block most joins near that vertex, whose neighbouring pixels lie a little nearer.)
    if (m_shorten_path && vertices.size() > 2) {
        // the index is asked only where the distance transform's bound leaves the vertex a
        // candidate; the ends first, where the tightest vertex mostly is
        const t_real s_min = PixelStepLengths().first;
        t_real tightest = std::numeric_limits<t_real>::max();
        auto consider = [&](const t_vec2& v) {
            const t_vec2 pix = AngleToPixel(v, deg, false);
            if (by_clearance)
                tightest = std::min(
                    tightest, pix[0] < 0 || pix[1] < 0 ? t_real(0) : PixelClearance(t_int(pix[0]), t_int(pix[1])));
            else if (WallDistanceLowerBound(pix, s_min) < tightest)
                tightest = std::min(tightest, GetDistToNearestWall(pix));
        };
        consider(vertices.front());
        consider(vertices.back());
        for (const t_vec2& v : vertices)
            consider(v);
        const t_real keep = std::max(wall_dist, g_shorten_clearance_share * tightest);
        vertices = geo::shorten_path(vertices, [&](const t_vec2& a, const t_vec2& b) { return crosses(a, b, keep); });
    }
    if (subdivide) {
        vertices = Subdivided(vertices);
        vertices = geo::remove_close_vertices(vertices, m_subdiv_len, join_blocked);
    }

    if (m_verifypath && !moves_free(vertices))
        return {};
    return vertices;
}

std::vector<std::pair<t_real, t_real>> PathsBuilder::GetPathVerticesAsPairs(const InstrumentPath& path, bool subdivide,
                                                                            bool deg) const {
    const std::shared_lock lock(m_lock.mutex);
    std::vector<std::pair<t_real, t_real>> pairs;
    for (const t_vec2& v : PathVertices(path, subdivide, deg))
        pairs.emplace_back(v[0], v[1]);
    return pairs;
}

void PathsBuilder::RemovePathLoops(std::vector<t_vec2>& vertices, bool deg, bool reverse) const {
    RemoveLoops(vertices, deg, reverse, m_min_angular_dist_to_walls, false);
}

void PathsBuilder::RemoveLoops(std::vector<t_vec2>& vertices, bool deg, bool reverse, t_real keep,
                               bool by_clearance) const {
    const std::size_t N = vertices.size();
    if (N <= 2)
        return;
    const t_real radius = deg ? m_directpath_search_radius * 180. / std::numbers::pi : m_directpath_search_radius;

    const std::size_t s = reverse ? N - 1 : 0;
    const t_vec2& anchor = vertices[s];
    t_real best = GetPathLength(minus(vertices[reverse ? s - 1 : s + 1], anchor));

    const std::size_t K = N - 1;
    std::vector<t_real> x(K), d(K);
    std::vector<std::size_t> js(K);
    for (std::size_t k = 0; k < K; ++k) {
        const std::size_t j = reverse ? N - 2 - k : 1 + k;
        x[k] = t_real(k);
        d[k] = GetPathLength(minus(vertices[j], anchor));
        js[k] = j;
    }
    // The peaks only choose among the samples nearer than the next vertex and within the
    // radius: without one there is no loop to cut, and the fit can be spared.
    if (std::none_of(d.begin(), d.end(), [&](t_real dk) { return dk <= radius && dk < best; }))
        return;

    std::vector<t_real> positions, sizes, widths;
    std::vector<bool> minima;
    numx::find_peaks(K, x.data(), d.data(), 3, positions, sizes, widths, minima, 256, m_eps);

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
    if (!target || DirectPathCollides(AngleToPixel(anchor, deg, false), AngleToPixel(vertices[*target], deg, false),
                                      keep, by_clearance))
        return;

    if (reverse)
        vertices.erase(vertices.begin() + std::ptrdiff_t(*target) + 1, vertices.end() - 1);
    else
        vertices.erase(vertices.begin() + 1, vertices.begin() + std::ptrdiff_t(*target));
}
