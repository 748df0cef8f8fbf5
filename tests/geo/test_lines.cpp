// Planar line helpers: segment intersection, projection and distance of a point, ray-casting
// containment and polyline length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "geo/lines.h"

namespace {

using t_line = std::pair<t_vec2, t_vec2>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// The near misses in the intersection table are set around this value: an overshoot of 1e-7 lies
// within it, one of 1e-5 does not.
constexpr t_real eps = 1e-6;

// Where no intersection is expected, the point is only a filler and is not compared.
TEST(IntersectLines, Table) {
    struct Case {
        std::string name;
        t_vec2 p0, p1, q0, q1;
        bool only_segments, eps_range;
        bool found;
        t_vec2 at;
    };
    // Without the eps range a segment includes its start but not its end, so touching at both
    // starts is found and touching at either end is not. In the cases past the end, q lies on x +
    // y = 2 + 2e-7 and meets y = x at 1 + 1e-7, which only the eps range lets through; with 2e-5
    // the overshoot is 1e-5 and too large even for it.
    const std::vector<Case> cases{
        {"crossing", v2(0, 0), v2(2, 2), v2(0, 2), v2(2, 0), true, false, true, v2(1, 1)},
        {"parallel", v2(0, 0), v2(1, 0), v2(0, 1), v2(1, 1), false, false, false, v2(0, 0)},
        {"collinear and overlapping", v2(0, 0), v2(2, 0), v2(1, 0), v2(3, 0), true, false, false, v2(0, 0)},
        {"touching at the start of both", v2(0, 0), v2(1, 0), v2(0, 0), v2(0, 1), true, false, true, v2(0, 0)},
        {"touching at the end of the first", v2(0, 0), v2(1, 0), v2(1, 0), v2(1, 1), true, false, false, v2(0, 0)},
        {"touching at the end of the second", v2(1, -1), v2(1, 1), v2(0, 0), v2(1, 0), true, false, false, v2(0, 0)},
        {"touching at an end, with the eps range", v2(0, 0), v2(1, 0), v2(1, 0), v2(1, 1), true, true, true, v2(1, 0)},
        {"just short of the end", v2(0, 0), v2(1, 0), v2(1 - 1e-9, -1), v2(1 - 1e-9, 1), true, false, true,
         v2(1 - 1e-9, 0)},
        // q crosses the line y = x just past p's end, within p's bounding box
        {"past the end, without the eps range", v2(0, 0), v2(1, 1), v2(0.5, 1.5 + 2e-7), v2(1.5 + 2e-7, 0.5), true,
         false, false, v2(0, 0)},
        {"past the end within the eps range", v2(0, 0), v2(1, 1), v2(0.5, 1.5 + 2e-7), v2(1.5 + 2e-7, 0.5), true, true,
         true, v2(1 + 1e-7, 1 + 1e-7)},
        {"past the end beyond the eps range", v2(0, 0), v2(1, 1), v2(0.5, 1.5 + 2e-5), v2(1.5 + 2e-5, 0.5), true, true,
         false, v2(0, 0)},
        {"lines meet beyond the segments", v2(0, 0), v2(1, 0), v2(3, -1), v2(3, 1), false, false, true, v2(3, 0)},
        {"segments do not meet", v2(0, 0), v2(1, 0), v2(3, -1), v2(3, 1), true, false, false, v2(0, 0)},
        {"boxes overlap, segments do not", v2(0, 0), v2(2, 2), v2(2, 0), v2(1.5, 0.4), true, false, false, v2(0, 0)},
    };
    for (const Case& c : cases) {
        const auto [found, at] = geo::intersect_lines(c.p0, c.p1, c.q0, c.q1, c.only_segments, eps, c.eps_range, true);
        EXPECT_EQ(found, c.found) << c.name;
        // The coordinates mean something only when both sides report an intersection; a
        // disagreement has already been reported above.
        if (found && c.found) {
            EXPECT_NEAR(at[0], c.at[0], 1e-12) << c.name;
            EXPECT_NEAR(at[1], c.at[1], 1e-12) << c.name;
        }
    }
}

TEST(ProjectLine, FootDistanceAndParameter) {
    struct Case {
        std::string name;
        t_vec2 pt, pos, dir;
        bool normalised;
        t_vec2 foot;
        t_real dist, t;
    };
    // The parameter is a signed length along the direction, not a fraction of it: for (1, 1) over
    // the direction (2, 0) it is 1, not 0.5, and it turns negative behind the start. With (2, 0)
    // taken as normalised, the dot product 2 scales the direction to the foot (4, 0), which is the
    // root of 10 away from (1, 1).
    const std::vector<Case> cases{
        {"above the middle", v2(1, 1), v2(0, 0), v2(2, 0), false, v2(1, 0), 1, 1},
        {"behind the start", v2(-3, -4), v2(0, 0), v2(0, 5), false, v2(0, -4), 3, -4},
        {"a slanted line", v2(0, 2), v2(0, 0), v2(1, 1), false, v2(1, 1), std::sqrt(2.), std::sqrt(2.)},
        // a direction said to be normalised is used as given
        {"direction taken as normalised", v2(1, 1), v2(0, 0), v2(2, 0), true, v2(4, 0), std::sqrt(10.), 2},
    };
    for (const Case& c : cases) {
        const auto [foot, dist, t] = numx::project_line(c.pt, c.pos, c.dir, c.normalised);
        EXPECT_NEAR(foot[0], c.foot[0], 1e-12) << c.name;
        EXPECT_NEAR(foot[1], c.foot[1], 1e-12) << c.name;
        EXPECT_NEAR(dist, c.dist, 1e-12) << c.name;
        EXPECT_NEAR(t, c.t, 1e-12) << c.name;
    }
}

// The two distances agree as long as the foot of the perpendicular lies on the segment, its ends
// included. Beyond them the segment distance is measured to the nearer end: from (3, 1) to (2, 0)
// it is the root of 2, while the line is still 1 away.
TEST(DistPtLine, SegmentAndInfiniteLine) {
    struct Case {
        std::string name;
        t_vec2 pt, a, b;
        t_real segment_dist, line_dist;
    };
    const std::vector<Case> cases{
        {"above the middle", v2(1, 1), v2(0, 0), v2(2, 0), 1, 1},
        {"above the end", v2(2, 1), v2(0, 0), v2(2, 0), 1, 1},
        {"above the start", v2(0, 1), v2(0, 0), v2(2, 0), 1, 1},
        {"beyond the end", v2(3, 1), v2(0, 0), v2(2, 0), std::sqrt(2.), 1},
        {"beyond the start", v2(-1, 1), v2(0, 0), v2(2, 0), std::sqrt(2.), 1},
        {"beyond the end, reversed segment", v2(3, 1), v2(2, 0), v2(0, 0), std::sqrt(2.), 1},
        {"past the end", v2(2.5, 1), v2(0, 0), v2(2, 0), std::hypot(0.5, 1.), 1},
        {"steep segment, read along y", v2(1, 3), v2(0, 0), v2(0.5, 2), std::hypot(0.5, 1.),
         std::abs(2 * 1 - 0.5 * 3) / std::hypot(0.5, 2.)},
        {"on the line beyond the start", v2(-2, 0), v2(0, 0), v2(2, 0), 2, 0},
    };
    for (const Case& c : cases) {
        // The last argument chooses between the segment, with false, and the infinite line through
        // both points, with true.
        EXPECT_NEAR(numx::dist_pt_line(c.pt, c.a, c.b, false), c.segment_dist, 1e-12) << c.name;
        EXPECT_NEAR(numx::dist_pt_line(c.pt, c.a, c.b, true), c.line_dist, 1e-12) << c.name;
    }
}

// The modulo closes the outline by joining the last point to the first, so each point starts
// exactly one line. An empty list gives no lines.
std::vector<t_line> polygon(const std::vector<t_vec2>& pts) {
    std::vector<t_line> lines;
    for (std::size_t i = 0; i < pts.size(); ++i)
        lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
    return lines;
}

TEST(PtInsidePoly, Table) {
    // two squares: [0, 4]^2 as lines 0..3 and [10, 12]^2 as lines 4..7
    std::vector<t_line> lines = polygon({v2(0, 0), v2(4, 0), v2(4, 4), v2(0, 4)});
    // Both outlines share one list, so the index range alone decides which square a query sees.
    for (const t_line& l : polygon({v2(10, 10), v2(12, 10), v2(12, 12), v2(10, 12)}))
        lines.push_back(l);
    const t_vec2 far_corner = v2(6, 6);
    const t_vec2 far_side = v2(20, 2.5);

    struct Case {
        std::string name;
        t_vec2 pt;
        std::size_t begin, end;
        const t_vec2* outside;
        bool inside;
    };
    const std::vector<Case> cases{
        {"inside the first square", v2(2, 1), 0, 4, nullptr, true},
        {"inside the second square, not the first", v2(11, 11), 0, 4, nullptr, false},
        {"inside the second square", v2(11, 11), 4, 8, nullptr, true},
        {"between the squares", v2(7, 7), 0, 8, nullptr, false},
        {"outside the extent of all lines", v2(13, 2), 0, 8, nullptr, false},
        {"ray to a given outside point", v2(1, 2.5), 0, 4, &far_side, true},
        // the ray runs exactly through the corner (4, 4) that two edges share
        {"ray through a shared vertex counts once", v2(2, 2), 0, 4, &far_corner, true},
        {"begin not below end means the rest of the list", v2(11, 11), 4, 4, nullptr, true},
        {"begin past the list", v2(2, 1), 8, 2, nullptr, false},
        {"end past the list stops at its end", v2(11, 11), 4, 20, nullptr, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(geo::pt_inside_poly(lines, c.pt, c.begin, c.end, c.outside, eps), c.inside) << c.name;

    // Without any line there is nothing to cross, so no point is inside.
    EXPECT_FALSE(geo::pt_inside_poly(std::vector<t_line>{}, v2(0, 0), 0, 0, nullptr, eps));
}

TEST(PtInsidePoly, DefaultRayEndsBeyondTheSegmentStarts) {
    // the default far point is (4 * 4, 2 * 4): from (1, 1) the ray leaves through the right
    // or the top edge, once
    const std::vector<t_line> lines = polygon({v2(0, 0), v2(4, 0), v2(4, 4), v2(0, 4)});
    const auto bounds = geo::lines_bounds<t_vec2>(lines);
    EXPECT_EQ(bounds.far_x, 16.);
    EXPECT_EQ(bounds.far_y, 8.);
    // From (1, 1) to (16, 8) the ray reaches x = 4 at y = 2.4 and leaves through the right edge. A
    // far point of (16, 16) would instead send it along the diagonal into the corner (4, 4).
    EXPECT_TRUE(geo::pt_inside_poly(lines, v2(1, 1), 0, 4, nullptr, eps));
    EXPECT_TRUE(geo::pt_inside_poly(lines, v2(3.9, 0.1), 0, 4, nullptr, eps));

    // starts below zero give a far point at the origin
    const auto neg = geo::lines_bounds<t_vec2>(polygon({v2(-5, -5), v2(-1, -5), v2(-1, -1)}));
    // The largest start coordinate is -1 on both axes, so a multiple of it would be negative. The
    // origin still lies outside this triangle, all of whose points are below zero.
    EXPECT_EQ(neg.far_x, 0.);
    EXPECT_EQ(neg.far_y, 0.);
}

// A path needs two points to have a length, so one point or none gives exactly 0. The third path
// adds 5 and 4, and in the last one the repeated point adds nothing.
TEST(PathLength, Polylines) {
    EXPECT_EQ(geo::path_length(std::vector<t_vec2>{v2(1, 2)}), 0.);
    EXPECT_EQ(geo::path_length(std::vector<t_vec2>{}), 0.);
    EXPECT_DOUBLE_EQ(geo::path_length(std::vector<t_vec2>{v2(0, 0), v2(3, 4), v2(3, 0)}), 9.);
    EXPECT_DOUBLE_EQ(geo::path_length(std::vector<t_vec2>{v2(0, 0), v2(0, 0), v2(-1, 0)}), 1.);
}

}  // namespace
