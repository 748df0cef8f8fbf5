// Homogeneous transforms, from-to rotations, angles, averages, boxes, line approach and line against sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "numerics/numx.h"
#include "numerics/transforms.h"
#include "tests/numerics/helpers.h"

using namespace numx_ops;
using numx_test::M;
using numx_test::mat_near;
using numx_test::V;
using numx_test::V2;
using numx_test::vec_near;

namespace {

constexpr t_real pi = std::numbers::pi;
// A box over nothing is reported as low corner +big and high corner -big, so the first real
// coordinate replaces both under min and max.
constexpr t_real big = std::numeric_limits<t_real>::max();

// The appended 1 lets the fourth column of H shift the point. The fourth result component is
// dropped without a division, so H must have 0, 0, 0, 1 as its last row. p needs at least three
// components.
t_vec transform_point(const t_mat& H, const t_vec& p) {
    const t_vec r = H * V({p[0], p[1], p[2], 1});
    return V({r[0], r[1], r[2]});
}

// The zero vector has no direction, so v must have a norm other than zero.
t_vec unit_of(const t_vec& v) { return v / numx::norm(v); }

// The message of the runtime error thrown by f, or "" if none.
template <class F>
std::string error_of(F&& f) {
    // Only std::runtime_error and types derived from it become text. Any other exception leaves
    // this function and fails the calling test.
    try {
        f();
    } catch (const std::runtime_error& err) {
        // The message is copied into the returned string while err is still alive; a returned
        // pointer could dangle.
        return err.what();
    }
    return "";
}

}  // namespace

// ----------------------------------------------------------------------------
// homogeneous matrices
// ----------------------------------------------------------------------------

TEST(Transforms, HomogeneousRotationAndTranslation) {
    const t_mat R = numx::hom_rotation<t_mat, t_vec>(V({0, 0, 1}), pi / 2, true);
    ASSERT_EQ(R.size1(), 4u);
    ASSERT_EQ(R.size2(), 4u);
    // The matrix is listed row by row. In double precision cos(pi / 2) is about 6e-17 instead of
    // 0, which the tolerance of 1e-16 just admits.
    EXPECT_TRUE(mat_near(R, M(4, 4, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), 1e-16));

    const t_mat T = numx::hom_translation<t_mat>(1, -2, 3);
    EXPECT_EQ(T, M(4, 4, {1, 0, 0, 1, 0, 1, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1}));
    EXPECT_EQ((numx::hom_translation<t_mat, t_vec>(V({1, -2, 3}))), T);

    // A * B applies B first: rotate, then translate.
    EXPECT_TRUE(vec_near(transform_point(T * R, V({1, 0, 0})), V({1, -1, 3}), 1e-15));
    // With the factors swapped the shift comes first: (1,0,0) -> (2,-2,3), and the quarter turn
    // (x,y) -> (-y,x) makes it (2,2,3).
    EXPECT_TRUE(vec_near(transform_point(R * T, V({1, 0, 0})), V({2, 2, 3}), 1e-15));
}

TEST(Transforms, FromToRotationSpecialDirections) {
    const t_mat same = numx::hom_rotation<t_mat, t_vec>(V({0, 0, 1}), V({0, 0, 1}), V({1, 0, 0}));
    EXPECT_EQ(same, numx::unit<t_mat>(4, 4));

    // The cross product of opposite directions vanishes and names no axis, so the third argument
    // supplies it: a half turn about x.
    const t_mat flip = numx::hom_rotation<t_mat, t_vec>(V({0, 0, 1}), V({0, 0, -1}), V({1, 0, 0}));
    EXPECT_TRUE(mat_near(flip, numx::hom_rotation<t_mat, t_vec>(V({1, 0, 0}), pi, true), 0));
    // A half turn about x keeps x and negates y and z. The tolerance covers sin(pi), which is
    // about 1.2e-16 in double precision.
    EXPECT_TRUE(mat_near(flip, M(4, 4, {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}), 1e-15));

    // Directions within the tolerance of each other give the identity.
    EXPECT_EQ((numx::hom_rotation<t_mat, t_vec>(V({1, 0, 0}), V({1, 1e-7, 0}))), numx::unit<t_mat>(4, 4));

    // Opposite directions without perp still turn from into to.
    for (const t_vec& from : {V({0, 0, 1}), V({1, 2, -0.5}), V({-3, 0, 0})}) {
        // Each axis perpendicular to from would do for a half turn, so the checks below look at
        // the effect of R and not at the axis it chose.
        const t_mat R = numx::rotation<t_mat, t_vec>(from, -from, std::nullopt, 1e-6, false);
        EXPECT_TRUE(vec_near(R * from, -from, 1e-14));
        EXPECT_TRUE(mat_near(R * numx::trans(R), numx::unit<t_mat>(3, 3), 1e-14));
    }
}

