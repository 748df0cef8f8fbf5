// Planar overlap tests on small hand-made shapes, and the polygon tests against a
// separating-axis reference on random convex polygons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "geo/overlap.h"

namespace {

using t_poly = std::vector<t_vec2>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// The winding holds only for x0 < x1 and y0 < y1; swapping one pair of bounds makes the rectangle
// clockwise, and the hull test then rejects its interior.
t_poly rect(t_real x0, t_real y0, t_real x1, t_real y1) {
    return {v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};  // counter-clockwise
}

// Takes its argument by value, so the caller's polygon keeps its order and only the returned copy
// has the opposite winding.
t_poly reversed(t_poly p) {
    std::reverse(p.begin(), p.end());
    return p;
}

constexpr t_real eps = 1e-6;

TEST(PtInsideHull, CounterClockwiseHullOnly) {
    const t_poly sq = rect(0, 0, 1, 1);
    // Its edges run from 0.5 to -0.5 and back, with two of zero length. Every point on y = 0 has a
    // zero cross product with all of them, so side signs alone cannot tell (0.2, 0) from (20, 0).
    const t_poly plate{v2(0.5, 0), v2(-0.5, 0), v2(-0.5, 0), v2(0.5, 0)};  // a box of zero depth
    struct Case {
        std::string name;
        t_poly hull;
        t_vec2 pt;
        bool inside;
    };
    // The point at -1e-12 pins down that the boundary is inclusive but has no tolerance beyond it.
    const std::vector<Case> cases{
        {"interior", sq, v2(0.5, 0.5), true},
        {"on an edge", sq, v2(1.0, 0.3), true},
        {"on a vertex", sq, v2(0.0, 0.0), true},
        {"outside", sq, v2(1.5, 0.5), false},
        {"just outside an edge", sq, v2(0.5, -1e-12), false},
        {"clockwise hull rejects its interior", reversed(sq), v2(0.5, 0.5), false},
        {"empty hull accepts anything", {}, v2(100, -7), true},
        {"hull without area, point on it", plate, v2(0.2, 0), true},
        {"hull without area, point on its line beyond its end", plate, v2(20, 0), false},
        {"hull without area, point on its line before its start", plate, v2(-0.6, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(geo::pt_inside_hull(c.hull, c.pt), c.inside) << c.name;
}

TEST(PolyInsidePoly, AllVerticesMustBeInside) {
    const t_poly big = rect(0, 0, 4, 4);
    EXPECT_TRUE(geo::poly_inside_poly(big, rect(1, 1, 2, 2)));
    EXPECT_TRUE(geo::poly_inside_poly(big, rect(0, 0, 4, 4)));  // boundary counts as inside
    // Only the vertex (3, 3) lies strictly within the big square; a partial overlap is not
    // containment.
    EXPECT_FALSE(geo::poly_inside_poly(big, rect(3, 3, 5, 5)));
    EXPECT_FALSE(geo::poly_inside_poly(rect(1, 1, 2, 2), big));
    // An empty polygon is never a container nor contained. This needs its own rule: "all vertices
    // inside" is vacuously true for an empty inner polygon, and an empty hull accepts any point.
    EXPECT_FALSE(geo::poly_inside_poly(big, t_poly{}));
    EXPECT_FALSE(geo::poly_inside_poly(t_poly{}, big));
}

// Both polygon tests on the same shapes; the sweep-based one can differ only where noted.
TEST(CollidePolyPoly, HandMadeShapes) {
    struct Case {
        std::string name;
        t_poly a, b;
        bool simplified, sweep;
    };
    const t_poly tri{v2(0, 0), v2(2, 0), v2(1, 2)};
    // Same vertex order as a counter-clockwise box whose depth has shrunk to zero: right, left,
    // left, right, all at height y.
    auto plate = [](t_real x0, t_real x1, t_real y) { return t_poly{v2(x1, y), v2(x0, y), v2(x0, y), v2(x1, y)}; };
    // The cross overlaps in the square from (1, 1) to (2, 2) although neither shape has a vertex
    // in the other, so only edge crossings reveal it. The nested squares are the opposite: no
    // edges cross and only containment reveals them, which is why turning both clockwise yields
    // false. In the band case the steep edge gains 4e-5 in x over a height of 2, hence 2e-7 at a
    // height of 0.01, which is below eps.
    const std::vector<Case> cases{
        {"overlapping squares", rect(0, 0, 2, 2), rect(1, 1, 3, 3), true, true},
        {"disjoint squares", rect(0, 0, 1, 1), rect(2, 0, 3, 1), false, false},
        {"cross without vertex inside", rect(0, 1, 3, 2), rect(1, 0, 2, 3), true, true},
        {"small inside large", rect(0, 0, 4, 4), rect(1, 1, 2, 2), true, true},
        {"large around small", rect(1, 1, 2, 2), rect(0, 0, 4, 4), true, true},
        {"small inside large, both clockwise", reversed(rect(0, 0, 4, 4)), reversed(rect(1, 1, 2, 2)), false, false},
        {"triangle crossing a rotated square", tri, t_poly{v2(1, -0.5), v2(2.5, 1), v2(1, 2.5), v2(-0.5, 1)}, true,
         true},
        // The band's edges cross the slab's steep left edge 2e-7 and 4e-7 beside its start in x.
        {"band across a steep edge just beside its start", t_poly{v2(0, -1), v2(1, -1), v2(1 + 4e-5, 1), v2(4e-5, 1)},
         t_poly{v2(-1, -0.99), v2(0.5, -0.99), v2(0.6, -0.98), v2(-0.9, -0.98)}, true, true},
        {"plates without area on one line, apart", plate(0, 1, 0), plate(10, 11, 0), false, false},
        {"plate without area inside a square", rect(0, 0, 4, 4), plate(1, 2, 1), true, true},
        {"empty first", {}, rect(0, 0, 1, 1), false, false},
        {"empty second", rect(0, 0, 1, 1), {}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(geo::collide_poly_poly_simplified(c.a, c.b), c.simplified) << c.name;
        EXPECT_EQ(geo::collide_poly_poly(c.a, c.b, eps), c.sweep) << c.name;
    }
}

// Squares sharing a whole edge: no edge pair has differing sides on both tests.
TEST(CollidePolyPoly, SharedEdgeIsNoOverlapForTheSimplifiedTest) {
    // The squares have the vertices (1, 0) and (1, 1) in common, and the hull test counts these as
    // inside. Treating any single inside vertex as an overlap would therefore fail here.
    EXPECT_FALSE(geo::collide_poly_poly_simplified(rect(0, 0, 1, 1), rect(1, 0, 2, 1)));
    EXPECT_FALSE(geo::collide_poly_poly_simplified(rect(1, 0, 2, 1), rect(0, 0, 1, 1)));
}

TEST(BoundingBoxes, TouchingBoxesOverlap) {
    using t_box = std::pair<t_vec2, t_vec2>;
    // A box is the pair of its lower and upper corners, in that order.
    const t_box a{v2(0, 0), v2(1, 1)};
    EXPECT_TRUE(geo::bounding_boxes_overlap(a, t_box{v2(1, 1), v2(2, 2)}));
    // This box passes right through the first one in y, so neither of its two given corners lies
    // inside; the intervals must be compared per axis.
    EXPECT_TRUE(geo::bounding_boxes_overlap(a, t_box{v2(0.5, -1), v2(0.6, 3)}));
    // A gap on one axis is enough to separate: here 0.01 in x with the same y range, in the next
    // check 0.01 in y with the same x range.
    EXPECT_FALSE(geo::bounding_boxes_overlap(a, t_box{v2(1.01, 0), v2(2, 1)}));
    EXPECT_FALSE(geo::bounding_boxes_overlap(a, t_box{v2(0, -2), v2(1, -0.01)}));
}

TEST(IntersectCirclePolylines, InscribedCircleTouchesEveryEdgeOnce) {
    // The final true limits the hits to the edges themselves. The expected points ascend in x,
    // which is not the order of the edges (bottom, right, top, left), and a tangent point is
    // reported once rather than as a double root.
    const auto pts = geo::intersect_circle_polylines(v2(0, 0), 1.0, rect(-1, -1, 1, 1), true);
    // Must be fatal, since the checks below index up to the fourth point.
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_NEAR(pts[0][0], -1, 1e-12);
    EXPECT_NEAR(pts[1][0], 0, 1e-12);
    EXPECT_NEAR(pts[2][0], 0, 1e-12);
    // Both middle points have x near 0, so rounding may decide which comes first; only their
    // distance, from (0, -1) to (0, 1), is checked.
    EXPECT_NEAR(std::abs(pts[1][1] - pts[2][1]), 2, 1e-12);
    EXPECT_NEAR(pts[3][0], 1, 1e-12);

    // Lines rather than edges: the edge lines of a small square meet a big circle far away.
    EXPECT_TRUE(geo::intersect_circle_polylines(v2(0, 0), 10.0, rect(-1, -1, 1, 1), true).empty());
    // Each of the four edge lines is at distance 1 from the centre and meets the circle twice, at
    // about 9.95 along the line. That is far beyond the edge ends at 1, so the edges alone give no
    // point.
    EXPECT_EQ(geo::intersect_circle_polylines(v2(0, 0), 10.0, rect(-1, -1, 1, 1), false).size(), 8u);
}

TEST(CollideCirclePoly, BoundaryCrossingsOnly) {
    struct Case {
        std::string name;
        t_vec2 centre;
        t_real radius;
        t_poly poly;
        bool collide;
    };
    // In the first case the circle reaches up to y = 0.1 and cuts the bottom edge at about x =
    // 0.28 and 0.72. Containment either way round is no collision, as the boundaries do not meet.
    const std::vector<Case> cases{
        {"boundary crosses one edge", v2(0.5, -0.2), 0.3, rect(0, 0, 1, 1), true},
        {"edge touches the circle", v2(0.5, -1), 1.0, rect(0, 0, 1, 1), true},
        {"vertex inside, others outside", v2(0, 0), 0.5, rect(0, 0, 2, 2), true},
        {"far away", v2(5, 5), 1.0, rect(0, 0, 1, 1), false},
        {"triangle wholly inside", v2(0, 0), 5.0, t_poly{v2(-1, -1), v2(1, -1), v2(0, 1)}, false},
        {"circle wholly inside a square", v2(0, 0), 0.5, rect(-2, -2, 2, 2), false},
        {"empty polygon", v2(0, 0), 1.0, t_poly{}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(geo::collide_circle_poly(c.centre, c.radius, c.poly), c.collide) << c.name;
}

// ---------------------------------------------------------------------------------------
// random cross-check against a separating-axis reference
// ---------------------------------------------------------------------------------------

// Random convex polygon, counter-clockwise: points on a circle at sorted random angles.
t_poly random_convex(std::mt19937& rng) {
    std::uniform_real_distribution<t_real> pos(-3, 3), rad(0.2, 2), ang(0, 2 * std::numbers::pi);
    std::uniform_int_distribution<int> cnt(3, 8);
    const t_vec2 c = v2(pos(rng), pos(rng));
    const t_real r = rad(rng);
    std::vector<t_real> angles(cnt(rng));
    for (t_real& a : angles)
        a = ang(rng);
    // Angle order makes the polygon convex and counter-clockwise. Unsorted points could give a
    // self-crossing outline, for which neither the hull test nor the separating-axis reference
    // holds.
    std::sort(angles.begin(), angles.end());
    t_poly poly;
    for (t_real a : angles)
        poly.push_back(v2(c[0] + r * std::cos(a), c[1] + r * std::sin(a)));
    return poly;
}

t_poly scaled(const t_poly& p, t_real f) {
    t_poly r;
    for (const t_vec2& v : p)
        r.push_back(v2(f * v[0], f * v[1]));
    return r;
}

t_poly quarter_turn(const t_poly& p) {
    t_poly r;
    // Mapping (x, y) to (-y, x) is a rotation, so the winding survives; merely swapping the
    // coordinates would mirror the polygon and make it clockwise.
    for (const t_vec2& v : p)
        r.push_back(v2(-v[1], v[0]));
    return r;
}

// Largest gap between the projections of the two polygons over all edge normals of both:
// positive = separated, negative = overlapping, near zero = touching.
t_real separation(const t_poly& a, const t_poly& b) {
    // The lowest finite value, so that the first axis replaces it even when its gap is negative.
    t_real best = -std::numeric_limits<t_real>::max();
    // Both polygons must supply axes: two disjoint convex polygons may be separated only along a
    // normal of one of them.
    for (const t_poly* p : {&a, &b}) {
        for (std::size_t i = 0; i < p->size(); ++i) {
            const t_vec2& p0 = (*p)[i];
            const t_vec2& p1 = (*p)[(i + 1) % p->size()];
            t_real nx = p1[1] - p0[1], ny = p0[0] - p1[0];
            const t_real len = std::hypot(nx, ny);
            // Two equal vertices give an edge without direction; dividing by its length would turn
            // the axis into NaN.
            if (len == 0)
                continue;
            // With unit normals the gap is a true length, so callers can compare it with a fixed
            // threshold such as 1e-7.
            nx /= len;
            ny /= len;
            auto range = [nx, ny](const t_poly& q) {
                t_real lo = std::numeric_limits<t_real>::max(), hi = -lo;
                for (const t_vec2& v : q) {
                    lo = std::min(lo, v[0] * nx + v[1] * ny);
                    hi = std::max(hi, v[0] * nx + v[1] * ny);
                }
                return std::make_pair(lo, hi);
            };
            const auto [alo, ahi] = range(a);
            const auto [blo, bhi] = range(b);
            // One difference is positive if b lies beyond a, the other if a lies beyond b, so the
            // normal's sign does not matter. Ranges [0, 2] and [1, 3] give max(-1, -3) = -1, an
            // overlap; [0, 1] and [2, 3] give max(1, -3) = 1. A single positive axis makes the
            // final result positive.
            best = std::max(best, std::max(blo - ahi, alo - bhi));
        }
    }
    return best;
}

TEST(CollidePolyPoly, RandomConvexPolygonsAgreeWithSeparatingAxes) {
    std::mt19937 rng(20261222);
    int overlaps = 0, separated = 0, touching = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        const t_poly a = random_convex(rng), b = random_convex(rng);
        const t_real gap = separation(a, b);
        // Rounding may decide a near-touching pair either way, so such pairs are skipped, but
        // counted to show that the skip stays rare.
        if (std::abs(gap) < 1e-7) {
            ++touching;
            continue;
        }
        const bool expected = gap < 0;
        (expected ? overlaps : separated) += 1;
        // Fatal assertions end the run at the first mismatch; the fixed seed lets the printed
        // iteration be reproduced.
        ASSERT_EQ(geo::collide_poly_poly_simplified(a, b), expected) << "iteration " << iter << ", gap " << gap;
        ASSERT_EQ(geo::collide_poly_poly(a, b, eps), expected) << "iteration " << iter << ", gap " << gap;

        // a quarter turn (exact in floating point) changes nothing
        const t_poly ra = quarter_turn(a), rb = quarter_turn(b);
        ASSERT_EQ(geo::collide_poly_poly_simplified(ra, rb), expected) << "turned, iteration " << iter;
        ASSERT_EQ(geo::collide_poly_poly(ra, rb, eps), expected) << "turned, iteration " << iter;

        // nor does a hundredth of the size: the sweep's parallel test is relative
        ASSERT_EQ(geo::collide_poly_poly(scaled(a, 0.01), scaled(b, 0.01), eps), expected)
            << "scaled, iteration " << iter;
    }
    // Both outcomes must be well represented for the comparison to mean something.
    EXPECT_GT(overlaps, 2000);
    EXPECT_GT(separated, 2000);
    EXPECT_LT(touching, 100);
}

// Axis-parallel rectangles have vertical edges, which the sweep handles by rotating.
TEST(CollidePolyPoly, RandomRectanglesAgreeWithSeparatingAxes) {
    std::mt19937 rng(7);
    // Sizes start at 0.1, so each rectangle has area and keeps the counter-clockwise order of
    // rect.
    std::uniform_real_distribution<t_real> pos(-3, 3), size(0.1, 3);
    for (int iter = 0; iter < 5000; ++iter) {
        const t_real x = pos(rng), y = pos(rng), u = pos(rng), w = pos(rng);
        const t_poly a = rect(x, y, x + size(rng), y + size(rng));
        const t_poly b = rect(u, w, u + size(rng), w + size(rng));
        const t_real gap = separation(a, b);
        if (std::abs(gap) < 1e-7)
            continue;
        ASSERT_EQ(geo::collide_poly_poly_simplified(a, b), gap < 0) << "iteration " << iter;
        ASSERT_EQ(geo::collide_poly_poly(a, b, eps), gap < 0) << "iteration " << iter;
    }
}

// Distance from a point to a segment.
t_real dist_pt_seg(const t_vec2& p, const t_vec2& a, const t_vec2& b) {
    const t_real dx = b[0] - a[0], dy = b[1] - a[1];
    const t_real len2 = dx * dx + dy * dy;
    // Position of the perpendicular foot along the segment, 0 at a and 1 at b. A segment of zero
    // length uses 0, which gives the distance to a.
    t_real t = len2 > 0 ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0;
    // A foot beyond an end becomes that end: for p = (5, 4), a = (0, 0), b = (2, 0), t = 10 / 4 =
    // 2.5 is cut to 1 and the distance is hypot(3, 4) = 5.
    t = std::clamp<t_real>(t, 0, 1);
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// The circle test reports a meeting of the circle's boundary with the polygon's boundary:
// that happens exactly when the radius lies between the nearest boundary point and the
// farthest vertex.
TEST(CollideCirclePoly, RandomCirclesAgreeWithBoundaryDistances) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<t_real> pos(-3, 3), rad(0.05, 3);
    int hits = 0, misses = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        const t_poly poly = random_convex(rng);
        const t_vec2 c = v2(pos(rng), pos(rng));
        const t_real r = rad(rng);
        t_real d_min = std::numeric_limits<t_real>::max(), d_max = 0;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            // The modulo includes the closing edge from the last vertex to the first.
            d_min = std::min(d_min, dist_pt_seg(c, poly[i], poly[(i + 1) % poly.size()]));
            // Vertices suffice for the maximum, since the distance from a point along an edge is
            // largest at one of its ends.
            d_max = std::max(d_max, std::hypot(poly[i][0] - c[0], poly[i][1] - c[1]));
        }
        // Near tangency or near a farthest vertex on the circle, rounding could decide the answer,
        // so these draws are left out.
        if (std::abs(d_min - r) < 1e-7 || std::abs(d_max - r) < 1e-7)
            continue;
        // A radius below d_min leaves the polygon's boundary wholly outside the circle, whether
        // the centre is inside the polygon or not; one above d_max encloses the whole polygon.
        // Both count as misses.
        const bool expected = d_min < r && r < d_max;
        (expected ? hits : misses) += 1;
        ASSERT_EQ(geo::collide_circle_poly(c, r, poly), expected) << "iteration " << iter;
    }
    // Guards against a generator that yields almost only one outcome, which a constant answer
    // could nearly satisfy.
    EXPECT_GT(hits, 2000);
    EXPECT_GT(misses, 2000);
}

}  // namespace
