// The choices of the path search that the later stages would hide (the vertex list's shortcuts
// repair a poor join, the verification only sees that a move is free): where a position joins
// a bisector, which roadmap vertex the first move goes to, which route the wall penalty takes,
// the parameters of the joining points, and when the straight move is taken. Each is asked of
// the search's own results on small drawn images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

// One pixel is 1/64 rad: whole-pixel distances, and pixel positions on images whose sides are
// powers of two, are exact in binary, so that a move at the limit is at it, not a rounding off.
constexpr t_real u = 1. / 64;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_real dist(const t_vec2& a, const t_vec2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// A frame and filled rectangles (x0, y0, x1, y1), half-open, as rows to draw.
std::vector<std::string> boxes(std::size_t w, std::size_t h, const std::vector<std::array<std::size_t, 4>>& rects) {
    std::vector<std::string> rows(h, std::string(w, '.'));
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h)
                rows[y][x] = '#';
    for (const auto& [x0, y0, x1, y1] : rects)
        for (std::size_t y = y0; y < y1 && y < h; ++y)
            for (std::size_t x = x0; x < x1 && x < w; ++x)
                rows[y][x] = '#';
    return rows;
}

// A block with a corridor above it (clearance about 6) and one below it that a mountain rising
// from the floor narrows to a gap of two pixels under the block: the bisectors of the funnel
// run straight from clear ends to the gap, and the walls of the mountain are staircases.
std::vector<std::string> funnel() {
    std::vector<std::string> rows = boxes(64, 44, {{20, 11, 44, 29}});
    for (std::size_t x = 1; x + 1 < 64; ++x)
        for (std::size_t y = 31 + std::size_t(std::abs(int(x) - 32)); y + 1 < 44; ++y)
            rows[y][x] = '#';
    return rows;
}

// A thin wall across the room with a gap of three pixels, which the minimum wall distance of
// three pixels closes: the roadmap keeps the vertices in the gap's mouths, but no bisector
// through it; the two halves meet at the wall's open right end.
std::vector<std::string> closed_gap() { return boxes(64, 32, {{1, 15, 26, 17}, {29, 15, 48, 17}}); }

// A few pillars in a room: curved bisectors around their corners.
std::vector<std::string> pillars() {
    return boxes(64, 40, {{12, 8, 16, 12}, {30, 6, 33, 9}, {44, 14, 48, 18}, {20, 22, 24, 25}, {36, 28, 40, 32}});
}

// The mesh of a builder on a drawn image, over an empty instrument space, so that the image
// alone decides what is free; the minimum wall distance in pixels.
struct Mesh {
    InstrumentSpace space;
    PathsBuilder b;

    Mesh(const std::vector<std::string>& rows, t_real min_dist, VoronoiBackend backend = VoronoiBackend::BOOST) {
        const PathsBuilder::t_image img = testing_images::draw(rows);
        b.SetInstrumentSpace(&space);
        b.SetConfigSpace(img, 0, t_real(img.GetHeight()) * u, 0, t_real(img.GetWidth()) * u);
        b.SetUseMotorSpeeds(false);
        b.SetMinDistToWalls(min_dist * u);
        EXPECT_TRUE(b.CalculateWallsIndexTree());
        EXPECT_TRUE(b.CalculateWallContours(true, false));
        EXPECT_TRUE(b.CalculateLineSegments(false));
        EXPECT_TRUE(b.CalculateVoronoi(true, backend, true));
    }
    Mesh(const Mesh&) = delete;

    InstrumentPath find(const t_vec2& s, const t_vec2& t, PathStrategy strategy = PathStrategy::SHORTEST) const {
        return b.FindPath(s[1] * u, s[0] * u, t[1] * u, t[0] * u, strategy);
    }
    bool keeps(const t_vec2& pix) const { return b.GetDistToNearestWall(pix) >= b.GetMinDistToWalls(); }
};

std::string where(const t_vec2& p) { return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ")"; }

// The least distance from pos of the samples of a curved bisector that keep the minimum wall
// distance; none if no sample does.
std::optional<t_real> nearest_keeping_sample(const Mesh& m, const std::vector<t_vec2>& samples, const t_vec2& pos) {
    std::optional<t_real> best;
    for (const t_vec2& p : samples)
        if (m.keeps(p) && !(best && *best <= dist(p, pos)))
            best = dist(p, pos);
    return best;
}