// from/|from| is turned into to/|to| by a proper rotation about from x to.
TEST(Transforms, FromToRotationTurnsOneDirectionIntoTheOther) {
    // The fixed seed makes a failing pair number reproducible with the same standard library.
    std::mt19937 rng(7);
    std::uniform_real_distribution<t_real> coord(-3, 3);
    for (int n = 0; n < 100; ++n) {
        const t_vec from = V({coord(rng), coord(rng), coord(rng)});
        const t_vec to = V({coord(rng), coord(rng), coord(rng)});
        const t_mat R = numx::rotation<t_mat, t_vec>(from, to, std::nullopt, 1e-6, false);
        // A rotation keeps lengths, and from and to differ in length, so only their unit vectors
        // can be compared.
        EXPECT_TRUE(vec_near(R * unit_of(from), unit_of(to), 1e-13)) << "pair " << n;
        EXPECT_TRUE(mat_near(R * numx::trans(R), numx::unit<t_mat>(3, 3), 1e-14)) << "pair " << n;
        // A reflection also passes the orthogonality check above; the determinant of +1 rules it
        // out.
        EXPECT_NEAR(numx::det(R), 1, 1e-14) << "pair " << n;
        // Many rotations take from to to, for example with an additional turn about to. Requiring
        // that the cross product stays fixed singles out the direct one. The axis is not
        // normalised and can be up to 27 long, hence the wider tolerance.
        const t_vec axis = numx::cross(from, to);
        EXPECT_TRUE(vec_near(R * axis, axis, 1e-12)) << "pair " << n;
    }
}

TEST(Transforms, FromToRotationOfHomogeneousAndPlanarVectors) {
    // Four-component vectors go by their first three components.
    const t_mat R4 = numx::rotation<t_mat, t_vec>(V({1, 0, 0, 1}), V({0, 1, 0, 1}), std::nullopt, 1e-6, true);
    const t_mat R3 = numx::rotation<t_mat, t_vec>(V({1, 0, 0}), V({0, 1, 0}), std::nullopt, 1e-6, false);
    // If the fourth components took part, the inner product would be 1 with both norms sqrt(2), an
    // angle of 60 degrees. Equality with the three-component result shows that they do not.
    EXPECT_EQ(R4, R3);
    EXPECT_TRUE(mat_near(R3, M(3, 3, {0, -1, 0, 1, 0, 0, 0, 0, 1}), 1e-16));

    // Plane vectors turn in their plane.
    const t_mat R2 = numx::rotation<t_mat, t_vec2>(V2(2, 0), V2(-1, 1), std::nullopt, 1e-6, false);
    // (2,0) lies along x and (-1,1) points to 135 degrees, so the turn is 3 pi / 4
    // counterclockwise whatever the two lengths are.
    const t_real a = 3 * pi / 4;
    EXPECT_TRUE(mat_near(R2, M(2, 2, {std::cos(a), -std::sin(a), std::sin(a), std::cos(a)}), 1e-15));
}

