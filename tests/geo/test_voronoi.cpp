// The two Voronoi backends: hand-made scenes with known skeletons, the bisector filters, and
// oracles on random rectilinear scenes (equidistant vertices, free vertices, the wall-distance
// rule, and the same free regions spanned by both backends).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/voronoi.h"

namespace {

using namespace numx_ops;
using geo::t_voro_line;
using geo::t_voro_results;
using t_lines = std::vector<t_voro_line>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// Passed as the first tolerance to both backends. The random-scene test lets an edge end lie up to
// 2 * eps from the vertex it is indexed to.
constexpr t_real eps = 1e-3;
// Largest distance allowed between a curved bisector and the chords of its sampled polyline.
constexpr t_real edge_eps = 0.01;

using t_backend = t_voro_results (*)(const t_lines&, t_real, t_real, const geo::VoronoiLinesRegions*);

struct Backend {
    // More than a label: tests compare it with "boost" to switch the group filter on and to know
    // how often a ray is listed, so renaming a backend changes what they expect.
    std::string name;
    t_backend calc;
};

// Most tests loop over this table, so each expectation inside such a loop must hold for both
// entries. The random-scene test also compares results 0 and 1 by position and needs both entries.
const std::vector<Backend> backends{{"boost", &geo::calc_voro}, {"cgal", &geo::calc_voro_cgal}};

// Appends one segment per point; the modulo joins the last point back to the first. The segments
// of one polygon are contiguous in lines, which is what lets a line group be a half-open index
// range such as {4, 8}.
void add_polygon(t_lines& lines, const std::vector<t_vec2>& pts) {
    for (std::size_t i = 0; i < pts.size(); ++i)
        lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
}

// Corners run counter-clockwise from (x0, y0) when x0 < x1 and y0 < y1.
std::vector<t_vec2> rect(t_real x0, t_real y0, t_real x1, t_real y1) {
    return {v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};
}

t_real dist(const t_vec2& a, const t_vec2& b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

t_real dist_to_lines(const t_vec2& p, const t_lines& lines) {
    // Starting from the largest value means that an empty line list gives a huge distance, not
    // zero.
    t_real d = std::numeric_limits<t_real>::max();
    for (const auto& [a, b] : lines)
        d = std::min(d, numx::dist_pt_line(p, a, b, false));
    return d;
}

// The two smallest distances from p to the segments.
std::pair<t_real, t_real> two_nearest(const t_vec2& p, const t_lines& lines) {
    t_real d1 = std::numeric_limits<t_real>::max(), d2 = d1;
    for (const auto& [a, b] : lines) {
        const t_real d = numx::dist_pt_line(p, a, b, false);
        // A new minimum pushes the old one down to second place. A distance equal to d1 fails this
        // test and lands in the second slot, so ties give d1 == d2: distances 5, 3, 3 lead to (5,
        // max), (3, 5) and then (3, 3).
        if (d < d1) {
            d2 = d1;
            d1 = d;
        } else if (d < d2) {
            d2 = d;
        }
    }
    return {d1, d2};
}

// Returns the lowest index within tol, not the nearest vertex, so tol has to stay well below the
// spacing of the expected vertices.
std::optional<std::size_t> find_vertex(const t_voro_results& r, const t_vec2& p, t_real tol) {
    for (std::size_t i = 0; i < r.vertices.size(); ++i)
        if (dist(r.vertices[i], p) <= tol)
            return i;
    return std::nullopt;
}

// Distinct neighbours of each vertex, self loops left out.
std::vector<std::set<std::size_t>> neighbour_sets(const t_voro_results& r) {
    // Sets merge neighbours that are listed more than once, so the size of a set is the vertex
    // degree whatever the number of parallel edges.
    std::vector<std::set<std::size_t>> sets(r.graph.GetNumVertices());
    for (std::size_t v = 0; v < sets.size(); ++v)
        for (std::size_t w : r.graph.GetNeighbours(v))
            if (w != v)
                sets[v].insert(w);
    return sets;
}

// Connected component of every graph vertex.
std::vector<std::size_t> components(const t_voro_results& r, std::size_t& num) {
    // Flood fill with an explicit stack. It follows neighbours as listed from each vertex, so the
    // labels are true components only if an edge is listed from both of its ends.
    const auto nbs = neighbour_sets(r);
    std::vector<std::size_t> comp(nbs.size(), std::numeric_limits<std::size_t>::max());
    // Serves as the label of the component being filled and, after the last one, as the number of
    // components. An empty graph leaves it at 0.
    num = 0;
    for (std::size_t start = 0; start < nbs.size(); ++start) {
        if (comp[start] != std::numeric_limits<std::size_t>::max())
            continue;
        std::vector<std::size_t> stack{start};
        comp[start] = num;
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            for (std::size_t w : nbs[v])
                if (comp[w] == std::numeric_limits<std::size_t>::max()) {
                    // Labelled when pushed, not when popped, so that a vertex reachable along
                    // several paths enters the stack only once.
                    comp[w] = num;
                    stack.push_back(w);
                }
        }
        ++num;
    }
    return comp;
}

// ---------------------------------------------------------------------------------------------
// A square obstacle [8, 12]^2 inside the rectangle [0, 20]^2: free space is a square ring of
// width 8, whose skeleton is known.

struct SquareScene {
    // Segments 0 to 3 are the rectangle and 4 to 7 the square. The group {4, 8} is fixed to that
    // order, so the constructor must add the rectangle first.
    t_lines lines;
    std::vector<geo::t_line_group> groups{{4, 8}};  // the rectangle is the first contour
    std::vector<geo::t_line_group> no_groups;
    // One entry per line group, like inverted below: a point outside the square's contour, and a
    // flag saying that the inside of this contour is blocked, not free.
    std::vector<t_vec2> outside{v2(-50, -40)};
    std::vector<bool> inverted{false};
    // The comparisons are strict, so points on the walls count as free. The rectangle's corners
    // are vertices of the expected skeleton and would be rejected otherwise.
    geo::t_vertex_test in_obstacle = [](const t_vec2& v) {
        const bool outside_rect = v[0] < 0 || v[1] < 0 || v[0] > 20 || v[1] > 20;
        const bool in_square = v[0] > 8 && v[0] < 12 && v[1] > 8 && v[1] < 12;
        return outside_rect || in_square;
    };