// Along a straight bisector at 1/400 of its length, from one length before its first vertex to
// one beyond its second (param -1 to 2): whether each point keeps the minimum wall distance, and
// whether all do within a fortieth of the length around it, a stretch that a walk in steps of a
// fortieth cannot step over.
struct Clearances {
    static constexpr int n = 400, half = n / 40;
    std::vector<bool> keeps, stretch;  // at param k / n - 1

    Clearances(const Mesh& m, const t_vec2& a, const t_vec2& b) : keeps(3 * n + 1), stretch(3 * n + 1) {
        for (int k = 0; k <= 3 * n; ++k) {
            const t_real t = t_real(k) / n - 1;
            keeps[std::size_t(k)] = m.keeps(v2(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t));
        }
        for (int k = half; k + half <= 3 * n; ++k)
            stretch[std::size_t(k)] =
                std::all_of(keeps.begin() + k - half, keeps.begin() + k + half + 1, [](bool b) { return b; });
    }
    bool any_on_segment() const {
        return std::any_of(keeps.begin() + n, keeps.begin() + 2 * n + 1, [](bool b) { return b; });
    }
    // how far in param from t the nearest such stretch lies within [-1, 1]; none without one
    std::optional<t_real> to_stretch(t_real t) const {
        std::optional<t_real> best;
        for (int k = 0; k <= 2 * n; ++k)
            if (stretch[std::size_t(k)] && !(best && *best <= std::abs(t_real(k) / n - 1 - t)))
                best = std::abs(t_real(k) / n - 1 - t);
        return best;
    }
};

// Where the foot of a position on a bisector (or its nearest sample) lies closer to a wall than
// the minimum distance, and other points of the bisector keep it, the point that a position
// joins keeps it too, and no point that keeps it lies much nearer (a step of the walk along a
// straight bisector). On every bisector of the funnel, whose staircase walls make the wall
// distance rise and fall along a bisector, of the closed gap and of the pillars, for positions
// whose foot a free straight move reaches.
TEST(FindClosestPointOnBisector, KeepsTheWallDistanceWhereTheBisectorDoes) {
    struct Scene {
        const char* name;
        std::vector<std::string> rows;
    };
    const std::vector<Scene> scenes{{"funnel", funnel()}, {"closed gap", closed_gap()}, {"pillars", pillars()}};
    std::size_t straight_cases = 0, curved_cases = 0;
    for (const Scene& scene : scenes) {
        // the roadmap with a small distance; the joins asked with larger ones, as after a change
        Mesh m(scene.rows, 1);
        const auto& voro = m.b.GetVoronoiResults();
        const auto& img = m.b.GetImage();
        for (const t_real min_dist : {2., 3., 4., 5.}) {
            SCOPED_TRACE(std::string(scene.name) + ", minimum distance " + std::to_string(min_dist));
            m.b.SetMinDistToWalls(min_dist * u);
            for (const auto& [key, line] : voro.linear_edge_map) {
                if (!key.first || !key.second || voro.parabolic_edge_map.contains({*key.first, *key.second}))
                    continue;
                const std::size_t i = *key.first, j = *key.second;
                const t_vec2 &a = voro.vertices[i], &b = voro.vertices[j];
                const t_vec2 dir = v2(b[0] - a[0], b[1] - a[1]);
                const t_real len = std::hypot(dir[0], dir[1]);
                const Clearances along(m, a, b);
                if (len < 1 || !along.any_on_segment())
                    continue;
                for (std::size_t y = 1; y + 1 < img.GetHeight(); ++y)
                    for (std::size_t x = 1; x + 1 < img.GetWidth(); ++x) {
                        const t_vec2 pos = v2(t_real(x) + 0.5, t_real(y) + 0.5);
                        const t_real t = ((pos[0] - a[0]) * dir[0] + (pos[1] - a[1]) * dir[1]) / (len * len);
                        const t_vec2 foot = v2(a[0] + t * dir[0], a[1] + t * dir[1]);
                        if (t < 0 || t > 1 || m.keeps(foot) || m.b.DoesDirectPathCollidePixel(pos, foot, false))
                            continue;
                        ++straight_cases;
                        const auto r = m.b.FindClosestPointOnBisector(i, j, pos);
                        const std::string what = "bisector " + where(a) + "-" + where(b) + " from " + where(pos);
                        ASSERT_EQ(r.kind, 1) << what;
                        EXPECT_TRUE(m.keeps(r.point)) << what << ": joins at param " << r.param << ", "
                                                      << m.b.GetDistToNearestWall(r.point) / u << " pixels from a wall";
                        // on the bisector (or its extension by one length), and no nearer stretch
                        // that keeps the distance, but for a step of the walk
                        EXPECT_GE(r.param, -1.) << what;
                        EXPECT_LE(r.param, 1.) << what;
                        EXPECT_NEAR(dist(r.point, v2(a[0] + r.param * dir[0], a[1] + r.param * dir[1])), 0., 1e-9)
                            << what;
                        EXPECT_NEAR(r.dist, dist(r.point, pos), 1e-9) << what;
                        if (const auto to = along.to_stretch(t)) {
                            EXPECT_LE(std::abs(r.param - t), *to + 0.025 + 1e-9) << what;
                        }
                    }
            }
            for (const auto& [key, samples] : voro.parabolic_edge_map) {
                const std::size_t i = key.first, j = key.second;
                using t_key = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;
                if (samples.size() < 2 || voro.linear_edge_map.contains(t_key{i, j}) ||
                    !nearest_keeping_sample(m, samples, samples[0]))
                    continue;
                for (std::size_t y = 1; y + 1 < img.GetHeight(); ++y)
                    for (std::size_t x = 1; x + 1 < img.GetWidth(); ++x) {
                        const t_vec2 pos = v2(t_real(x) + 0.5, t_real(y) + 0.5);
                        const t_vec2 nearest = *std::min_element(
                            samples.begin(), samples.end(),
                            [&](const t_vec2& p, const t_vec2& q) { return dist(p, pos) < dist(q, pos); });
                        if (m.keeps(nearest) || m.b.DoesDirectPathCollidePixel(pos, nearest, false))
                            continue;
                        ++curved_cases;
                        const auto r = m.b.FindClosestPointOnBisector(i, j, pos);
                        const std::string what = "curved bisector " + where(voro.vertices[i]) + "-" +
                                                 where(voro.vertices[j]) + " from " + where(pos);
                        ASSERT_EQ(r.kind, 0) << what;
                        EXPECT_TRUE(m.keeps(r.point)) << what << ": joins at " << where(r.point);
                        EXPECT_NE(std::find(samples.begin(), samples.end(), r.point), samples.end()) << what;
                        EXPECT_DOUBLE_EQ(r.dist, *nearest_keeping_sample(m, samples, pos)) << what;
                    }
            }
        }
    }
    // the fixtures must put feet near the walls on both kinds, or the join was not tested
    EXPECT_GT(straight_cases, 1000u);
    EXPECT_GT(curved_cases, 1000u);
}