TEST(Transforms, ArrowMatrixOrderOfOperations) {
    const t_real h = 3;
    const t_vec c = V({1, 2, -4});
    const t_mat A =
        numx::get_arrow_matrix<t_mat, t_vec>(V({0, 1, 0}), 1, V({0, 0, h / 2}), V({1, 0, 0}), 1, c, V({0, 0, 1}));
    // The offset (0,0,h/2) is applied before the rotation, but it lies on the z axis about which x
    // turns into y, so it survives unchanged and c is added last.
    EXPECT_TRUE(vec_near(transform_point(A, V({0, 0, 0})), c + V({0, 0, h / 2}), 1e-15));
    // (1,0,0) -> (1,0,1.5) -> (0,1,1.5), then the shift by c.
    EXPECT_TRUE(vec_near(transform_point(A, V({1, 0, 0})), c + V({0, 1, h / 2}), 1e-15));

    // translate_1, scale_1, rotate, scale_2, translate_2: (0,0,0) -> (1,0,0) -> (2,0,0)
    // -> (0,2,0) -> (0,6,0) -> (0,6,5).
    const t_mat B = numx::get_arrow_matrix<t_mat, t_vec>(V({0, 1, 0}), 2, V({1, 0, 0}), V({1, 0, 0}), 3, V({0, 0, 5}),
                                                         V({0, 0, 1}));
    // The unequal factors expose a wrong order: scaling by 2 before the first translation would
    // end at (0,3,5).
    EXPECT_TRUE(vec_near(transform_point(B, V({0, 0, 0})), V({0, 6, 5}), 1e-14));
}

// ----------------------------------------------------------------------------
// angles
// ----------------------------------------------------------------------------

TEST(Transforms, AngleBetweenVectors) {
    struct Case {
        t_vec a, b;
        std::optional<t_vec> perp;
        t_real expected;
    };
    // Planar angles are signed, counterclockwise positive. In space the sign needs perp: it is
    // positive when the cross product of a and b points along perp, as (1,0,0) x (0,1,0) = (0,0,1)
    // does.
    const std::vector<Case> cases{
        {V({1, 0}), V({0, 1}), {}, pi / 2},
        {V({0, 1}), V({1, 0}), {}, -pi / 2},
        {V({-1, -0.1}), V({-1, 0.1}), {}, 2 * pi - 2 * std::atan(0.1)},  // not wrapped: about 6.0838
        {V({2, 0}), V({3, 0}), {}, 0},
        {V({1, 0, 0}), V({0, 1, 0}), {}, pi / 2},
        {V({0, 1, 0}), V({1, 0, 0}), {}, pi / 2},  // unsigned without perp
        {V({0, 1, 0}), V({1, 0, 0}), V({0, 0, 1}), -pi / 2},
        {V({1, 0, 0}), V({0, 1, 0}), V({0, 0, 1}), pi / 2},
        {V({1, 0, 0}), V({-1, 0, 0}), {}, pi},
        {V({1, 1, 0}), V({2, 2, 0}), {}, 0},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& c = cases[n];
        EXPECT_NEAR(numx::angle(c.a, c.b, c.perp), c.expected, 1e-15) << "case " << n;
    }
    // The polar angles are about -3.0419 and 3.0419. Their plain difference is 6.0838, although
    // the short turn would be about -0.1993.
    EXPECT_NEAR(numx::angle(V({-1, -0.1}), V({-1, 0.1})), 6.0838, 1e-4);
    EXPECT_NEAR(numx::angle(V2(1, 1), V2(-1, 1)), pi / 2, 1e-15);
}

TEST(Transforms, AngleErrors) {
    EXPECT_EQ(error_of([] { numx::angle(V({1, 0}), V({1, 0, 0})); }), "angle: vector sizes do not match.");
    // Both vectors have four components, so the size comparison passes and the dimension check is
    // what throws. The whole text is compared, so a change of wording has to be made here too.
    EXPECT_EQ(error_of([] {
                  numx::angle(V({1, 0, 0, 0}), V({0, 1, 0, 0}));
              }),
              "angle: only implemented for size == 2 and size == 3.");
    EXPECT_EQ(error_of([] { numx::angle(V({1}), V({2})); }), "angle: only implemented for size == 2 and size == 3.");
}

