// Path search on the roadmap: attaching a position to a nearby bisector, the shortest path
// between the attached vertices, and the splices that make the path start and end on the
// bisectors the positions join.
#include "paths/path_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geo/shortest_path.h"
#include "paths/placement.h"
#include "paths/tolerances.h"

namespace {

constexpr t_real g_huge = std::numeric_limits<t_real>::max();

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_vec2 along(const t_vec2& a, const t_vec2& dir, t_real t) { return v2(a[0] + t * dir[0], a[1] + t * dir[1]); }

t_real dist(const t_vec2& a, const t_vec2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

bool in_unit(t_real x) { return x >= 0 && x <= 1; }

// Whether the instrument may stand at (a4, a), radians with the senses applied, as the search
// places it: within the angular limits and free of collisions.
bool position_allowed(const collision::Scene& scene, bool mono_moves, t_real a4, t_real a) {
    collision::Scratch scratch;
    return position_verdict(scene, config_space_axes(scene, mono_moves), PlacementRule::SEARCH, a4, a, scratch) ==
           PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
}

// The sample of a curved bisector at param (0 at idx1's end, 1 at idx2's); reversed when the
// samples run from idx2 to idx1. Rounded, so that the parameter of a sample gives that sample.
std::size_t sample_index(std::size_t num, t_real param, bool reversed) {
    if (num < 2)
        return 0;
    const t_real last = t_real(num - 1);
    const t_real k = std::clamp(std::round(param * last), t_real(0), last);
    return reversed ? num - 1 - std::size_t(k) : std::size_t(k);
}

}  // namespace

t_vec2 PathsBuilder::GetBisectorPoint(std::size_t idx1, std::size_t idx2, int kind, t_real param) const {
    return paths::bisector_point(View(), idx1, idx2, kind, param);
}

PathsBuilder::BisectorPoint PathsBuilder::FindClosestPointOnBisector(std::size_t idx1, std::size_t idx2,
                                                                     const t_vec2& pos) const {
    return paths::closest_point_on_bisector(View(), idx1, idx2, pos, GetMinDistToWalls());
}

PathsBuilder::BisectorAttachment PathsBuilder::FindClosestBisector(std::size_t a, std::size_t b,
                                                                   const t_vec& pos_dyn) const {
    const t_vec2 pos = v2(pos_dyn.size() > 0 ? pos_dyn[0] : 0, pos_dyn.size() > 1 ? pos_dyn[1] : 0);
    return paths::closest_bisector(View(), a, b, pos, paths::SearchKeep{GetMinDistToWalls(), 0});
}

namespace paths {

namespace {

using BisectorPoint = PathsBuilder::BisectorPoint;
using BisectorAttachment = PathsBuilder::BisectorAttachment;

// Whether the samples of a curved bisector run from idx2's vertex V2 to idx1's.
bool samples_reversed(const Mesh& mesh, const std::vector<t_vec2>& samples, const t_vec2& V2) {
    const t_real eps = mesh.settings.eps;
    return std::abs(samples[0][0] - V2[0]) <= eps && std::abs(samples[0][1] - V2[1]) <= eps;
}

// The wall distance of a point as a search measures it, and whether it keeps min_dist.
class WallMeasure {
public:
    WallMeasure(const Mesh& mesh, t_real min_dist, bool by_clearance)
        : m_mesh(mesh), m_min_dist(min_dist), m_by_clearance(by_clearance) {
        const std::pair<t_real, t_real> steps = mesh.metric.StepLengths();
        m_s_min = steps.first;
        m_s_max = steps.second;
    }
    t_real MinDist() const { return m_min_dist; }
    t_real Distance(const t_vec2& p) const {
        if (!m_by_clearance)
            return dist_to_nearest_wall(m_mesh, p);
        return p[0] < 0 || p[1] < 0 ? t_real(0) : pixel_clearance(m_mesh, t_int(p[0]), t_int(p[1]));
    }
    bool Keeps(const t_vec2& p) const {
        if (m_by_clearance)
            return Distance(p) >= m_min_dist;
        return m_mesh.walls.IsAtLeast(p, m_min_dist, m_mesh.image, m_mesh.metric, m_s_min, m_s_max);
    }

private:
    const Mesh& m_mesh;
    t_real m_min_dist;
    bool m_by_clearance;
    t_real m_s_min = 0, m_s_max = 0;
};

// A point of a straight bisector too close to a wall: walks along the bisector (V1 + c dir),
// within one length beyond either end, to the nearest point that keeps the distance. Both ways
// at once, nearer steps first: the walls are pixel staircases, so that the wall distance rises
// and falls along the way and one step does not tell which way clears them. Without such a
// point, the point with the most clearance, if it has more than the foot.
void walk_to_clearance(const WallMeasure& walls, const t_vec2& V1, const t_vec2& dir, const t_vec2& pos,
                       BisectorPoint& s) {
    const t_real w0 = walls.Distance(s.point);
    if (!(w0 < walls.MinDist()))
        return;
    constexpr t_real step = tolerances::bisector_walk_step;
    t_real best_c = s.param, best_w = w0;
    bool success = false;
    // the steps of either way that land within the range, counted so that a foot far off
    // cannot make the count stall
    const t_real first = std::max(t_real(1), std::ceil((std::abs(s.param) - 1) / step));
    const int num = int(std::ceil(2 / step));
    for (int i = 0; i <= num && !success; ++i) {
        const t_real k = first + t_real(i);
        for (const t_real c : {s.param + k * step, s.param - k * step}) {
            if (c < -1 || c > 1)
                continue;
            const t_real w = walls.Distance(along(V1, dir, c));
            if (w > best_w || w >= walls.MinDist()) {
                best_c = c;
                best_w = w;
            }
            if (w >= walls.MinDist()) {
                success = true;
                break;
            }
        }
    }
    if (best_c != s.param) {
        s.param = best_c;
        s.point = along(V1, dir, s.param);
        s.dist = dist(s.point, pos);
    }
}

// The point of the straight bisector V1-V2 (of length len) nearest to pos, moved along it to
// where it keeps clear of the walls.
BisectorPoint closest_on_straight(const WallMeasure& walls, const t_vec2& V1, const t_vec2& dir, t_real len,
                                  const t_vec2& pos) {
    const auto [foot, d, t] = numx::project_line(pos, V1, v2(dir[0] / len, dir[1] / len), true);
    BisectorPoint s{foot, 1, d, t / len};
    walk_to_clearance(walls, V1, dir, pos, s);
    return s;
}

// The sample of a curved bisector nearest to pos that keeps clear of the walls. Without one the
// bisector ranks last; its point is still a real sample, so that a caller who joins it there
// checks the move it will make.
BisectorPoint closest_on_curved(const WallMeasure& walls, const std::vector<t_vec2>& P, bool reversed,
                                const t_vec2& pos) {
    std::optional<std::size_t> best;
    t_real best_d2 = g_huge;
    std::size_t nearest = 0;  // the nearest sample whatever its clearance
    t_real nearest_d2 = g_huge;
    for (std::size_t k = 0; k < P.size(); ++k) {
        const t_real dx = P[k][0] - pos[0], dy = P[k][1] - pos[1];
        const t_real d2 = dx * dx + dy * dy;
        if (d2 < nearest_d2) {
            nearest_d2 = d2;
            nearest = k;
        }
        if (d2 < best_d2 && walls.Keeps(P[k])) {
            best_d2 = d2;
            best = k;
        }
    }
    const std::size_t k = best ? *best : nearest;
    const t_real last = t_real(std::max<std::size_t>(P.size(), 2) - 1);
    const t_real frac = t_real(k) / last;
    return BisectorPoint{P[k], 0, best ? std::sqrt(best_d2) : std::sqrt(g_huge), reversed ? 1 - frac : frac};
}

// Of the straight and the curved bisector between one pair of vertices, the one a position
// joins: the one whose point lies between the vertices, else the nearer.
BisectorPoint nearer_of(const BisectorPoint& s, const BisectorPoint& c) {
    if (!in_unit(c.param) && in_unit(s.param))
        return s;
    if (!in_unit(s.param) && in_unit(c.param))
        return c;
    return s.dist < c.dist ? s : c;
}

}  // namespace

t_vec2 bisector_point(const Mesh& mesh, std::size_t idx1, std::size_t idx2, int kind, t_real param) {
    const auto& voro = mesh.voronoi;
    const t_vec2& v1 = voro.vertices[idx1];
    const t_vec2& v2_ = voro.vertices[idx2];
    if (kind == 0) {
        const auto it = voro.parabolic_edge_map.find({idx1, idx2});
        if (it != voro.parabolic_edge_map.end() && !it->second.empty()) {
            const auto& samples = it->second;
            return samples[sample_index(samples.size(), param, samples_reversed(mesh, samples, v2_))];
        }
    }
    if (!(param > 0))
        return v1;
    if (param >= 1)
        return v2_;
    return along(v1, v2(v2_[0] - v1[0], v2_[1] - v1[1]), param);
}

BisectorPoint closest_point_on_bisector(const Mesh& mesh, std::size_t idx1, std::size_t idx2, const t_vec2& pos,
                                        t_real min_dist, bool by_clearance) {
    const auto& voro = mesh.voronoi;
    const BisectorPoint none{v2(0, 0), -1, g_huge, -1};
    if (idx1 >= voro.vertices.size() || idx2 >= voro.vertices.size())
        return none;
    const t_vec2& V1 = voro.vertices[idx1];
    const t_vec2& V2 = voro.vertices[idx2];
    const WallMeasure walls(mesh, min_dist, by_clearance);

    std::optional<BisectorPoint> straight;
    if (voro.linear_edge_map.find({idx1, idx2}) != voro.linear_edge_map.end()) {
        const t_vec2 dir = v2(V2[0] - V1[0], V2[1] - V1[1]);
        const t_real len = std::hypot(dir[0], dir[1]);
        // A bisector this short is its first vertex: the position joins it there, so the point
        // is on the roadmap and the move to it is the one the caller checks.
        if (len < mesh.settings.eps_angular)
            return BisectorPoint{V1, 1, dist(pos, V1), 0};
        straight = closest_on_straight(walls, V1, dir, len, pos);
    }

    const auto curved_it = voro.parabolic_edge_map.find({idx1, idx2});
    if (curved_it == voro.parabolic_edge_map.end() || curved_it->second.empty())
        return straight ? *straight : none;
    const std::vector<t_vec2>& P = curved_it->second;
    const BisectorPoint c = closest_on_curved(walls, P, samples_reversed(mesh, P, V2), pos);
    return straight ? nearer_of(*straight, c) : c;
}

namespace {

// Whether a position cannot join the bisector l-m at its point c: no such bisector, less
// clearance than the search keeps, or a move to the point the path will use (on the segment for
// a straight bisector, not on its extension) that is not free; in the widest-path mode the move
// keeps the wall distance too.
bool join_blocked(const Mesh& mesh, const SearchKeep& keep, const t_vec2& pos, std::size_t l, std::size_t m,
                  const BisectorPoint& c) {
    if (c.kind == -1)
        return true;
    if (keep.edge_clearance > 0 && !(bisector_clearance(mesh, l, m).value_or(0) >= keep.edge_clearance))
        return true;
    const std::optional<t_real> move_keeps = keep.by_clearance ? std::optional(keep.wall_dist) : std::nullopt;
    return direct_path_collides(mesh, pos, bisector_point(mesh, l, m, c.kind, c.param), move_keeps, keep.by_clearance);
}

// Calls func(g) for the outgoing neighbours g of v in the graph's order that are vertices and
// not v itself.
template <class t_func>
void for_each_neighbour(const Mesh& mesh, std::size_t v, t_func&& func) {
    const std::size_t num_verts = mesh.voronoi.vertices.size();
    geo::detail::for_each_out_neighbour(mesh.voronoi.graph, v, [&](std::size_t g) {
        if (g < num_verts && g != v)
            func(g);
    });
}

// Whether the candidate point c replaces the best point so far: a point between its bisector's
// vertices before one beyond them, then the nearer; while the best cannot be reached, any
// reachable one.
bool replaces(const BisectorPoint& best, const BisectorPoint& c, bool collides) {
    if (!in_unit(best.param))
        return (!in_unit(c.param) && best.dist <= c.dist) ? collides : true;
    return (in_unit(c.param) && c.dist < best.dist) || collides;
}

}  // namespace

BisectorAttachment closest_bisector(const Mesh& mesh, std::size_t a, std::size_t b, const t_vec2& pos,
                                    const SearchKeep& keep) {
    const std::size_t num_verts = mesh.voronoi.vertices.size();
    if (a >= num_verts || b >= num_verts)
        return BisectorAttachment{true, -1, 0, 0, 0};

    BisectorPoint best = closest_point_on_bisector(mesh, a, b, pos, keep.wall_dist, keep.by_clearance);
    bool collides = join_blocked(mesh, keep, pos, a, b, best);
    std::size_t outer = b, inner = a;  // the initial bisector: its parameter runs from a to b

    // One ring of neighbours is always searched; the search spreads on while the best point
    // cannot be reached.
    std::vector<std::pair<std::size_t, std::size_t>> cands;
    for_each_neighbour(mesh, a, [&](std::size_t g) { cands.emplace_back(g, a); });
    for_each_neighbour(mesh, b, [&](std::size_t g) { cands.emplace_back(b, g); });
    const std::size_t k0 = cands.size();

    geo::t_bisector_set visited;
    visited.insert({a, b});
    for (std::size_t i = 0; i < cands.size(); ++i) {
        // plain variables, not a structured binding: the lambdas below capture them
        const std::size_t l = cands[i].first, m = cands[i].second;
        if (!visited.insert({l, m}).second)
            continue;
        if (i < k0 || collides) {
            for_each_neighbour(mesh, l, [&](std::size_t p) { cands.emplace_back(l, p); });
            for_each_neighbour(mesh, m, [&](std::size_t p) { cands.emplace_back(p, m); });
        }

        const BisectorPoint c = closest_point_on_bisector(mesh, l, m, pos, keep.wall_dist, keep.by_clearance);
        if (join_blocked(mesh, keep, pos, l, m, c))
            continue;
        if (replaces(best, c, collides)) {
            best = c;
            outer = l;
            inner = m;
        }
        collides = false;
    }
    return BisectorAttachment{collides, best.kind, outer, inner, std::clamp(best.param, t_real(0), t_real(1))};
}

namespace {

// Of two lists of roadmap vertices, each in the order it is preferred, the pair of one from
// each that lie on one piece of the graph with the smallest sum of places in their lists (the
// first list's place deciding ties); none when no two share a piece. Pieces are joined by the
// edges u-v for which usable(u, v) holds.
template <class t_usable>
std::optional<std::pair<std::size_t, std::size_t>> same_piece_vertices(const t_graph& graph,
                                                                       const std::vector<std::size_t>& from,
                                                                       const std::vector<std::size_t>& to,
                                                                       t_usable&& usable) {
    const std::size_t n = graph.GetNumVertices();
    if (from.empty() || to.empty())
        return std::nullopt;
    // the pieces that the target's vertices lie on, labelled by a search from each
    std::vector<std::size_t> piece(n, n);
    std::vector<std::size_t> stack;
    for (std::size_t t : to) {
        if (t >= n || piece[t] != n)
            continue;
        piece[t] = t;
        stack.push_back(t);
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            for (const auto* node = graph.adjacency[v].get(); node; node = node->next.get())
                if (node->idx < n && piece[node->idx] == n && usable(v, node->idx)) {
                    piece[node->idx] = t;
                    stack.push_back(node->idx);
                }
        }
    }
    std::optional<std::pair<std::size_t, std::size_t>> best;
    std::size_t best_rank = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (from[i] >= n || piece[from[i]] == n)
            continue;
        for (std::size_t j = 0; j < to.size() && i + j < best_rank; ++j)
            if (to[j] < n && piece[to[j]] == piece[from[i]]) {
                best = std::pair{from[i], to[j]};
                best_rank = i + j;
                break;
            }
    }
    return best;
}

// Whether the direct move from path.vec_i to path.vec_f is short enough to be tried and free.
bool direct_move_free(const Mesh& mesh, const InstrumentPath& path, const SearchKeep& keep) {
    const t_vec2 ai = mesh.Grid().Angle(path.vec_i), af = mesh.Grid().Angle(path.vec_f);
    return mesh.metric.Length(v2(af[0] - ai[0], af[1] - ai[1])) <= mesh.settings.max_direct_path_radius &&
           !direct_path_collides(mesh, path.vec_i, path.vec_f, keep.wall_dist, keep.by_clearance);
}

// The vertex nearest to pos by a scan, for a roadmap without its index.
std::size_t nearest_vertex(const std::vector<t_vec2>& verts, const t_vec2& pos) {
    std::size_t best = 0;
    t_real best_d2 = g_huge;
    for (std::size_t i = 0; i < verts.size(); ++i) {
        const t_real dx = verts[i][0] - pos[0], dy = verts[i][1] - pos[1];
        if (dx * dx + dy * dy < best_d2) {
            best_d2 = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// The near roadmap vertices that a straight move reaches, in the order they are preferred:
// nearer first, those reached with wall clearance before those reached without; only the first
// if `first_only`, only those reached with clearance if `with_clearance`.
std::vector<std::size_t> reachable_vertices(const Mesh& mesh, const SearchKeep& keep, const t_vec2& pos,
                                            bool first_only, bool with_clearance) {
    const auto& voro = mesh.voronoi;
    const auto& verts = voro.vertices;
    if (voro.index_tree.empty())
        return {nearest_vertex(verts, pos)};
    std::vector<std::size_t> reached;
    const auto cands = voro.GetClosestVoronoiVertices(pos, mesh.settings.num_closest_voronoi_vertices, true);
    std::vector<bool> taken(cands.size(), false);
    for (bool wall_dist : {true, false})
        for (std::size_t k = 0; k < cands.size() && (wall_dist || !with_clearance); ++k)
            if (!taken[k] && cands[k] < verts.size() &&
                !direct_path_collides(mesh, pos, verts[cands[k]],
                                      wall_dist ? std::optional<t_real>(keep.wall_dist) : std::nullopt,
                                      keep.by_clearance)) {
                taken[k] = true;
                reached.push_back(cands[k]);
                if (first_only)
                    return reached;
            }
    return reached;
}

std::optional<std::size_t> first_of(const std::vector<std::size_t>& v) {
    return v.empty() ? std::nullopt : std::optional<std::size_t>(v.front());
}

// The roadmap's graph laid out for the search, and the arrays of the search, made once per
// roadmap on each thread that searches it. The roadmap of a mesh never changes, so the layout
// holds as long as the roadmap it was made of lives: the weak pointer tells that roadmap from
// any later one, even one made where it stood.
struct RoadmapSearch {
    std::weak_ptr<const t_voronoi_results> made_of;
    std::optional<geo::CompactGraph<t_real>> graph;
    geo::SearchBuffers<t_real> buffers;
};

RoadmapSearch& roadmap_search(const Mesh& mesh) {
    thread_local RoadmapSearch search;
    const std::shared_ptr<const t_voronoi_results>& roadmap = mesh.parts.voronoi;
    const bool same =
        roadmap && search.graph && !search.made_of.owner_before(roadmap) && !roadmap.owner_before(search.made_of);
    if (!same) {
        search.graph.emplace(mesh.voronoi.graph);
        search.made_of = roadmap;
    }
    return search;
}

// The shortest paths of one search on the roadmap: edge weights are the bisector lengths, or
// with PENALISE_WALLS divided by the clearance of the nearer-to-wall end; edges with less
// clearance than the search keeps are left out.
class RoadmapRoutes {
public:
    RoadmapRoutes(const Mesh& mesh, PathStrategy strategy, const SearchKeep& keep)
        : m_mesh(mesh), m_strategy(strategy), m_keep(keep), m_search(roadmap_search(mesh)) {}
    RoadmapRoutes(const RoadmapRoutes&) = delete;
    RoadmapRoutes& operator=(const RoadmapRoutes&) = delete;

    const Mesh& GetMesh() const { return m_mesh; }
    const SearchKeep& GetKeep() const { return m_keep; }
    const t_graph& Graph() const { return m_mesh.voronoi.graph; }

    // Whether the search may use the edge u-v.
    bool Usable(std::size_t u, std::size_t v) const {
        return !(m_keep.edge_clearance > 0) || bisector_clearance(m_mesh, u, v).value_or(0) >= m_keep.edge_clearance;
    }

    std::pair<std::vector<std::size_t>, bool> Shortest(std::size_t from, std::size_t to) const {
        // the weights are lengths, or lengths over distances: never negative
        const bool own_weights = m_strategy != PathStrategy::PENALISE_WALLS && !(m_keep.edge_clearance > 0);
        const geo::CompactGraph<t_real>& graph = *m_search.graph;
        // a target off the piece of the vertex the search starts at is not reached, and the walk
        // back from it is the target alone
        const std::size_t n = graph.GetNumVertices();
        if (own_weights && from < n && to < n && !graph.Joined(graph.FirstOfIdent(from), to))
            return {{to}, to == from};
        if (own_weights)
            return geo::shortest_path(
                graph, from, to, [](std::size_t, std::size_t, const std::optional<t_real>& w) { return w; },
                m_search.buffers);
        return geo::shortest_path(
            graph, from, to,
            [this](std::size_t u, std::size_t v, const std::optional<t_real>& w) { return Weight(u, v, w); },
            m_search.buffers);
    }

private:
    // the weight of the edge u-v whose length is w
    std::optional<t_real> Weight(std::size_t u, std::size_t v, const std::optional<t_real>& w) const {
        if (w && !Usable(u, v))
            return std::nullopt;
        if (!w || m_strategy != PathStrategy::PENALISE_WALLS)
            return w;
        const std::size_t n = m_mesh.voronoi.vertices.size();
        if (u >= n || v >= n)
            return std::nullopt;
        return *w / std::min(WallDistance(u), WallDistance(v));
    }

    // vertex_wall_distance, measured once per vertex for all the searches of one query
    t_real WallDistance(std::size_t v) const {
        if (m_wall_dists.empty())
            m_wall_dists.assign(m_mesh.voronoi.vertices.size(), std::numeric_limits<t_real>::quiet_NaN());
        t_real& d = m_wall_dists[v];
        if (std::isnan(d))
            d = vertex_wall_distance(m_mesh, v);
        return d;
    }

    const Mesh& m_mesh;
    PathStrategy m_strategy;
    SearchKeep m_keep;
    RoadmapSearch& m_search;
    mutable std::vector<t_real> m_wall_dists;
};

// The vertices of the roadmap path between the vertices nearest to both ends; the failure's
// message, or none.
std::optional<std::string> route_between_ends(const RoadmapRoutes& routes, InstrumentPath& path, bool& reached) {
    const Mesh& mesh = routes.GetMesh();
    const SearchKeep& keep = routes.GetKeep();
    auto start = first_of(reachable_vertices(mesh, keep, path.vec_i, true, false));
    if (!start)
        return std::string("No roadmap vertex can be reached by a straight move from the start position.");
    auto target = first_of(reachable_vertices(mesh, keep, path.vec_f, true, false));
    if (!target)
        return std::string("No roadmap vertex can be reached by a straight move from the target position.");
    const auto& graph = routes.Graph();
    if (*start >= graph.GetNumVertices() || *target >= graph.GetNumVertices())
        return std::string("The roadmap graph does not hold the nearest vertices.");

    std::tie(path.voronoi_indices, reached) = routes.Shortest(*start, *target);
    if (!reached) {
        // The nearest vertices lie on pieces of the roadmap that do not meet: join both ends to
        // vertices of one piece where straight moves reach them, the most preferred pair first.
        // Only moves that keep the wall distance count, or an end could slip through a passage
        // that the wall distance closes.
        const auto usable = [&routes](std::size_t u, std::size_t v) { return routes.Usable(u, v); };
        if (const auto pair = same_piece_vertices(graph, reachable_vertices(mesh, keep, path.vec_i, false, true),
                                                  reachable_vertices(mesh, keep, path.vec_f, false, true), usable))
            std::tie(path.voronoi_indices, reached) = routes.Shortest(pair->first, pair->second);
    }
    return std::nullopt;
}

// Where one end of the path joins the roadmap: the bisector (u, w) and the parameter of the
// joining point, counted from u.
struct Attached {
    std::size_t u = 0, w = 0;
    t_real t = 0;
    int kind = -1;
};

// Splices one end of the path onto the bisector that its position joins: the path is given with
// that end first. None if the end cannot be attached.
std::optional<Attached> attach_end(const RoadmapRoutes& routes, std::vector<std::size_t>& p, const t_vec2& pos) {
    const std::size_t p0 = p[0], p1 = p[1];
    const BisectorAttachment r = closest_bisector(routes.GetMesh(), p0, p1, pos, routes.GetKeep());
    if (r.collides)
        return std::nullopt;

    Attached at{r.outer, r.inner, r.param, r.kind};
    if (at.u == p1 && at.w == p0) {
        // the path's own first bisector, whose parameter runs from p0
        at.u = p0;
        at.w = p1;
    } else if (at.w == p0) {
        p.insert(p.begin(), at.u);
    } else if (at.u != p1) {
        // the bisector u-w lies off the path: go from it to p1 by the shortest way
        const auto [sub, found] = routes.Shortest(p1, at.w);
        if (!found)
            return std::nullopt;
        p.erase(p.begin(), p.begin() + 2);
        p.insert(p.begin(), sub.rbegin(), sub.rend());
        p.insert(p.begin(), at.u);
    } else {
        // u = p1: a bisector that meets the path at its second vertex; it takes p0's place and
        // joins the path at p1, or further on where the path passes its other end
        p.erase(p.begin());
    }
    geo::begin_with_edge(p, at.u, at.w);
    if (p.size() < 2)
        return std::nullopt;
    return at;
}

// Splices both ends of a roadmap path onto the bisectors their positions join and sets the
// path's end parameters; the failure's message, or none.
std::optional<std::string> attach_ends(const RoadmapRoutes& routes, InstrumentPath& path) {
    std::vector<std::size_t>& p = path.voronoi_indices;
    const auto at_i = attach_end(routes, p, path.vec_i);
    if (!at_i)
        return std::string("The start position cannot be joined to a bisector of the roadmap by a free straight move.");

    // The target end, the same way on the reversed path.
    std::reverse(p.begin(), p.end());
    const auto at_f = attach_end(routes, p, path.vec_f);
    std::reverse(p.begin(), p.end());
    if (!at_f)
        return std::string(
            "The target position cannot be joined to a bisector of the roadmap by a free straight move.");

    // Attaching the target may have cut a loop through the start's bisector out of the path (on
    // short paths both ends meet); give the start its bisector back, then check both ends.
    geo::begin_with_edge(p, at_i->u, at_i->w);
    const std::size_t n = p.size();
    auto is_pair = [](std::size_t a, std::size_t b, const Attached& at) {
        return (a == at.u && b == at.w) || (a == at.w && b == at.u);
    };
    if (n < 2 || !is_pair(p[0], p[1], *at_i) || !is_pair(p[n - 2], p[n - 1], *at_f))
        return std::string("The start and the target join the roadmap on bisectors that the path cannot link.");

    path.param_i = (p[0] == at_i->u) ? at_i->t : 1 - at_i->t;
    path.is_linear_i = (at_i->kind == 1);
    // the last bisector's parameter counts from the second-to-last vertex
    path.param_f = (p[n - 2] == at_f->u) ? at_f->t : 1 - at_f->t;
    path.is_linear_f = (at_f->kind == 1);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> search_roadmap(const Mesh& mesh, InstrumentPath& path, PathStrategy strategy,
                                          const SearchKeep& keep) {
    if (mesh.settings.try_direct_path && direct_move_free(mesh, path, keep)) {
        path.ok = true;
        path.is_direct = true;
        return std::nullopt;
    }
    if (mesh.voronoi.vertices.empty())
        return std::string("There is no roadmap: calculate the Voronoi diagram first.");

    const RoadmapRoutes routes(mesh, strategy, keep);
    bool reached = false;
    if (auto failure = route_between_ends(routes, path, reached))
        return failure;
    if (!reached)
        return std::string(
            "No path on the roadmap connects the start and the target. A passage narrower than twice the minimum "
            "wall distance (SetMinDistToWalls) is closed.");
    if (path.voronoi_indices.size() >= 2)
        if (auto failure = attach_ends(routes, path))
            return failure;
    path.ok = true;
    return std::nullopt;
}

std::optional<std::string> find_roadmap_path(const Mesh& mesh, InstrumentPath& path, PathStrategy strategy) {
    const MeshSettings& settings = mesh.settings;
    if (!settings.widest_path) {
        path.wall_dist = settings.min_dist_to_walls;
        return search_roadmap(mesh, path, strategy, SearchKeep{settings.min_dist_to_walls, 0});
    }

    // The widest way first; where the search cannot keep the share of its clearance (it joins
    // the roadmap at bisector points, not only at the vertices the widths were taken at), it
    // keeps less, down to no distance at all, rather than find no path where one exists.
    path.widest_clearance = widest_clearance(mesh, path);
    std::optional<std::string> failure;
    for (const t_real share : {settings.widest_share, settings.widest_share / 2, t_real(0)}) {
        const t_real keep = share * path.widest_clearance;
        InstrumentPath trial = path;
        trial.wall_dist = keep;
        failure = search_roadmap(mesh, trial, strategy, SearchKeep{keep, keep, true});
        if (!failure) {
            path = std::move(trial);
            return std::nullopt;
        }
    }
    return failure;
}

t_real widest_clearance(const Mesh& mesh, const InstrumentPath& path) {
    const auto& voro = mesh.voronoi;
    const auto& verts = voro.vertices;
    t_real widest = 0;
    if (mesh.settings.try_direct_path) {
        const t_vec2 ai = mesh.Grid().Angle(path.vec_i), af = mesh.Grid().Angle(path.vec_f);
        if (mesh.metric.Length(v2(af[0] - ai[0], af[1] - ai[1])) <= mesh.settings.max_direct_path_radius)
            widest = line_clearance(mesh, path.vec_i, path.vec_f);
    }
    if (verts.empty() || voro.index_tree.empty())
        return widest;

    // The near vertices as the ends of the ways, each with the clearance of its pixel and of the
    // position's as the upper bound of its straight move's clearance, which costs a walk along
    // the move and is measured only where the search needs it.
    struct Ends {
        t_vec2 pos;
        std::vector<std::pair<std::size_t, double>> bounds;
    };
    auto ends = [&](const t_vec2& pos) {
        Ends e{pos, {}};
        const t_real own = line_clearance(mesh, pos, pos);
        for (const std::size_t v :
             voro.GetClosestVoronoiVertices(pos, mesh.settings.num_closest_voronoi_vertices, true))
            if (v < verts.size())
                e.bounds.emplace_back(v, std::min(own, line_clearance(mesh, verts[v], verts[v])));
        return e;
    };
    const Ends start = ends(path.vec_i), target = ends(path.vec_f);
    auto move_width = [&](const Ends& e) {
        return [&](std::size_t i) { return line_clearance(mesh, e.pos, verts[e.bounds[i].first]); };
    };
    const double way = geo::widest_way(
        voro.graph, start.bounds, target.bounds,
        [&](std::size_t u, std::size_t v) { return bisector_clearance(mesh, u, v); }, move_width(start),
        move_width(target));
    return std::max(widest, t_real(way));
}

}  // namespace paths

InstrumentPath PathsBuilder::FindPath(t_real a_i, t_real a4_i, t_real a_f, t_real a4_f, PathStrategy strategy) const {
    InstrumentPath path;
    std::optional<collision::Scene> now;
    bool current = false;
    const paths::Mesh mesh = TakeQuery(now, current);
    if (!now)
        return path;

    auto fail = [this, &path](const std::string& message) {
        path.ok = false;
        Emit(CalculationState::FAILED, 1., message);
        return path;
    };
    if (!current)
        return fail(stale_mesh_message);

    // Start and target on the scene the mesh pictures, the space's own where the image was set
    // from outside.
    const collision::Scene& scene = mesh.pictured ? *mesh.pictured : *now;
    const auto [sense_a4, sense_a] = mesh.senses;
    if (!position_allowed(scene, mesh.mono_moves, a4_i * sense_a4, a_i * sense_a))
        return fail("The start position is outside the angular limits or collides.");
    if (!position_allowed(scene, mesh.mono_moves, a4_f * sense_a4, a_f * sense_a))
        return fail("The target position is outside the angular limits or collides.");

    path.vec_i = paths::angle_to_pixel(mesh, v2(a4_i, a_i), false);
    path.vec_f = paths::angle_to_pixel(mesh, v2(a4_f, a_f), false);
    // No move leaves a forbidden pixel; say so rather than that no move was found.
    if (paths::position_collides(mesh, v2(a4_i, a_i), false))
        return fail("The start position lies on a forbidden pixel of the configuration space.");
    if (paths::position_collides(mesh, v2(a4_f, a_f), false))
        return fail("The target position lies on a forbidden pixel of the configuration space.");
    if (const auto failure = paths::find_roadmap_path(mesh, path, strategy))
        return fail(*failure);
    return path;
}