    SquareScene() {
        add_polygon(lines, rect(0, 0, 20, 20));
        add_polygon(lines, rect(8, 8, 12, 12));
    }

    // The record holds pointers into this scene and owns nothing, so the scene has to outlive
    // every record made from it.
    geo::VoronoiLinesRegions regions(bool group_filter, bool region_test, bool use_func,
                                     bool with_groups = true) const {
        geo::VoronoiLinesRegions r;
        r.filter_group_bisectors = group_filter;
        r.remove_vertices_in_regions = region_test;
        // Without groups the record still gets a valid pointer, to an empty list.
        r.line_groups = with_groups ? &groups : &no_groups;
        r.points_outside_regions = &outside;
        r.inverted_regions = &inverted;
        r.region_func = use_func ? &in_obstacle : nullptr;
        return r;
    }
};

bool strictly_in_square(const t_vec2& p) {
    // The margin keeps points on the square's outline, give or take rounding, from counting as
    // inside.
    return p[0] > 8 + 1e-6 && p[0] < 12 - 1e-6 && p[1] > 8 + 1e-6 && p[1] < 12 - 1e-6;
}

TEST(VoronoiSquareInRectangle, MedialSkeletonOfTheRing) {
    const SquareScene scene;
    // On the diagonal the point (d, d) is d away from the walls and sqrt(2) * (8 - d) away from
    // the square's corner (8, 8). Setting both equal gives d = 4.686, and the check works out as
    // 1.414 * 3.314 = 4.686.
    const t_real d = 8 * std::sqrt(2.) / (1 + std::sqrt(2.));  // corner diagonal meets the parabolas
    struct Expected {
        t_vec2 pos;
        std::size_t degree;
    };
    // By row: the rectangle's corners, where a diagonal ends; the branch points, where a diagonal
    // meets two curves; and the points where a curve around a square corner turns into the
    // straight piece along a side, such as (8, 4), midway between y = 0 and y = 8.
    const std::vector<Expected> skeleton{
        {v2(0, 0), 1},   {v2(20, 0), 1},     {v2(20, 20), 1},         {v2(0, 20), 1},
        {v2(d, d), 3},   {v2(20 - d, d), 3}, {v2(20 - d, 20 - d), 3}, {v2(d, 20 - d), 3},
        {v2(8, 4), 2},   {v2(12, 4), 2},     {v2(16, 8), 2},          {v2(16, 12), 2},
        {v2(12, 16), 2}, {v2(8, 16), 2},     {v2(4, 12), 2},          {v2(4, 8), 2},
    };

    struct Mode {
        std::string name;
        bool use_func, with_groups;
    };
    // a region function needs no line groups: an image of one contour has none
    const std::vector<Mode> modes{
        {"polygon test", false, true},
        {"region function", true, true},
        {"region function without line groups", true, false},
    };
    for (const Backend& backend : backends)
        for (const Mode& mode : modes) {
            const std::string name = backend.name + ", " + mode.name;
            // The group filter is requested for Boost only, since the CGAL backend has none. The
            // region test alone has to clear the square there.
            const auto regions = scene.regions(backend.name == "boost", true, mode.use_func, mode.with_groups);
            const t_voro_results r = backend.calc(scene.lines, eps, edge_eps, &regions);

            // Equal counts, together with finding each expected position below, rule out extra
            // vertices. The loop alone would only show that none is lacking.
            ASSERT_EQ(r.vertices.size(), skeleton.size()) << name;
            ASSERT_EQ(r.graph.GetNumVertices(), skeleton.size()) << name;
            const auto nbs = neighbour_sets(r);
            for (const Expected& e : skeleton) {
                const auto idx = find_vertex(r, e.pos, 1e-4);
                ASSERT_TRUE(idx) << name << ": no vertex at " << e.pos[0] << ", " << e.pos[1];
                EXPECT_EQ(nbs[*idx].size(), e.degree) << name << ": at " << e.pos[0] << ", " << e.pos[1];
            }
            std::size_t num = 0;
            components(r, num);
            // The diagonals hang off a closed ring, so everything has to be reachable from
            // everything else.
            EXPECT_EQ(num, 1u) << name;

            // the straight piece below the square, found by its end vertices in either order
            const auto a = find_vertex(r, v2(12, 4), 1e-4), b = find_vertex(r, v2(8, 4), 1e-4);
            ASSERT_TRUE(r.linear_edge_map.count({a, b})) << name;
            // Looked up with the key reversed against the count above: at() would throw if the map
            // told the two orders apart. The stored line may run either way, hence the minimum
            // over both x values.
            const t_voro_line& line = r.linear_edge_map.at({b, a});
            EXPECT_NEAR(std::min(line.first[0], line.second[0]), 8, 1e-4) << name;
            EXPECT_NEAR(line.first[1], 4, 1e-4) << name;
            // The piece runs from x = 8 to x = 12 at constant height, so its weight is its length,
            // 4.
            EXPECT_NEAR(*r.graph.GetWeight(*a, *b), 4, 1e-4) << name;

            // a corner piece is curved, and longer than its chord
            const auto c = find_vertex(r, v2(d, d), 1e-4);
            // This curve belongs to the wall y = 0 and the corner (8, 8) and runs from (4.686,
            // 4.686) to (8, 4). Its chord measures about 3.384, which the weight has to exceed.
            ASSERT_TRUE(r.parabolic_edge_map.count({*b, *c})) << name;
            EXPECT_GT(*r.graph.GetWeight(*c, *b), dist(r.vertices[*b], r.vertices[*c])) << name;

            // nothing inside the square: no vertex, no straight piece, no sample of a curve
            for (const t_vec2& v : r.vertices)
                EXPECT_FALSE(strictly_in_square(v)) << name;
            for (const auto& [l, i1, i2] : r.linear_edges)
                EXPECT_FALSE(strictly_in_square(l.first) || strictly_in_square(l.second)) << name;
            for (const auto& [pts, i1, i2] : r.parabolic_edges)
                for (const t_vec2& p : pts)
                    EXPECT_FALSE(strictly_in_square(p)) << name;
        }
}

TEST(VoronoiSquareInRectangle, GroupFilterAloneDropsTheSquaresOwnBisectors) {
    // Without the region test only the group filter acts on the Boost backend: the bisectors
    // between the square's sides (its diagonals up to the centre) go; without either they stay.
    const SquareScene scene;
    struct Case {
        std::string name;
        bool group_filter;
        bool centre_present;
    };
    // The region test is off in both cases, so the centre (10, 10), where the square's diagonals
    // cross, shows directly whether the filter acted.
    const std::vector<Case> cases{{"group filter", true, false}, {"no filter", false, true}};
    for (const Case& c : cases) {
        const auto regions = scene.regions(c.group_filter, false, false);
        const t_voro_results r = geo::calc_voro(scene.lines, eps, edge_eps, &regions);
        EXPECT_EQ(find_vertex(r, v2(10, 10), 1e-4).has_value(), c.centre_present) << c.name;
        std::size_t inside = 0;
        // A diagonal runs from a corner of the square to its centre. The corner end lies on the
        // outline and does not count, so it is the centre end that makes the edge count as inside.
        for (const auto& [l, i1, i2] : r.linear_edges)
            inside += strictly_in_square(l.first) || strictly_in_square(l.second);
        EXPECT_EQ(inside > 0, c.centre_present) << c.name;
        // the ring's skeleton is there either way
        EXPECT_TRUE(find_vertex(r, v2(8, 4), 1e-4)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The region record on its own: an enclosing square [0, 20]^2 (lines 0..3) around an obstacle
// square [8, 12]^2 (lines 4..7).

TEST(VoronoiLinesRegions, IsVertexInRegion) {
    t_lines lines;
    add_polygon(lines, rect(0, 0, 20, 20));
    add_polygon(lines, rect(8, 8, 12, 12));
    // Each vertex stands for one situation and the cases refer to it by index. Only these four
    // points are looked at, so they need not be vertices of a real diagram.
    const std::vector<t_vec2> vertices{v2(2, 2), v2(3, 17), v2(10, 10), v2(30, 30)};
    const std::size_t A = 0, A2 = 1, B = 2, C = 3;  // free, free, in the obstacle, outside all
    const std::vector<geo::t_line_group> groups{{0, 4}, {4, 8}}, obstacle_only{{4, 8}};
    const std::vector<geo::t_line_group> no_groups;
    // One outside point per group. With obstacle_only just the first is needed, and both are the
    // same point.
    const std::vector<t_vec2> outside{v2(-50, -40), v2(-50, -40)};
    // A true flag turns a contour inside out, so that its inside is free and its outside blocked.
    // short_flags has one flag for two groups; its case passes only if the obstacle without a flag
    // is taken as an ordinary one.
    const std::vector<bool> plain{false, false}, enclosing{true, false}, short_flags{true};
    // Splits the vertices by x alone: A (2) and A2 (3) are outside the region, B (10) is inside.
    // It ignores the contours, so function cases cannot pass by means of the polygon test.
    const geo::t_vertex_test right_half = [](const t_vec2& v) { return v[0] > 5; };
    using t_opt = std::optional<std::size_t>;
    // Stands for the end of a ray that lies at infinity. Such an end is ignored by ordinary
    // obstacles but lies outside an enclosure, so the same ray from A is kept in one case and
    // dropped in the other.
    const t_opt none;

    struct Case {
        std::string name;
        bool enabled;
        const std::vector<geo::t_line_group>* groups;
        const std::vector<bool>* inverted;
        const geo::t_vertex_test* func;
        t_opt i1, i2;
        bool dropped;
    };
    // One blocked end is enough to drop a bisector. With plain flags the enclosing square blocks
    // its whole inside, so even A and A2 are dropped; marking it as inverted frees them.
    const std::vector<Case> cases{
        {"disabled", false, &groups, &plain, nullptr, A, B, false},
        {"function: one end inside", true, &groups, &plain, &right_half, A, B, true},
        {"function: second end inside, first absent", true, &groups, &plain, &right_half, none, B, true},
        {"function: the only end outside", true, &groups, &plain, &right_half, A, none, false},
        {"function: no ends", true, &groups, &plain, &right_half, none, none, false},
        {"function: needs no line groups", true, &no_groups, nullptr, &right_half, B, A, true},
        {"polygons: both ends free", true, &obstacle_only, &plain, nullptr, A, A2, false},
        {"polygons: an end in an obstacle", true, &obstacle_only, &plain, nullptr, A, B, true},
        {"polygons: the other end in an obstacle", true, &obstacle_only, &plain, nullptr, B, none, true},
        {"polygons: a ray from a free vertex", true, &obstacle_only, &plain, nullptr, A, none, false},
        {"polygons: no line groups", true, &no_groups, &plain, nullptr, A, B, false},
        {"polygons: the enclosure taken as an obstacle", true, &groups, &plain, nullptr, A, A2, true},
        {"enclosure: both ends inside it", true, &groups, &enclosing, nullptr, A, A2, false},
        {"enclosure: a ray leaves it", true, &groups, &enclosing, nullptr, A, none, true},
        {"enclosure: an end outside it", true, &groups, &enclosing, nullptr, A, C, true},
        {"enclosure: an end in the obstacle", true, &groups, &enclosing, nullptr, A, B, true},
        {"enclosure: fewer flags than regions", true, &groups, &short_flags, nullptr, A, A2, false},
    };
    for (const Case& c : cases) {
        geo::VoronoiLinesRegions regions;
        regions.remove_vertices_in_regions = c.enabled;
        regions.line_groups = c.groups;
        regions.points_outside_regions = &outside;
        regions.inverted_regions = c.inverted;
        regions.region_func = c.func;
        EXPECT_EQ(regions.IsVertexInRegion(lines, vertices, c.i1, c.i2, eps), c.dropped) << c.name;
        // The order of a bisector's ends carries no meaning, so each case has to give the same
        // answer when swapped.
        EXPECT_EQ(regions.IsVertexInRegion(lines, vertices, c.i2, c.i1, eps), c.dropped) << c.name << ", swapped";
    }

    geo::VoronoiLinesRegions regions;
    // Without a validate function every vertex passes.
    EXPECT_TRUE(regions.ValidateVertex(v2(0, 0)));
    regions.validate_func = &right_half;
    // right_half uses a strict comparison, so x = 5 itself fails and 5.5 passes.
    EXPECT_FALSE(regions.ValidateVertex(v2(5, 0)));
    EXPECT_TRUE(regions.ValidateVertex(v2(5.5, 0)));
}

// ---------------------------------------------------------------------------------------------
// Two parallel walls two apart: one straight bisector midway, continued by two rays.

TEST(VoronoiParallelWalls, OneBisectorMidway) {
    // The walls run in opposite directions, but the result is expected to depend on their position
    // only: vertices midway at (0, 1) and (10, 1).
    const t_lines lines{{v2(0, 0), v2(10, 0)}, {v2(10, 2), v2(0, 2)}};
    const t_real ray_length = 100;  // ten times the longest segment
    for (const Backend& backend : backends) {
        const t_voro_results r = backend.calc(lines, eps, edge_eps, nullptr);
        ASSERT_EQ(r.vertices.size(), 2u) << backend.name;
        const auto left = find_vertex(r, v2(0, 1), 1e-4), right = find_vertex(r, v2(10, 1), 1e-4);
        ASSERT_TRUE(left && right) << backend.name;
        EXPECT_NEAR(*r.graph.GetWeight(*left, *right), 10, 1e-4) << backend.name;
        EXPECT_NEAR(*r.graph.GetWeight(*right, *left), 10, 1e-4) << backend.name;

        std::size_t finite = 0;
        std::map<std::size_t, std::size_t> rays;  // origin -> times listed
        // Both indices are set for a piece between two vertices; a ray has just one. The origin
        // taken below relies on at least one being there.
        for (const auto& [l, i1, i2] : r.linear_edges) {
            if (i1 && i2) {
                ++finite;
                EXPECT_NEAR(l.first[1], 1, 1e-4) << backend.name;
                EXPECT_NEAR(l.second[1], 1, 1e-4) << backend.name;
                EXPECT_NEAR(std::abs(l.second[0] - l.first[0]), 10, 1e-4) << backend.name;
                continue;
            }
            const std::size_t origin = i1 ? *i1 : *i2;
            ++rays[origin];
            // a ray runs away from the walls along the bisector, cut to the ray length
            const t_real outward = origin == *left ? -1 : 1;
            // The far end is expected in second whichever index is set. It lies at x = 0 - 100 =
            // -100 for the left ray and 10 + 100 = 110 for the right one.
            EXPECT_NEAR(l.second[0], r.vertices[origin][0] + outward * ray_length, 1e-3) << backend.name;
            EXPECT_NEAR(l.second[1], 1, 1e-4) << backend.name;
        }
        EXPECT_EQ(finite, 1u) << backend.name;
        ASSERT_EQ(rays.size(), 2u) << backend.name;
        // Boost reports a ray once from each half-edge; the map keeps it once
        const std::size_t times = backend.name == "boost" ? 2 : 1;
        EXPECT_EQ(rays[*left], times) << backend.name;
        EXPECT_EQ(rays[*right], times) << backend.name;
        // The absent end is tried in first and in second place, since the map must accept a ray's
        // key in both orders.
        EXPECT_EQ(r.linear_edge_map.count({std::nullopt, *left}), 1u) << backend.name;
        EXPECT_EQ(r.linear_edge_map.count({*right, std::nullopt}), 1u) << backend.name;
        // From (9, 0) the right vertex is sqrt(2) away and the left one about 9.06, so asking for
        // one vertex gives the right one.
        EXPECT_EQ(r.GetClosestVoronoiVertices(v2(9, 0), 1, true), std::vector<std::size_t>{*right}) << backend.name;
    }
}

TEST(VoronoiParallelWalls, WallDistanceDropsABisectorOnlyWithBothEndsTooClose) {
    const t_lines lines{{v2(0, 0), v2(10, 0)}, {v2(10, 2), v2(0, 2)}};
    struct Case {
        std::string name;
        geo::t_vertex_test valid;
        bool kept;
    };
    // The functions do not measure distances. They pick ends by x, with the left vertex at 0 and
    // the right one at 10, so v[0] > 5 rejects just the left end.
    const std::vector<Case> cases{
        {"both ends far enough", [](const t_vec2&) { return true; }, true},
        {"left end too close", [](const t_vec2& v) { return v[0] > 5; }, true},
        {"right end too close", [](const t_vec2& v) { return v[0] < 5; }, true},
        {"both ends too close", [](const t_vec2&) { return false; }, false},
    };
    for (const Backend& backend : backends)
        for (const Case& c : cases) {
            geo::VoronoiLinesRegions regions;
            regions.validate_func = &c.valid;
            const t_voro_results r = backend.calc(lines, eps, edge_eps, &regions);
            const auto left = find_vertex(r, v2(0, 1), 1e-4), right = find_vertex(r, v2(10, 1), 1e-4);
            // Both vertices must survive even when the bisector between them is dropped, because
            // their rays still start there.
            ASSERT_TRUE(left && right) << backend.name << ", " << c.name;
            EXPECT_EQ(r.graph.GetWeight(*left, *right).has_value(), c.kept) << backend.name << ", " << c.name;
            std::size_t finite = 0, rays = 0;
            for (const auto& [l, i1, i2] : r.linear_edges)
                (i1 && i2 ? finite : rays) += 1;
            EXPECT_EQ(finite, c.kept ? 1u : 0u) << backend.name << ", " << c.name;
            EXPECT_GT(rays, 0u) << backend.name << ", " << c.name;  // a ray has one end only
        }
}

// ---------------------------------------------------------------------------------------------
// A point-like obstacle (a segment of length 0.01) at height 4 above a wall: parabolas.

t_lines point_and_wall() { return {{v2(0, 0), v2(10, 0)}, {v2(4.995, 4), v2(5.005, 4)}}; }

// Height of the parabola of points equidistant from focus f and the line y = 0.
t_real parabola_y(const t_vec2& f, t_real x) { return ((x - f[0]) * (x - f[0]) + f[1] * f[1]) / (2 * f[1]); }

// Largest distance between the parabola over [a, b] and the chord from a to b.
t_real chord_deviation(const t_vec2& f, const t_vec2& a, const t_vec2& b) {
    // Measures at 63 inner points and not at the exact maximum, so the result can fall slightly
    // short of the true deviation.
    const t_vec2 d = b - a;
    const t_real len = std::hypot(d[0], d[1]);
    t_real dev = 0;
    for (int k = 1; k < 64; ++k) {
        const t_real x = a[0] + d[0] * k / 64.;
        const t_vec2 p = v2(x, parabola_y(f, x));
        // The cross product divided by the chord length is the distance from the chord's line. For
        // focus (5, 4) and the chord from (1, 4) to (9, 4), k = 32 gives the point (5, 2) and |8 *
        // (2 - 4)| / 8 = 2. A chord of zero length gives NaN, which std::max discards here because
        // dev is the first argument.
        dev = std::max(dev, std::abs(d[0] * (p[1] - a[1]) - d[1] * (p[0] - a[0])) / len);
    }
    return dev;
}

TEST(VoronoiPointNextToWall, ParabolaSampledWithinTheEdgeEpsilon) {
    const t_lines lines = point_and_wall();
    for (t_real max_dev : {0.1, 0.01, 0.001}) {
        const t_voro_results r = geo::calc_voro(lines, eps, max_dev, nullptr);
        std::size_t curves = 0, samples = 0;
        // Between x = 4.995 and x = 5.005 the bisector is a flat piece at height 2, so the curves
        // lie on either side of it. The right one begins at 5.005, which is why the smaller end x
        // tells them apart.
        for (const auto& [pts, i1, i2] : r.parabolic_edges) {
            // one curve on either side of the obstacle, each around the end on its side
            const t_vec2 f = std::min(pts.front()[0], pts.back()[0]) < 4.995 ? v2(4.995, 4) : v2(5.005, 4);
            ++curves;
            samples += pts.size();
            // The ends have to be the vertices themselves, bit for bit, so that neighbouring edges
            // join without gaps. The parabola formula is then checked on the inner samples only.
            EXPECT_EQ(pts.front(), r.vertices[i1]);
            EXPECT_EQ(pts.back(), r.vertices[i2]);
            for (std::size_t k = 1; k + 1 < pts.size(); ++k)
                EXPECT_NEAR(pts[k][1], parabola_y(f, pts[k][0]), 1e-9) << max_dev;
            for (std::size_t k = 0; k + 1 < pts.size(); ++k)
                EXPECT_LE(chord_deviation(f, pts[k], pts[k + 1]), max_dev * (1 + 1e-6) + 1e-6) << max_dev;
            // The weight is the length of the sampled polyline, not of the exact curve, so a path
            // cost agrees with the points that are drawn.
            EXPECT_NEAR(*r.graph.GetWeight(i1, i2), geo::path_length(pts), 1e-12);
        }
        EXPECT_EQ(curves, 2u) << max_dev;
        // Two points per curve would be bare chords. More than that in total shows that sampling
        // took place.
        EXPECT_GT(samples, 2 * curves) << max_dev;
    }
}

TEST(VoronoiPointNextToWall, CgalSamplesLieOnTheParabola) {
    const t_lines lines = point_and_wall();
    // CGAL is held to lying on the parabola, ends included, with a looser tolerance than Boost's
    // inner samples. How far its chords deviate is not checked here.
    const t_voro_results r = geo::calc_voro_cgal(lines, eps, edge_eps, nullptr);
    std::size_t curves = 0;
    for (const auto& [pts, i1, i2] : r.parabolic_edges) {
        ++curves;
        const t_vec2 f = std::min(pts.front()[0], pts.back()[0]) < 4.995 ? v2(4.995, 4) : v2(5.005, 4);
        for (const t_vec2& p : pts)
            EXPECT_NEAR(p[1], parabola_y(f, p[0]), 1e-6);
        EXPECT_NEAR(*r.graph.GetWeight(i1, i2), geo::path_length(pts), 1e-12);
    }
    EXPECT_EQ(curves, 2u);
}

TEST(VoronoiPointNextToWall, NoUsableEdgeEpsilonStillEnds) {
    // a zero, negative or NaN deviation would refine a curve without end
    const t_lines lines = point_and_wall();
    for (const Backend& backend : backends)
        for (t_real max_dev : {1e-6, 0., -1., std::numeric_limits<t_real>::quiet_NaN()}) {
            const t_voro_results r = backend.calc(lines, eps, max_dev, nullptr);
            // Without this the loop below could pass by having nothing to look at.
            ASSERT_FALSE(r.parabolic_edges.empty()) << backend.name << ", " << max_dev;
            // On these curves y'' is 1/4, so a step h deviates by about h * h / 32. A deviation of
            // 1e-6 then needs steps of roughly 0.0057, under a thousand for an arc five wide, far
            // below this bound.
            for (const auto& [pts, i1, i2] : r.parabolic_edges)
                EXPECT_LT(pts.size(), 200'000u) << backend.name << ", " << max_dev;
        }
}

TEST(DiscretiseParabola, EndsAndBrokenCurves) {
    struct Case {
        std::string name;
        // pt is the focus, a to b the segment, e0 and e1 the ends of the arc. complete says
        // whether the polyline is expected to reach e1.
        t_vec2 pt, a, b, e0, e1;
        bool complete;
    };
    const t_vec2 f = v2(5, 4);
    // For f the curve is y = ((x - 5)^2 + 16) / 8: the arcs start at (0, 5.125) and (9, 4) and end
    // at the lowest point, (5, 2), half way between focus and line.
    const std::vector<Case> cases{
        {"ordinary arc", f, v2(0, 0), v2(10, 0), v2(0, parabola_y(f, 0)), v2(5, 2), true},
        {"arc over a reversed segment", f, v2(10, 0), v2(0, 0), v2(9, parabola_y(f, 9)), v2(5, 2), true},
        {"arc of zero length", f, v2(0, 0), v2(10, 0), v2(5, 2), v2(5, 2), true},
        // the point on the segment's line: the parabola has no finite height
        {"point on the line", v2(5, 0), v2(0, 0), v2(10, 0), v2(1, 1), v2(4, 1), false},
        {"segment of zero length", f, v2(3, 0), v2(3, 0), v2(1, 1), v2(4, 1), false},
    };
    for (const Case& c : cases) {
        const auto pts = geo::discretise_parabola(c.pt, c.a, c.b, c.e0, c.e1, 0.01);
        ASSERT_FALSE(pts.empty()) << c.name;
        EXPECT_EQ(pts.front(), c.e0) << c.name;
        if (c.complete) {
            EXPECT_EQ(pts.back(), c.e1) << c.name;
        } else {
            // A curve that cannot be computed yields its start point alone, so callers can still
            // use front() and path_length() gives 0.
            EXPECT_EQ(pts.size(), 1u) << c.name;
            EXPECT_EQ(geo::path_length(pts), 0.) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------------------------

TEST(VoronoiBackends, EmptyAndSmallInputs) {
    for (const Backend& backend : backends) {
        // No segments at all is valid input and has to give an empty result rather than an error.
        const t_voro_results empty = backend.calc({}, eps, edge_eps, nullptr);
        EXPECT_TRUE(empty.vertices.empty() && empty.linear_edges.empty() && empty.parabolic_edges.empty())
            << backend.name;
        EXPECT_EQ(empty.graph.GetNumVertices(), 0u) << backend.name;
        EXPECT_TRUE(empty.index_tree.empty()) << backend.name;

        // two segments sharing an end point: that point is one vertex
        const t_lines corner{{v2(0, 0), v2(1, 0)}, {v2(1, 0), v2(1, 1)}};
        const t_voro_results r = backend.calc(corner, eps, edge_eps, nullptr);
        // Counted rather than searched for, since two nearly equal vertices at the shared point
        // would also satisfy a search.
        const auto at_corner = std::count_if(r.vertices.begin(), r.vertices.end(),
                                             [](const t_vec2& v) { return dist(v, v2(1, 0)) < 1e-3; });
        EXPECT_EQ(at_corner, 1) << backend.name;
        // The search tree must hold each vertex once, or nearest-vertex queries would miss some or
        // return them twice.
        EXPECT_EQ(r.index_tree.size(), r.vertices.size()) << backend.name;
    }
}

// Which bisectors make the roadmap: straight ones with both end vertices (vertex 0 included),
// every curved one; no ray, whichever end is at infinity.
TEST(RoadmapPolylines, StraightBetweenVerticesAndCurvedButNoRays) {
    // Filled by hand with edges only. The vertex list stays empty, so the polylines have to come
    // from the points stored in the edges.
    t_voro_results r;
    struct Row {
        std::optional<std::size_t> idx1, idx2;
        bool in_roadmap;
    };
    // Index 0 appears both in kept pieces and in rays, so code that mistook the value 0 for an
    // absent index would fail on the first two rows.
    const std::vector<Row> rows{
        {0, 1, true},
        {1, 0, true},
        {2, 3, true},
        {0, std::nullopt, false},
        {std::nullopt, 0, false},
        {4, std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    std::vector<std::vector<t_vec2>> expected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row has its own x, so a polyline in the wrong place or taken from the wrong edge
        // shows up in the comparison.
        const t_voro_line line{v2(t_real(i), 0), v2(t_real(i), 1)};
        r.linear_edges.emplace_back(line, rows[i].idx1, rows[i].idx2);
        if (rows[i].in_roadmap)
            expected.push_back({line.first, line.second});
    }
    const std::vector<std::vector<t_vec2>> curves{{v2(0, 5), v2(1, 6), v2(2, 6.5), v2(3, 6)}, {v2(7, 7), v2(8, 8)}};
    r.parabolic_edges.emplace_back(curves[0], 0, 1);
    r.parabolic_edges.emplace_back(curves[1], 3, 0);
    // Fixes the output order too: straight pieces in edge order first, then the curves in theirs.
    // That makes 3 + 2 = 5 polylines.
    expected.insert(expected.end(), curves.begin(), curves.end());

    const auto polylines = geo::roadmap_polylines(r);
    ASSERT_EQ(polylines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(polylines[i].size(), expected[i].size()) << i;
        for (std::size_t j = 0; j < expected[i].size(); ++j)
            EXPECT_EQ(dist(polylines[i][j], expected[i][j]), 0) << i << " " << j;
    }
}

// On a computed diagram the roadmap stays near the obstacles: the rays, which run ten times the
// longest segment out, are left out, while every bisector between two vertices is kept. Two
// parallel walls: rays leave between their ends on either side.
TEST(RoadmapPolylines, ComputedDiagramsLeaveTheirRaysOut) {
    const t_lines walls{{v2(0, 0), v2(10, 0)}, {v2(0, 4), v2(10, 4)}};
    for (const Backend& backend : backends) {
        const t_voro_results r = backend.calc(walls, eps, edge_eps, nullptr);
        // Counts list entries and not distinct rays, so the size check below holds even when a
        // backend lists a ray twice.
        const auto rays = std::count_if(r.linear_edges.begin(), r.linear_edges.end(),
                                        [](const auto& edge) { return !std::get<1>(edge) || !std::get<2>(edge); });
        ASSERT_GT(rays, 0) << backend.name;
        const auto polylines = geo::roadmap_polylines(r);
        EXPECT_EQ(polylines.size(), r.linear_edges.size() - std::size_t(rays) + r.parabolic_edges.size())
            << backend.name;
        // The longest wall is 10, so the rays end about 100 out, near x = -100 and x = 110. A
        // single one let through would break these bounds.
        for (const auto& polyline : polylines)
            for (const t_vec2& p : polyline)
                EXPECT_TRUE(p[0] > -25 && p[0] < 45 && p[1] > -25 && p[1] < 45) << backend.name;
    }
}

TEST(VoronoiBackends, BoostCoordinateLimit) {
    struct Case {
        t_real x;
        bool accepted;
    };
    // The accepted range ends between 46340.9 and 46341 on both sides of zero. NaN needs its own
    // case because each ordering comparison with it is false, so a plain "too large" test would
    // let it pass.
    const std::vector<Case> cases{
        {46340.9, true},
        {46341., false},
        {-46340.9, true},
        {-46341., false},
        {std::numeric_limits<t_real>::quiet_NaN(), false},
    };
    for (const Case& c : cases) {
        const t_lines lines{{v2(0, 0), v2(c.x, 0)}, {v2(0, 1), v2(c.x, 1)}};
        if (c.accepted) {
            EXPECT_FALSE(geo::calc_voro(lines, eps, edge_eps, nullptr).vertices.empty()) << c.x;
        } else {
            // Coordinates beyond the limit must be reported by an exception, not turned into a
            // wrong diagram.
            EXPECT_THROW(geo::calc_voro(lines, eps, edge_eps, nullptr), std::out_of_range) << c.x;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Random rectilinear scenes: a frame [0, 100]^2 with boxes in a 4 x 4 grid of cells, some of
// them rings with a free hole. Free regions: 0 is the space around the boxes, k > 0 the hole
// of the k-th ring.

struct Box {
    // Outer contour with x0 < x1 and y0 < y1. The hole, if there is one, stores its bounds in the
    // same order.
    t_real x0, y0, x1, y1;
    std::optional<std::array<t_real, 4>> hole;
};

// in_obstacle captures this, so a scene must stay where it was constructed: a copied or moved
// scene would carry a function that still reads the old object's boxes.
struct RandomScene {
    t_lines lines;
    std::vector<geo::t_line_group> groups;
    std::vector<bool> inverted;
    std::vector<Box> boxes;
    geo::t_vertex_test in_obstacle;

    explicit RandomScene(unsigned seed) {
        // A fixed seed makes failures repeatable. The draws depend on their order, so adding or
        // moving one changes all the boxes that follow it.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<t_real> unit(0, 1);
        add_polygon(lines, rect(0, 0, 100, 100));
        for (int cx = 0; cx < 4; ++cx)
            for (int cy = 0; cy < 4; ++cy) {
                if (unit(rng) < 0.25)
                    continue;
                Box b;
                // Each side keeps 2 to 8 from its cell border. Boxes therefore measure 9 to 21,
                // stay at least 4 apart and at least 2 from the frame, and do not overlap. For cx
                // = 1, x0 lies between 27 and 33 and x1 between 42 and 48.
                b.x0 = cx * 25 + 2 + 6 * unit(rng);
                b.y0 = cy * 25 + 2 + 6 * unit(rng);
                b.x1 = (cx + 1) * 25 - 2 - 6 * unit(rng);
                b.y1 = (cy + 1) * 25 - 2 - 6 * unit(rng);
                if (unit(rng) < 0.35) {
                    // The ring is 1 to 3 thick. Even the smallest box, 9 wide, keeps a hole of 9 -
                    // 2 * 3 = 3, so a hole cannot collapse or turn inside out.
                    const t_real w = 1 + 2 * unit(rng);
                    b.hole = std::array<t_real, 4>{b.x0 + w, b.y0 + w, b.x1 - w, b.y1 - w};
                }
                const std::size_t begin = lines.size();
                add_polygon(lines, rect(b.x0, b.y0, b.x1, b.y1));
                // groups and inverted are parallel lists and have to grow together. The frame has
                // no entry in either; points beyond it are rejected by in_obstacle.
                groups.emplace_back(begin, lines.size());
                inverted.push_back(false);
                if (b.hole) {
                    const auto& h = *b.hole;
                    const std::size_t hole_begin = lines.size();
                    add_polygon(lines, rect(h[0], h[1], h[2], h[3]));
                    // The hole is a contour of its own, marked as inverted because its inside is
                    // the free side.
                    groups.emplace_back(hole_begin, lines.size());
                    inverted.push_back(true);
                }
                boxes.push_back(b);
            }
        in_obstacle = [this](const t_vec2& v) {
            if (v[0] < 0 || v[1] < 0 || v[0] > 100 || v[1] > 100)
                return true;
            // Boxes do not overlap, so the first one containing the point settles the answer:
            // blocked in the ring itself, free in its hole.
            for (const Box& b : boxes)
                if (v[0] > b.x0 && v[0] < b.x1 && v[1] > b.y0 && v[1] < b.y1)
                    return !in_hole(b, v);
            return false;
        };
    }

    static bool in_hole(const Box& b, const t_vec2& v) {
        if (!b.hole)
            return false;
        const auto& h = *b.hole;
        // Points on the hole's outline belong to the hole, so skeleton vertices in its corners
        // count as free and get the ring's number.
        return v[0] >= h[0] && v[0] <= h[2] && v[1] >= h[1] && v[1] <= h[3];
    }

    std::size_t free_region(const t_vec2& v) const {
        // Only boxes with a hole are counted, in the order they were made. With a plain box
        // followed by two rings, the hole of the third box is region 2. A point in no hole gives
        // 0, even one inside an obstacle.
        std::size_t ring = 0;
        for (const Box& b : boxes)
            if (b.hole) {
                ++ring;
                if (in_hole(b, v))
                    return ring;
            }
        return 0;
    }
};

// The set of free regions spanned by each connected component, sorted.
std::vector<std::set<std::size_t>> spanned_regions(const t_voro_results& r, const RandomScene& scene) {
    // A component spanning two regions would mean that the skeleton crosses a wall; two equal sets
    // would mean that a region's skeleton is broken into pieces.
    std::size_t num = 0;
    const auto comp = components(r, num);
    std::vector<std::set<std::size_t>> spans(num);
    for (std::size_t v = 0; v < comp.size(); ++v)
        spans[comp[v]].insert(scene.free_region(r.vertices[v]));
    // Backends number their vertices and components differently. Sorting removes that order but
    // keeps repeated sets, so the number of components is compared as well.
    std::sort(spans.begin(), spans.end());
    return spans;
}

TEST(VoronoiRandomScenes, OraclesAndBackendsAgree) {
    // Small enough to keep a skeleton in every hole: the narrowest one is about 3 wide, so its
    // middle is 1.5 from the walls. Gaps between a box and the frame can be as narrow as 2, where
    // the rule does drop bisectors.
    constexpr t_real min_wall_dist = 1.5;
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        const RandomScene scene(seed);
        const geo::t_vertex_test far_from_walls = [&scene](const t_vec2& v) {
            return dist_to_lines(v, scene.lines) >= min_wall_dist;
        };
        geo::VoronoiLinesRegions regions;
        regions.filter_group_bisectors = false;  // the CGAL backend has no group filter
        regions.remove_vertices_in_regions = true;
        regions.line_groups = &scene.groups;
        regions.inverted_regions = &scene.inverted;
        // This function decides what is blocked, so no outside points are set for the polygon
        // test.
        regions.region_func = &scene.in_obstacle;
        regions.validate_func = &far_from_walls;

        // One entry per backend, in the order of the backends table.
        std::vector<std::vector<std::set<std::size_t>>> spans;
        for (const Backend& backend : backends) {
            const std::string name = backend.name + ", seed " + std::to_string(seed);
            const t_voro_results r = backend.calc(scene.lines, eps, edge_eps, &regions);
            // Keeps the loops below from passing on an almost empty diagram.
            ASSERT_GT(r.vertices.size(), 10u) << name;
            ASSERT_EQ(r.graph.GetNumVertices(), r.vertices.size()) << name;
            ASSERT_EQ(r.index_tree.size(), r.vertices.size()) << name;

            for (std::size_t v = 0; v < r.vertices.size(); ++v) {
                const t_vec2& p = r.vertices[v];
                // A Voronoi vertex is as far from its second nearest segment as from its nearest.
                // In a corner both distances are 0, which also satisfies this.
                const auto [d1, d2] = two_nearest(p, scene.lines);
                EXPECT_NEAR(d1, d2, 1e-3) << name << ": vertex " << p[0] << ", " << p[1];
                EXPECT_FALSE(scene.in_obstacle(p)) << name << ": vertex " << p[0] << ", " << p[1];
                // A vertex whose bisectors have all been dropped must not stay behind without
                // neighbours.
                EXPECT_FALSE(r.graph.GetNeighbours(v).empty()) << name;
                // One end far enough from the walls is enough to keep a bisector, so a failure
                // needs both ends to be too close.
                for (std::size_t w : r.graph.GetNeighbours(v))
                    EXPECT_TRUE(far_from_walls(p) || far_from_walls(r.vertices[w]))
                        << name << ": bisector " << p[0] << ", " << p[1] << " to " << r.vertices[w][0] << ", "
                        << r.vertices[w][1];
            }
            for (const auto& [l, i1, i2] : r.linear_edges) {
                if (i1) {
                    EXPECT_LE(dist(l.first, r.vertices[*i1]), 2 * eps) << name;
                }
                // The second point is compared only when both indices are set, because the far end
                // of a ray is not a vertex.
                if (i1 && i2) {
                    EXPECT_LE(dist(l.second, r.vertices[*i2]), 2 * eps) << name;
                }
            }
            for (const auto& [pts, i1, i2] : r.parabolic_edges) {
                EXPECT_LE(dist(pts.front(), r.vertices[i1]), 2 * eps) << name;
                EXPECT_LE(dist(pts.back(), r.vertices[i2]), 2 * eps) << name;
                for (const t_vec2& p : pts) {
                    // Samples between the ends have to be equidistant too, which would expose a
                    // curve drawn around the wrong focus or segment.
                    const auto [d1, d2] = two_nearest(p, scene.lines);
                    EXPECT_NEAR(d1, d2, 1e-3) << name << ": curve sample " << p[0] << ", " << p[1];
                }
            }
            spans.push_back(spanned_regions(r, scene));
        }
        // Vertex counts and positions may differ between the backends; what has to agree is which
        // free regions are connected.
        EXPECT_EQ(spans[0], spans[1]) << "seed " << seed;
        std::size_t rings = 0;
        for (const Box& b : scene.boxes)
            rings += b.hole.has_value();
        // every free region has its skeleton: the space around the boxes and each hole
        std::set<std::size_t> all;
        for (const auto& s : spans[0])
            all.insert(s.begin(), s.end());
        // free_region returns values from 0 to rings, so rings + 1 distinct values mean that not
        // one region is left without a skeleton.
        EXPECT_EQ(all.size(), rings + 1) << "seed " << seed;
    }
}

}  // namespace