// ----------------------------------------------------------------------------
// averages and boxes
// ----------------------------------------------------------------------------

TEST(Transforms, Averages) {
    EXPECT_EQ(numx::avg(std::vector<t_vec>{V({1, 2, 3}), V({3, 4, 5})}), V({2, 3, 4}));
    EXPECT_EQ(numx::avg({V2(1, 2), V2(2, 4), V2(6, 0)}), V2(3, 2));
    // With no element there is no dimension to take over and nothing to divide by, so the result
    // is a vector without components.
    EXPECT_TRUE(numx::avg(std::vector<t_vec>{}).empty());
}

TEST(Transforms, PointBoundingBoxes) {
    const std::vector<t_vec2> pts{V2(1, -2), V2(-3, 5), V2(0.5, 0.5)};
    // The bindings are not const because std::tie assigns later results to them.
    auto [lo, hi] = numx::bounding_box(pts);
    EXPECT_EQ(lo, V2(-3, -2));
    EXPECT_EQ(hi, V2(1, 5));

    // Starting values widen the box only when both are given.
    std::tie(lo, hi) = numx::bounding_box(pts, V2(-10, 0), V2(0, 10));
    // Start values act like further candidates in each component: x is min(-10, -3) = -10, y is
    // min(0, -2) = -2.
    EXPECT_EQ(lo, V2(-10, -2));
    EXPECT_EQ(hi, V2(1, 10));
    std::tie(lo, hi) = numx::bounding_box(pts, V2(-10, 0), std::nullopt);
    // The lone lower start value is ignored; if it counted, x would be -10.
    EXPECT_EQ(lo, V2(-3, -2));
    EXPECT_EQ(hi, V2(1, 5));

    // An empty list gives the zero box regardless of the start values.
    std::tie(lo, hi) = numx::bounding_box(std::vector<t_vec2>{}, V2(-10, -10), V2(10, 10));
    EXPECT_EQ(lo, V2(0, 0));
    EXPECT_EQ(hi, V2(0, 0));

    // Any dimension for dynamic vectors, taken from the first point.
    const auto [lo3, hi3] = numx::bounding_box(std::vector<t_vec>{V({1, 2, 3}), V({-1, 5, 0}), V({0, 0, 9})});
    EXPECT_EQ(lo3, V({-1, 0, 0}));
    EXPECT_EQ(hi3, V({1, 5, 9}));
}

TEST(Transforms, PolygonListBoundingBoxSkipsEmptyPolygons) {
    const std::vector<std::vector<t_vec2>> polys{
        {V2(0, 0), V2(1, 0), V2(1, 1)},
        {},
        {V2(5, -1), V2(6, 2)},
        {},
    };
    const auto [lo, hi] = numx::bounding_box(polys);
    EXPECT_EQ(lo, V2(0, -1));
    EXPECT_EQ(hi, V2(6, 2));

    const auto [elo, ehi] = numx::bounding_box(std::vector<std::vector<t_vec2>>{});
    // An empty list of polygons gives the inverted box, unlike an empty list of points, which
    // gives the zero box. Callers can tell it by low being greater than high.
    EXPECT_EQ(elo, V2(big, big));
    EXPECT_EQ(ehi, V2(-big, -big));
}

TEST(Transforms, CircleBoundingBox) {
    const std::vector<std::pair<t_vec2, t_real>> circles{{V2(0, 0), 1}, {V2(3, 1), 0.5}, {V2(-1, 4), 2}};
    // Each circle reaches from centre minus radius to centre plus radius in every component. The
    // third one sets x = -1 - 2 = -3 and y = 4 + 2 = 6, the second x = 3 + 0.5, the first y = 0 -
    // 1.
    const auto [lo, hi] = numx::sphere_bounding_box(circles);
    EXPECT_EQ(lo, V2(-3, -1));
    EXPECT_EQ(hi, V2(3.5, 6));

    const auto [elo, ehi] = numx::sphere_bounding_box(std::vector<std::tuple<t_vec2, t_real>>{});
    EXPECT_EQ(elo, V2(big, big));
    EXPECT_EQ(ehi, V2(-big, -big));
}

