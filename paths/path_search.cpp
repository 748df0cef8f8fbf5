// Path search on the roadmap: attaching a position to a nearby bisector, the shortest path
// between the attached vertices, and the splices that make the path start and end on the
// bisectors the positions join.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "geo/shortest_path.h"
#include "instrument/collision_scene.h"
#include "paths/paths_builder.h"

namespace {

constexpr t_real g_huge = std::numeric_limits<t_real>::max();
constexpr t_real g_walk_step = 0.025;  // of a straight bisector's length

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_vec2 along(const t_vec2& a, const t_vec2& dir, t_real t) { return v2(a[0] + t * dir[0], a[1] + t * dir[1]); }

t_real dist(const t_vec2& a, const t_vec2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

bool in_unit(t_real x) { return x >= 0 && x <= 1; }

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

bool PathsBuilder::IsPositionAllowed(InstrumentSpace& space, t_real a4, t_real a) const {
    Instrument& instr = space.GetInstrument();
    Axis& crystal = IsMonochromatorMoving() ? instr.GetMonochromator() : instr.GetAnalyser();
    crystal.SetAxisAngleOut(a);
    crystal.SetAxisAngleInternal(a / 2);
    instr.GetSample().SetAxisAngleOut(a4);
    return space.CheckAngularLimits() && !space.CheckCollision2D();
}

t_vec2 PathsBuilder::GetBisectorPoint(std::size_t idx1, std::size_t idx2, int kind, t_real param) const {
    const auto& voro = GetVoronoiResults();
    const t_vec2& v1 = voro.vertices[idx1];
    const t_vec2& v2_ = voro.vertices[idx2];
    if (kind == 0) {
        const auto it = voro.parabolic_edge_map.find({idx1, idx2});
        if (it != voro.parabolic_edge_map.end() && !it->second.empty()) {
            const auto& samples = it->second;
            const bool reversed =
                std::abs(samples[0][0] - v2_[0]) <= m_eps && std::abs(samples[0][1] - v2_[1]) <= m_eps;
            return samples[sample_index(samples.size(), param, reversed)];
        }
    }
    if (!(param > 0))
        return v1;
    if (param >= 1)
        return v2_;
    return along(v1, v2(v2_[0] - v1[0], v2_[1] - v1[1]), param);
}

PathsBuilder::BisectorPoint PathsBuilder::FindClosestPointOnBisector(std::size_t idx1, std::size_t idx2,
                                                                     const t_vec2& pos) const {
    return ClosestPointOnBisector(idx1, idx2, pos, GetMinDistToWalls());
}

PathsBuilder::BisectorPoint PathsBuilder::ClosestPointOnBisector(std::size_t idx1, std::size_t idx2, const t_vec2& pos,
                                                                 t_real min_dist, bool by_clearance) const {
    const auto& voro = GetVoronoiResults();
    BisectorPoint none{v2(0, 0), -1, g_huge, -1};
    if (idx1 >= voro.vertices.size() || idx2 >= voro.vertices.size())
        return none;
    const t_vec2& V1 = voro.vertices[idx1];
    const t_vec2& V2 = voro.vertices[idx2];
    auto wall_dist = [&](const t_vec2& p) {
        if (!by_clearance)
            return GetDistToNearestWall(p);
        return p[0] < 0 || p[1] < 0 ? t_real(0) : PixelClearance(t_int(p[0]), t_int(p[1]));
    };
    // plain variables, not a structured binding: the lambda below captures them
    const std::pair<t_real, t_real> steps = PixelStepLengths();
    const t_real s_min = steps.first, s_max = steps.second;
    auto keeps = [&](const t_vec2& p) {
        return by_clearance ? wall_dist(p) >= min_dist : IsWallDistanceAtLeast(p, min_dist, s_min, s_max);
    };

    std::optional<BisectorPoint> straight;
    if (voro.linear_edge_map.find({idx1, idx2}) != voro.linear_edge_map.end()) {
        const t_vec2 dir = v2(V2[0] - V1[0], V2[1] - V1[1]);
        const t_real len = std::hypot(dir[0], dir[1]);
        if (len < m_eps_angular) {
            // A bisector this short is its first vertex: the position joins it there, so the
            // point is on the roadmap and the move to it is the one the caller checks.
            return BisectorPoint{V1, 1, dist(pos, V1), 0};
        }

        const auto [foot, d, t] = numx::project_line(pos, V1, v2(dir[0] / len, dir[1] / len), true);
        BisectorPoint s{foot, 1, d, t / len};

        // Too close to a wall: walk along the bisector, within one length beyond either end, to
        // the nearest point that keeps the distance. Both ways at once, nearer steps first: the
        // walls are pixel staircases, so that the wall distance rises and falls along the way and
        // one step does not tell which way clears them. Without such a point, the point with the
        // most clearance, if it has more than the foot.
        const t_real w0 = wall_dist(foot);
        if (w0 < min_dist) {
            t_real best_c = s.param, best_w = w0;
            bool success = false;
            // the steps of either way that land within the range, counted so that a foot far
            // off cannot make the count stall
            const t_real first = std::max(t_real(1), std::ceil((std::abs(s.param) - 1) / g_walk_step));
            const int num = int(std::ceil(2 / g_walk_step));
            for (int i = 0; i <= num && !success; ++i)
                for (const t_real k = first + t_real(i);
                     const t_real c : {s.param + k * g_walk_step, s.param - k * g_walk_step}) {
                    if (c < -1 || c > 1)
                        continue;
                    const t_real w = wall_dist(along(V1, dir, c));
                    if (w > best_w || w >= min_dist) {
                        best_c = c;
                        best_w = w;
                    }
                    if (w >= min_dist) {
                        success = true;
                        break;
                    }
                }

            if (best_c != s.param) {
                s.param = best_c;
                s.point = along(V1, dir, s.param);
                s.dist = dist(s.point, pos);
            }
        }
        straight = s;
    }

    const auto curved_it = voro.parabolic_edge_map.find({idx1, idx2});
    if (curved_it == voro.parabolic_edge_map.end() || curved_it->second.empty())
        return straight ? *straight : none;

    const std::vector<t_vec2>& P = curved_it->second;
    const bool reversed = std::abs(P[0][0] - V2[0]) <= m_eps && std::abs(P[0][1] - V2[1]) <= m_eps;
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
        if (d2 < best_d2 && keeps(P[k])) {
            best_d2 = d2;
            best = k;
        }
    }
    // Without a sample that keeps clear of the walls the bisector ranks last; its point is still a
    // real sample, so that a caller who joins it there checks the move it will make.
    const std::size_t k = best ? *best : nearest;
    const t_real last = t_real(std::max<std::size_t>(P.size(), 2) - 1);
    const t_real frac = t_real(k) / last;
    BisectorPoint c{P[k], 0, best ? std::sqrt(best_d2) : std::sqrt(g_huge), reversed ? 1 - frac : frac};

    if (!straight)
        return c;
    const BisectorPoint& s = *straight;
    if (!in_unit(c.param) && in_unit(s.param))
        return s;
    if (!in_unit(s.param) && in_unit(c.param))
        return c;
    return s.dist < c.dist ? s : c;
}

PathsBuilder::BisectorAttachment PathsBuilder::FindClosestBisector(std::size_t a, std::size_t b,
                                                                   const t_vec& pos_dyn) const {
    const t_vec2 pos = v2(pos_dyn.size() > 0 ? pos_dyn[0] : 0, pos_dyn.size() > 1 ? pos_dyn[1] : 0);
    return ClosestBisector(a, b, pos, Keep{GetMinDistToWalls(), 0});
}

PathsBuilder::BisectorAttachment PathsBuilder::ClosestBisector(std::size_t a, std::size_t b, const t_vec2& pos,
                                                               const Keep& keep) const {
    const auto& voro = GetVoronoiResults();
    const std::size_t num_verts = voro.vertices.size();
    if (a >= num_verts || b >= num_verts)
        return BisectorAttachment{true, -1, 0, 0, 0};

    // The move is checked to the point the path will use, which for a straight bisector is on
    // the segment, not on its extension; a bisector with less clearance than the search keeps
    // is not joined, and in the widest-path mode the move keeps the wall distance too.
    const std::optional<t_real> move_keeps = keep.by_clearance ? std::optional(keep.wall_dist) : std::nullopt;
    auto blocked = [&](std::size_t l, std::size_t m, const BisectorPoint& c) {
        if (c.kind == -1)
            return true;
        if (keep.edge_clearance > 0 && !(GetBisectorClearance(l, m).value_or(0) >= keep.edge_clearance))
            return true;
        return DirectPathCollides(pos, GetBisectorPoint(l, m, c.kind, c.param), move_keeps, keep.by_clearance);
    };

    BisectorPoint best = ClosestPointOnBisector(a, b, pos, keep.wall_dist, keep.by_clearance);
    bool collides = blocked(a, b, best);
    std::size_t outer = b, inner = a;  // the initial bisector: its parameter runs from a to b

    std::vector<std::pair<std::size_t, std::size_t>> cands;
    // the outgoing neighbours in the graph's order, walked without a list per vertex
    const auto neighbours = [&voro](std::size_t v, auto&& func) {
        geo::detail::for_each_out_neighbour(voro.graph, v, func);
    };
    neighbours(a, [&](std::size_t g) {
        if (g < num_verts && g != a)
            cands.emplace_back(g, a);
    });
    neighbours(b, [&](std::size_t g) {
        if (g < num_verts && g != b)
            cands.emplace_back(b, g);
    });
    const std::size_t k0 = cands.size();

    geo::t_bisector_set visited;
    visited.insert({a, b});

    for (std::size_t i = 0; i < cands.size(); ++i) {
        // plain variables, not a structured binding: the lambdas below capture them
        const std::size_t l = cands[i].first, m = cands[i].second;
        if (!visited.insert({l, m}).second)
            continue;

        if (i < k0 || collides) {
            neighbours(l, [&](std::size_t p) {
                if (p != l && p < num_verts)
                    cands.emplace_back(l, p);
            });
            neighbours(m, [&](std::size_t p) {
                if (p != m && p < num_verts)
                    cands.emplace_back(p, m);
            });
        }

        const BisectorPoint c = ClosestPointOnBisector(l, m, pos, keep.wall_dist, keep.by_clearance);
        if (blocked(l, m, c))
            continue;

        bool accept;
        if (!in_unit(best.param))
            accept = (!in_unit(c.param) && best.dist <= c.dist) ? collides : true;
        else
            accept = (in_unit(c.param) && c.dist < best.dist) || collides;
        if (accept) {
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
std::optional<std::pair<std::size_t, std::size_t>> same_piece_vertices(const PathsBuilder::t_graph& graph,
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

}  // namespace

InstrumentPath PathsBuilder::FindPath(t_real a_i, t_real a4_i, t_real a_f, t_real a4_f, PathStrategy strategy) const {
    const std::shared_lock lock(m_lock.mutex);
    InstrumentPath path;
    if (!m_instrspace)
        return path;

    auto fail = [this, &path](const std::string& message) {
        path.ok = false;
        Emit(CalculationState::FAILED, 1., message);
        return path;
    };
    if (const auto now = SceneOfSpace(); !IsMeshSpaceCurrent(now ? &*now : nullptr))
        return fail(stale_mesh_message);

    // Start and target on a private copy of the space.
    {
        InstrumentSpace space(*m_instrspace);
        const auto [sense_a4, sense_a] = GetSenses();
        if (!IsPositionAllowed(space, a4_i * sense_a4, a_i * sense_a))
            return fail("The start position is outside the angular limits or collides.");
        if (!IsPositionAllowed(space, a4_f * sense_a4, a_f * sense_a))
            return fail("The target position is outside the angular limits or collides.");
    }

    path.vec_i = AngleToPixel(a4_i, a_i, false, false);
    path.vec_f = AngleToPixel(a4_f, a_f, false, false);
    // No move leaves a forbidden pixel; say so rather than that no move was found.
    if (DoesPositionCollide(v2(a4_i, a_i), false))
        return fail("The start position lies on a forbidden pixel of the configuration space.");
    if (DoesPositionCollide(v2(a4_f, a_f), false))
        return fail("The target position lies on a forbidden pixel of the configuration space.");

    if (!m_widest_path) {
        path.wall_dist = m_min_angular_dist_to_walls;
        if (const auto failure = SearchRoadmap(path, strategy, Keep{m_min_angular_dist_to_walls, 0}))
            return fail(*failure);
        return path;
    }

    // The widest way first; where the search cannot keep the share of its clearance (it joins
    // the roadmap at bisector points, not only at the vertices the widths were taken at), it
    // keeps less, down to no distance at all, rather than find no path where one exists.
    path.widest_clearance = WidestClearance(path);
    std::optional<std::string> failure;
    for (const t_real share : {m_widest_share, m_widest_share / 2, t_real(0)}) {
        const t_real keep = share * path.widest_clearance;
        InstrumentPath trial = path;
        trial.wall_dist = keep;
        failure = SearchRoadmap(trial, strategy, Keep{keep, keep, true});
        if (!failure)
            return trial;
    }
    return fail(*failure);
}

std::optional<std::string> PathsBuilder::SearchRoadmap(InstrumentPath& path, PathStrategy strategy,
                                                       const Keep& keep) const {
    if (m_directpath) {
        const t_vec2 ai = PixelToAngle(path.vec_i, false, false), af = PixelToAngle(path.vec_f, false, false);
        if (GetPathLength(v2(af[0] - ai[0], af[1] - ai[1])) <= m_directpath_search_radius &&
            !DirectPathCollides(path.vec_i, path.vec_f, keep.wall_dist, keep.by_clearance)) {
            path.ok = true;
            path.is_direct = true;
            return std::nullopt;
        }
    }

    const auto& voro = GetVoronoiResults();
    const auto& verts = voro.vertices;
    if (verts.empty())
        return std::string("There is no roadmap: calculate the Voronoi diagram first.");

    // The near roadmap vertices that a straight move reaches, in the order they are preferred:
    // nearer first, those reached with wall clearance before those reached without; only the
    // first if `first_only`, only those reached with clearance if `with_clearance`.
    auto reachable_vertices = [&](const t_vec2& pos, bool first_only, bool with_clearance) {
        std::vector<std::size_t> reached;
        if (voro.index_tree.empty()) {
            std::size_t best = 0;
            t_real best_d2 = g_huge;
            for (std::size_t i = 0; i < verts.size(); ++i) {
                const t_real dx = verts[i][0] - pos[0], dy = verts[i][1] - pos[1];
                if (dx * dx + dy * dy < best_d2) {
                    best_d2 = dx * dx + dy * dy;
                    best = i;
                }
            }
            reached.push_back(best);
            return reached;
        }
        const auto cands = voro.GetClosestVoronoiVertices(pos, m_num_closest_voronoi_vertices, true);
        std::vector<bool> taken(cands.size(), false);
        for (bool wall_dist : {true, false})
            for (std::size_t k = 0; k < cands.size() && (wall_dist || !with_clearance); ++k)
                if (!taken[k] && cands[k] < verts.size() &&
                    !DirectPathCollides(pos, verts[cands[k]],
                                        wall_dist ? std::optional<t_real>(keep.wall_dist) : std::nullopt,
                                        keep.by_clearance)) {
                    taken[k] = true;
                    reached.push_back(cands[k]);
                    if (first_only)
                        return reached;
                }
        return reached;
    };
    auto first_of = [](const std::vector<std::size_t>& v) {
        return v.empty() ? std::nullopt : std::optional<std::size_t>(v.front());
    };
    auto start = first_of(reachable_vertices(path.vec_i, true, false));
    if (!start)
        return std::string("No roadmap vertex can be reached by a straight move from the start position.");
    auto target = first_of(reachable_vertices(path.vec_f, true, false));
    if (!target)
        return std::string("No roadmap vertex can be reached by a straight move from the target position.");

    const auto& graph = voro.graph;
    if (*start >= graph.GetNumVertices() || *target >= graph.GetNumVertices())
        return std::string("The roadmap graph does not hold the nearest vertices.");

    // Edge weights: bisector lengths, or divided by the clearance of the nearer-to-wall end.
    std::vector<std::optional<t_real>> wall_dist(verts.size());
    auto vertex_wall_dist = [&](std::size_t v) {
        if (!wall_dist[v])
            wall_dist[v] = GetDistToNearestWall(verts[v]);
        return *wall_dist[v];
    };
    const geo::t_weight_func<t_graph> weight = [&](std::size_t u, std::size_t v) -> std::optional<t_real> {
        const std::optional<t_real> w = graph.GetWeight(u, v);
        if (w && keep.edge_clearance > 0 && !(GetBisectorClearance(u, v).value_or(0) >= keep.edge_clearance))
            return std::nullopt;
        if (!w || strategy != PathStrategy::PENALISE_WALLS)
            return w;
        if (u >= verts.size() || v >= verts.size())
            return std::nullopt;
        return *w / std::min(vertex_wall_dist(u), vertex_wall_dist(v));
    };
    auto shortest = [&](std::size_t from, std::size_t to) {
        // the weights are lengths, or lengths over distances: never negative; the graph's own
        // weights need no function call per edge
        const bool own_weights = strategy != PathStrategy::PENALISE_WALLS && !(keep.edge_clearance > 0);
        return geo::shortest_path(graph, from, to, own_weights ? nullptr : &weight);
    };

    auto [indices, reached] = shortest(*start, *target);
    if (!reached) {
        // The nearest vertices lie on pieces of the roadmap that do not meet: join both ends to
        // vertices of one piece where straight moves reach them, the most preferred pair first.
        // Only moves that keep the wall distance count, or an end could slip through a passage
        // that the wall distance closes.
        const auto usable = [&](std::size_t u, std::size_t v) {
            return !(keep.edge_clearance > 0) || GetBisectorClearance(u, v).value_or(0) >= keep.edge_clearance;
        };
        if (const auto pair = same_piece_vertices(graph, reachable_vertices(path.vec_i, false, true),
                                                  reachable_vertices(path.vec_f, false, true), usable)) {
            std::tie(start, target) = *pair;
            std::tie(indices, reached) = shortest(*start, *target);
        }
    }
    path.voronoi_indices = indices;
    if (!reached)
        return std::string(
            "No path on the roadmap connects the start and the target. A passage narrower than twice the minimum "
            "wall distance (SetMinDistToWalls) is closed.");
    if (path.voronoi_indices.size() < 2) {
        path.ok = true;
        return std::nullopt;
    }

    // Splices one end of the path onto the bisector that its position joins: the path is given
    // with that end first. Yields the bisector (u, w) and the parameter of the joining point,
    // counted from u; false if the end cannot be attached.
    struct Attached {
        std::size_t u = 0, w = 0;
        t_real t = 0;
        int kind = -1;
    };
    auto attach = [&](std::vector<std::size_t>& p, const t_vec2& pos) -> std::optional<Attached> {
        const std::size_t p0 = p[0], p1 = p[1];
        const BisectorAttachment r = ClosestBisector(p0, p1, pos, keep);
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
            const auto [sub, found] = shortest(p1, at.w);
            if (!found)
                return std::nullopt;
            p.erase(p.begin(), p.begin() + 2);
            p.insert(p.begin(), sub.rbegin(), sub.rend());
            p.insert(p.begin(), at.u);
        } else {
            // u = p1: a bisector that meets the path at its second vertex; it takes p0's place
            // and joins the path at p1, or further on where the path passes its other end
            p.erase(p.begin());
        }
        geo::begin_with_edge(p, at.u, at.w);
        if (p.size() < 2)
            return std::nullopt;
        return at;
    };

    std::vector<std::size_t>& p = path.voronoi_indices;
    const auto at_i = attach(p, path.vec_i);
    if (!at_i)
        return std::string("The start position cannot be joined to a bisector of the roadmap by a free straight move.");

    // The target end, the same way on the reversed path.
    std::reverse(p.begin(), p.end());
    const auto at_f = attach(p, path.vec_f);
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
    path.ok = true;
    return std::nullopt;
}

t_real PathsBuilder::WidestClearance(const InstrumentPath& path) const {
    const auto& voro = GetVoronoiResults();
    const auto& verts = voro.vertices;
    t_real widest = 0;
    if (m_directpath) {
        const t_vec2 ai = PixelToAngle(path.vec_i, false, false), af = PixelToAngle(path.vec_f, false, false);
        if (GetPathLength(v2(af[0] - ai[0], af[1] - ai[1])) <= m_directpath_search_radius)
            widest = LineClearance(path.vec_i, path.vec_f);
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
        const t_real own = LineClearance(pos, pos);
        for (const std::size_t v : voro.GetClosestVoronoiVertices(pos, m_num_closest_voronoi_vertices, true))
            if (v < verts.size())
                e.bounds.emplace_back(v, std::min(own, LineClearance(verts[v], verts[v])));
        return e;
    };
    const Ends start = ends(path.vec_i), target = ends(path.vec_f);
    auto move_width = [&](const Ends& e) {
        return [&](std::size_t i) { return LineClearance(e.pos, verts[e.bounds[i].first]); };
    };
    const double way = geo::widest_way(
        voro.graph, start.bounds, target.bounds,
        [&](std::size_t u, std::size_t v) { return GetBisectorClearance(u, v); }, move_width(start),
        move_width(target));
    return std::max(widest, t_real(way));
}