// The first move goes from a position to a roadmap vertex that it reaches keeping the minimum
// wall distance, also where a nearer vertex is reached by a free move that does not keep it: in
// the closed gap the vertices of its mouths are the nearest to positions beside it. Only a
// position that no such move leaves (nearer to the wall than the minimum distance) goes to a
// vertex by a move that merely avoids the walls. Start and target beside each other share their
// vertex, so that the path is that vertex and the moves to it are the first and the last move.
TEST(FindPath, FirstMoveKeepsTheWallDistanceWhereAFartherVertexAllowsIt) {
    Mesh m(closed_gap(), 3);
    m.b.SetTryDirectPath(false);  // the ends go to the roadmap however near they are
    const auto& verts = m.b.GetVoronoiResults().vertices;
    struct Case {
        const char* what;
        t_vec2 start, target;
        bool start_keeps;  // whether a move from the start can keep the wall distance
    };
    // the pixel (27, 19) lies sqrt(13) pixels from the gap's corners, (27, 18) sqrt(8)
    const std::vector<Case> cases{
        {"below the gap", v2(27.5, 19.5), v2(28.5, 19.5), true},
        {"below the gap, left", v2(26.5, 19.5), v2(28.5, 19.5), true},
        {"above the gap", v2(27.5, 12.5), v2(28.5, 12.5), true},
        {"in the gap's mouth", v2(27.5, 18.5), v2(28.5, 19.5), false},
        {"in the gap", v2(27.5, 15.5), v2(28.5, 19.5), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m.b.DoesDirectPathCollidePixel(c.start, c.start, true), !c.start_keeps);
        const InstrumentPath path = m.find(c.start, c.target);
        ASSERT_TRUE(path.ok);
        ASSERT_FALSE(path.voronoi_indices.empty());
        if (!c.start_keeps) {
            // the fallback: a free first move to the path's first bisector
            ASSERT_GE(path.voronoi_indices.size(), 2u);
            const t_vec2 joined = m.b.GetBisectorPoint(path.voronoi_indices[0], path.voronoi_indices[1],
                                                       path.is_linear_i ? 1 : 0, path.param_i);
            EXPECT_FALSE(m.b.DoesDirectPathCollidePixel(path.vec_i, joined, false));
            continue;
        }
        ASSERT_EQ(path.voronoi_indices.size(), 1u);
        const t_vec2& vertex = verts[path.voronoi_indices[0]];
        EXPECT_FALSE(m.b.DoesDirectPathCollidePixel(path.vec_i, vertex, true)) << "to " << where(vertex);
        EXPECT_FALSE(m.b.DoesDirectPathCollidePixel(vertex, path.vec_f, true)) << "from " << where(vertex);
        // a nearer vertex that a free move reaches without keeping the distance: the case is the
        // one it claims to be
        bool nearer = false;
        for (const t_vec2& v : verts)
            nearer = nearer ||
                     (dist(v, c.start) < dist(vertex, c.start) && !m.b.DoesDirectPathCollidePixel(c.start, v, false) &&
                      m.b.DoesDirectPathCollidePixel(c.start, v, true));
        EXPECT_TRUE(nearer);
    }
}