// ----------------------------------------------------------------------------
// closest approach of two lines
// ----------------------------------------------------------------------------

TEST(Transforms, LineApproachIn3D) {
    // The result holds the closest point on each line, the success flag, the distance and the two
    // line parameters. Here t = -1 leads from (0,1,1) against (0,1,0) to (0,0,1).
    const auto [p0, p1, ok, dist, s, t] =
        numx::intersect_line_line(V({0, 0, 0}), V({1, 0, 0}), V({0, 1, 1}), V({0, 1, 0}), 1e-9);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(vec_near(p0, V({0, 0, 0}), 1e-15));
    EXPECT_TRUE(vec_near(p1, V({0, 0, 1}), 1e-15));
    EXPECT_NEAR(dist, 1, 1e-15);
    EXPECT_NEAR(s, 0, 1e-15);
    EXPECT_NEAR(t, -1, 1e-15);

    // Skew lines with scaled directions: the connecting segment is perpendicular to both.
    const t_vec pos0 = V({1, -2, 0.5}), dir0 = V({2, 1, -1}), pos1 = V({-1, 3, 2}), dir1 = V({0.5, 0.5, 3});
    const auto [q0, q1, qok, qdist, qs, qt] = numx::intersect_line_line(pos0, dir0, pos1, dir1, 1e-9);
    ASSERT_TRUE(qok);
    // At the shortest distance the connecting segment has no component along either line;
    // otherwise sliding a point along its line would shorten it.
    EXPECT_NEAR(numx::inner(q1 - q0, dir0), 0, 1e-12);
    EXPECT_NEAR(numx::inner(q1 - q0, dir1), 0, 1e-12);
    // The parameters count multiples of the direction as passed in, not lengths, so the directions
    // must not be normalised when a point is rebuilt.
    EXPECT_TRUE(vec_near(q0, pos0 + qs * dir0, 1e-14));
    EXPECT_TRUE(vec_near(q1, pos1 + qt * dir1, 1e-14));
    EXPECT_NEAR(qdist, numx::norm(q1 - q0), 1e-15);
}

// Moving both lines rigidly moves the closest points with them and keeps s, t and the distance.
TEST(Transforms, LineApproachFollowsRigidMotions) {
    const t_vec pos0 = V({1, -2, 0.5}), dir0 = V({2, 1, -1}), pos1 = V({-1, 3, 2}), dir1 = V({0.5, 0.5, 3});
    const auto [p0, p1, ok, dist, s, t] = numx::intersect_line_line(pos0, dir0, pos1, dir1, 1e-9);
    ASSERT_TRUE(ok);

    std::mt19937 rng(11);
    std::uniform_real_distribution<t_real> coord(-5, 5);
    for (int n = 0; n < 20; ++n) {
        // The random axis is not of unit length, so the last argument is false here, while the
        // unit axes above are passed with true.
        const t_mat R = numx::rotation<t_mat, t_vec>(V({coord(rng), coord(rng), coord(rng)}), coord(rng), false);
        const t_vec shift = V({coord(rng), coord(rng), coord(rng)});
        // Positions are rotated and shifted, directions only rotated. The rotation keeps the
        // lengths of the directions, which is why s and t must not change.
        const auto [q0, q1, qok, qdist, qs, qt] =
            numx::intersect_line_line(R * pos0 + shift, R * dir0, R * pos1 + shift, R * dir1, 1e-9);
        ASSERT_TRUE(qok) << "motion " << n;
        EXPECT_TRUE(vec_near(q0, R * p0 + shift, 1e-12)) << "motion " << n;
        EXPECT_TRUE(vec_near(q1, R * p1 + shift, 1e-12)) << "motion " << n;
        EXPECT_NEAR(qdist, dist, 1e-12) << "motion " << n;
        EXPECT_NEAR(qs, s, 1e-12) << "motion " << n;
        EXPECT_NEAR(qt, t, 1e-12) << "motion " << n;
    }
}

TEST(Transforms, LineApproachOfParallelLines) {
    struct Case {
        t_vec dir0, dir1;
        t_real eps;
    };
    // d is |dir0|^2 |dir1|^2 - (dir0 . dir1)^2. For the last case that is (1 + 1e-8) - 1 = 1e-8,
    // below its eps of 1e-6 but above the 1e-9 of the others.
    const std::vector<Case> cases{
        {V({1, 0, 0}), V({2, 0, 0}), 1e-9},
        {V({1, 1, 0}), V({-1, -1, 0}), 1e-9},
        {V({1, 0, 0}), V({1, 1e-4, 0}), 1e-6},  // d = 1e-8, within a coarse eps
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto [p0, p1, ok, dist, s, t] =
            numx::intersect_line_line(V({0, 0, 0}), cases[n].dir0, V({0, 1, 0}), cases[n].dir1, cases[n].eps);
        EXPECT_FALSE(ok) << "case " << n;
        EXPECT_EQ(p0, V({0, 0, 0})) << "case " << n;
        EXPECT_EQ(p1, V({0, 0, 0})) << "case " << n;
        // This zero is a placeholder: the lines of the first case are 1 apart. Points, distance
        // and parameters mean something only when ok is true.
        EXPECT_EQ(dist, 0) << "case " << n;
        EXPECT_EQ(s, 0) << "case " << n;
        EXPECT_EQ(t, 0) << "case " << n;
    }
}

TEST(Transforms, LineApproachInThePlane) {
    const auto [p0, p1, ok, dist, s, t] = numx::intersect_line_line(V2(0, 0), V2(2, 2), V2(0, 4), V2(1, -1), 1e-9);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(vec_near(p0, V2(2, 2), 1e-15));
    EXPECT_TRUE(vec_near(p1, V2(2, 2), 1e-15));
    EXPECT_NEAR(dist, 0, 1e-15);
    // (0,0) + 1 * (2,2) and (0,4) + 2 * (1,-1) both give (2,2).
    EXPECT_NEAR(s, 1, 1e-15);
    EXPECT_NEAR(t, 2, 1e-15);
}