// Whether the path passes the funnel's block above (through the corridor) or below (through
// the gap over the mountain), by its vertices between the block's sides.
std::string side_of_block(const Mesh& m, const InstrumentPath& path) {
    bool above = false, below = false;
    for (const std::size_t idx : path.voronoi_indices) {
        const t_vec2& v = m.b.GetVoronoiResults().vertices[idx];
        if (v[0] > 20 && v[0] < 44) {
            above = above || v[1] < 11;
            below = below || v[1] > 29;
        }
    }
    return above == below ? "neither or both" : above ? "above" : "below";
}

// Penalising walls divides each roadmap edge by the clearance of its tighter end. Round the
// funnel's block the way below is shorter, and its edges run from clear ends (about 8 pixels
// and more) to the vertices at the gap (one or two): by their clear ends it would cost less than
// the corridor above, whose vertices all keep about 6; by their tighter ends it costs far more.
TEST(FindPath, PenaliseWallsByTheTighterEnd) {
    for (const VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        SCOPED_TRACE(backend == VoronoiBackend::BOOST ? "Boost" : "CGAL");
        Mesh m(funnel(), 1, backend);
        const t_vec2 s = v2(8, 24), t = v2(56, 24);
        const InstrumentPath shortest = m.find(s, t, PathStrategy::SHORTEST);
        const InstrumentPath penalised = m.find(s, t, PathStrategy::PENALISE_WALLS);
        ASSERT_TRUE(shortest.ok);
        ASSERT_TRUE(penalised.ok);
        EXPECT_FALSE(penalised.is_direct);
        EXPECT_EQ(side_of_block(m, shortest), "below");
        EXPECT_EQ(side_of_block(m, penalised), "above");
    }
}