// Integer lines: real parameters, points truncated toward zero.
TEST(Transforms, LineApproachOfIntegerLines) {
    using numx::create;
    const auto [p0, p1, ok, dist, s, t] =
        numx::intersect_line_line(create<t_vec2_int>({0, 0}), create<t_vec2_int>({1, 0}), create<t_vec2_int>({-4, -3}),
                                  create<t_vec2_int>({1, 2}), 1e-9);
    ASSERT_TRUE(ok);
    // The lines meet at (-2.5, 0): truncation gives -2, flooring would give -3.
    EXPECT_EQ(p0, create<t_vec2_int>({-2, 0}));
    EXPECT_EQ(p1, create<t_vec2_int>({-2, 0}));
    EXPECT_EQ(dist, 0);
    // The second line reaches y = 0 where -3 + 2 t = 0, so t = 1.5 and x = -4 + 1.5 = -2.5. The
    // parameters keep the fraction that the points lose.
    EXPECT_DOUBLE_EQ(s, -2.5);
    EXPECT_DOUBLE_EQ(t, 1.5);

    // Nearly parallel edges of a large image meet far outside the integer range: the points
    // saturate at its ends, s and t stay exact.
    constexpr t_int lowest = std::numeric_limits<t_int>::lowest(), highest = std::numeric_limits<t_int>::max();
    struct FarCase {
        t_int y1;
        t_vec2_int expected;
        t_real s, t;
    };
    // From 2000 s = 1999 t and s = y1 + t follows t = -2000 y1. For y1 = 2000 that is t = -4000000
    // and s = -3998000, so x = 2000 s is about -8e9 and saturates, while y = s still fits. Each
    // component is limited on its own.
    for (const auto& c : {FarCase{2000, create<t_vec2_int>({lowest, -3998000}), -3998000, -4000000},
                          FarCase{-2000, create<t_vec2_int>({highest, 3998000}), 3998000, 4000000}}) {
        const auto [f0, f1, fok, fdist, fs, ft] =
            numx::intersect_line_line(create<t_vec2_int>({0, 0}), create<t_vec2_int>({2000, 1}),
                                      create<t_vec2_int>({0, c.y1}), create<t_vec2_int>({1999, 1}), 1e-9);
        ASSERT_TRUE(fok) << "y1 " << c.y1;
        EXPECT_EQ(f0, c.expected) << "y1 " << c.y1;
        EXPECT_EQ(f1, c.expected) << "y1 " << c.y1;
        // Both points saturate to the same value, so no false distance arises between them.
        EXPECT_EQ(fdist, 0) << "y1 " << c.y1;
        EXPECT_NEAR(fs, c.s, 1e-6) << "y1 " << c.y1;
        EXPECT_NEAR(ft, c.t, 1e-6) << "y1 " << c.y1;
    }

    // Parallel integer lines.
    const auto [q0, q1, qok, qdist, qs, qt] =
        numx::intersect_line_line(create<t_vec2_int>({0, 0}), create<t_vec2_int>({2, 1}), create<t_vec2_int>({0, 5}),
                                  create<t_vec2_int>({-4, -2}), 1e-9);
    EXPECT_FALSE(qok);
    EXPECT_EQ(q0, create<t_vec2_int>({0, 0}));
}

TEST(IntersectLineSphere, TangentSecantMissAndSegments) {
    struct Case {
        std::string name;
        t_vec2 pos, dir, centre;
        t_real radius;
        bool normalised, segment_only;
        std::vector<t_vec2> expected;
    };
    // A segment covers pos + t * dir for t from 0 inclusive to 1 exclusive. From (-3,0) along
    // (2,0) the circle is met at t = 1 and does not count; from (1,0) it is met at t = 0 and does.
    // Chained segments that share a vertex on the circle thus report it once.
    const std::vector<Case> cases{
        {"secant, sorted by x", V2(3, 0), V2(-1, 0), V2(0, 0), 1, true, false, {V2(-1, 0), V2(1, 0)}},
        {"tangent gives one point", V2(-5, 1), V2(2, 0), V2(0, 0), 1, false, false, {V2(0, 1)}},
        {"miss", V2(-5, 1.5), V2(1, 0), V2(0, 0), 1, false, false, {}},
        {"segment from the centre", V2(0, 0), V2(2, 0), V2(0, 0), 1, false, true, {V2(1, 0)}},
        {"segment ending on the circle excludes its end", V2(-3, 0), V2(2, 0), V2(0, 0), 1, false, true, {}},
        {"segment starting on the circle includes its start", V2(1, 0), V2(2, 0), V2(0, 0), 1, false, true, {V2(1, 0)}},
        {"segment short of the circle", V2(-3, 0), V2(1, 0), V2(0, 0), 1, false, true, {}},
    };
    for (const Case& c : cases) {
        const auto pts =
            numx::intersect_line_sphere(c.pos, c.dir, c.centre, c.radius, c.normalised, c.segment_only, 1e-9);
        // A wrong count has to end the test, since the loop indexes the expected points by the
        // size of the result.
        ASSERT_EQ(pts.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // Points are compared by index, so their order matters: the secant runs from x = 3 to
            // the left and meets (1,0) first, yet (-1,0) has to come first.
            EXPECT_NEAR(pts[i][0], c.expected[i][0], 1e-12) << c.name;
            EXPECT_NEAR(pts[i][1], c.expected[i][1], 1e-12) << c.name;
        }
    }
}