// The parameters of a found path give its joining points: the point of the first bisector at
// param_i (0 at the first vertex) is the one nearest the start among those that keep the
// minimum wall distance, and the point of the last bisector at param_f (0 at the second-to-last
// vertex) the one nearest the target; for a straight bisector but for a step of the walk along
// it. Asked of the path record itself: the vertex list's shortcuts would hide a point mirrored
// on its bisector.
TEST(FindPath, JoiningParametersGiveTheNearestPoints) {
    struct Query {
        t_vec2 start, target;
    };
    struct Scene {
        const char* name;
        std::vector<std::string> rows;
        t_real min_dist;
        std::vector<Query> queries;
    };
    const std::vector<Scene> scenes{
        {"funnel",
         funnel(),
         1,
         {{v2(8, 24), v2(56, 24)},
          {v2(5.5, 35.5), v2(56, 20)},
          {v2(12, 4), v2(50.5, 36.5)},
          {v2(3, 20), v2(60, 6)},
          {v2(12, 4), v2(56, 24)},
          {v2(8, 24), v2(50.5, 36.5)}}},
        {"pillars",
         pillars(),
         2,
         {{v2(5.5, 5.5), v2(58.5, 35.5)},
          {v2(18, 13), v2(42, 25)},
          {v2(26, 4), v2(50, 20)},
          {v2(10, 20), v2(34, 34)},
          {v2(58, 4), v2(4, 36)},
          {v2(10, 20), v2(42, 25)},
          {v2(5.5, 5.5), v2(50, 20)}}},
        {"closed gap", closed_gap(), 3, {{v2(8, 8), v2(8, 24)}, {v2(40, 6), v2(20, 26)}, {v2(56, 28), v2(10, 6)}}},
    };
    std::size_t curved_ends = 0, straight_ends = 0;
    for (const VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL})
        for (const Scene& scene : scenes) {
            Mesh m(scene.rows, scene.min_dist, backend);
            const auto& voro = m.b.GetVoronoiResults();
            for (const PathStrategy strategy : {PathStrategy::SHORTEST, PathStrategy::PENALISE_WALLS})
                for (const Query& q : scene.queries) {
                    SCOPED_TRACE(std::string(scene.name) + (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL") +
                                 (strategy == PathStrategy::SHORTEST ? ", shortest" : ", penalise walls") + ", from " +
                                 where(q.start) + " to " + where(q.target));
                    const InstrumentPath path = m.find(q.start, q.target, strategy);
                    ASSERT_TRUE(path.ok);
                    ASSERT_FALSE(path.is_direct);
                    const std::vector<std::size_t>& p = path.voronoi_indices;
                    ASSERT_GE(p.size(), 2u);
                    const std::size_t n = p.size();
                    struct End {
                        const char* name;
                        std::size_t from, to;
                        bool linear;
                        t_real param;
                        t_vec2 pos;
                    };
                    for (const End& e :
                         {End{"start", p[0], p[1], path.is_linear_i, path.param_i, path.vec_i},
                          End{"target", p[n - 2], p[n - 1], path.is_linear_f, path.param_f, path.vec_f}}) {
                        SCOPED_TRACE(e.name);
                        EXPECT_GE(e.param, 0.);
                        EXPECT_LE(e.param, 1.);
                        const t_vec2 joined = m.b.GetBisectorPoint(e.from, e.to, e.linear ? 1 : 0, e.param);
                        EXPECT_FALSE(m.b.DoesDirectPathCollidePixel(e.pos, joined, false));
                        const t_real d = dist(joined, e.pos);
                        if (e.linear) {
                            ++straight_ends;
                            const t_vec2 &a = voro.vertices[e.from], &b = voro.vertices[e.to];
                            const Clearances along(m, a, b);
                            std::optional<t_real> best;
                            for (int k = Clearances::n; k <= 2 * Clearances::n; ++k)
                                if (along.stretch[std::size_t(k)]) {
                                    const t_real t = t_real(k) / Clearances::n - 1;
                                    const t_real dk =
                                        dist(v2(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t), e.pos);
                                    best = best ? std::min(*best, dk) : dk;
                                }
                            if (best) {
                                EXPECT_LE(d, *best + 0.025 * dist(a, b) + 1e-9) << "joins at param " << e.param;
                            }
                        } else {
                            ++curved_ends;
                            const auto it = voro.parabolic_edge_map.find({e.from, e.to});
                            ASSERT_TRUE(it != voro.parabolic_edge_map.end())
                                << "a curved end on a bisector without samples";
                            if (const auto best = nearest_keeping_sample(m, it->second, e.pos)) {
                                EXPECT_DOUBLE_EQ(d, *best) << "joins at param " << e.param;
                            }
                        }
                    }
                }
        }
    // both kinds of bisector must have been joined, or half of the mapping was not tested
    EXPECT_GT(straight_ends, 10u);
    EXPECT_GT(curved_ends, 10u);
}

// The straight move is taken only where it keeps the minimum wall distance (3 pixels) all along,
// and only up to the direct radius (24 pixels): a line that passes under a block's bottom row
// (row 11) in row 14 is at the limit, one in row 13 inside it, one in row 17 clear; the lengths
// at the radius and just beyond it.
TEST(FindPath, DirectMoveKeepsTheWallDistance) {
    Mesh m(boxes(64, 32, {{28, 8, 36, 12}}), 3);
    m.b.SetMaxDirectPathRadius(24 * u);
    struct Case {
        const char* what;
        t_vec2 start, target;
        bool direct;
    };
    const std::vector<Case> cases{
        {"at the limit", v2(17.5, 14), v2(39.5, 14), true},
        {"just inside the limit", v2(17.5, 13.999), v2(39.5, 13.999), false},
        {"clear", v2(17.5, 17.5), v2(39.5, 17.5), true},
        {"at the radius", v2(16.5, 20), v2(40.5, 20), true},
        {"beyond the radius", v2(16.5, 20), v2(40.5 + 1. / 64, 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const InstrumentPath path = m.find(c.start, c.target);
        ASSERT_TRUE(path.ok);
        EXPECT_EQ(path.is_direct, c.direct);
        EXPECT_EQ(path.voronoi_indices.empty(), c.direct);
    }
}

}  // namespace
