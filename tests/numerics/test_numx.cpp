// Vectors, matrices, products, determinant, inverse and rotations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "numerics/numx.h"
#include "tests/numerics/helpers.h"

using namespace numx_ops;
using numx_test::M;
using numx_test::mat_near;
using numx_test::V;
using numx_test::V2;
using numx_test::vec_near;

namespace {

// Checks the vector and matrix layer from construction through products to determinants, inverses
// and rotations. Many small cases have exact results and use EXPECT_EQ, while rounded ones are
// compared within a tolerance. Later tests build on operations that earlier ones pin down:
// inverses are multiplied back to the unit matrix, and cross products in a basis and random
// rotations are checked against identities instead of stored numbers. The threshold eps is
// absolute and marks where determinants and their elements count as zero.
constexpr t_real eps = 2.220446049250313e-16;
constexpr t_real inf = std::numeric_limits<t_real>::infinity();
constexpr t_real pi = std::numbers::pi;

// Fixes the template arguments. The tests pass true only with axes of length 1; false leaves the
// scaling to the function.
t_mat rot(const t_vec& axis, t_real angle, bool is_normalised) {
    return numx::rotation<t_mat, t_vec>(axis, angle, is_normalised);
}

}  // namespace

// ----------------------------------------------------------------------------
// construction
// ----------------------------------------------------------------------------

TEST(NumxCreate, FixedVectorsFillLeadingElementsAndZeroTheRest) {
    struct Case {
        std::vector<t_real> values;
        t_real x, y;
    };
    const std::vector<Case> cases{
        {{5}, 5, 0}, {{}, 0, 0}, {{1, 2}, 1, 2}, {{1, 2, 3}, 1, 2},  // values beyond the fixed size are ignored
    };
    for (const auto& c : cases) {
        t_vec2 v;
        // An initializer_list cannot be made from a vector at run time, so each length needs a
        // call with its own literal list.
        switch (c.values.size()) {
            case 0: v = numx::create<t_vec2>({}); break;
            case 1: v = numx::create<t_vec2>({c.values[0]}); break;
            case 2: v = numx::create<t_vec2>({c.values[0], c.values[1]}); break;
            default: v = numx::create<t_vec2>({c.values[0], c.values[1], c.values[2]}); break;
        }
        EXPECT_EQ(v[0], c.x) << "list of " << c.values.size();
        EXPECT_EQ(v[1], c.y) << "list of " << c.values.size();
    }

    const t_vec2_int vi = numx::create<t_vec2_int>({7});
    EXPECT_EQ(vi[0], 7);
    EXPECT_EQ(vi[1], 0);
}

TEST(NumxCreate, DynamicVectorsTakeTheListLength) {
    EXPECT_TRUE(numx::create<t_vec>({}).empty());
    const t_vec v = numx::create<t_vec>({1, 2, 3});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[2], 3);
    EXPECT_EQ(numx::create<t_vec>(4), t_vec(4));
    EXPECT_EQ(numx::zero<t_vec>(3), V({0, 0, 0}));
    // The same call also works for a plain std::vector.
    EXPECT_EQ(numx::zero<std::vector<t_real>>(2), (std::vector<t_real>{0, 0}));

    const t_real raw[] = {4, 5};
    EXPECT_EQ(t_vec(2, raw), V({4, 5}));
}

TEST(NumxCreate, FixedVectorWidensToDynamic) {
    // The assignment form compiles only while the conversion is implicit; an explicit constructor
    // would break this test.
    const t_vec v = V2(1.5, -2);
    EXPECT_EQ(v, V({1.5, -2}));
}

TEST(NumxCreate, UnitMatricesMayBeRectangular) {
    // Ones stand at (i, i) up to the smaller dimension, so neither shape has more than two.
    EXPECT_EQ(numx::unit<t_mat>(2, 3), M(2, 3, {1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(numx::unit<t_mat>(3, 2), M(3, 2, {1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(numx::unit<t_mat>(3, 3), M(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(NumxCreate, MatrixLayoutIsRowMajor) {
    // Rows and columns differ in number so that a swap would show. Element (i, j) is item i * 3 +
    // j of the list, so (1, 0) is item 3, the value 4.
    const t_mat A = M(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(A(0, 2), 3);
    EXPECT_EQ(A(1, 0), 4);
    EXPECT_EQ(numx::convert(A), (std::vector<t_real>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(numx::col(A, 1), V({2, 5}));
    EXPECT_EQ(numx::trans(A), M(3, 2, {1, 4, 2, 5, 3, 6}));

    // Fixed 2x2 storage behaves the same.
    const t_real raw[] = {1, 2, 3, 4};
    const t_mat22 B(2, 2, raw);
    EXPECT_EQ(B(1, 0), 3);
    // 1 * 4 - 2 * 3 = -2; a column-major reading would give the same determinant, so B(1, 0) above
    // is what checks the layout.
    EXPECT_EQ(numx::det(B), -2);
}

// ----------------------------------------------------------------------------
// operators, products and norms
// ----------------------------------------------------------------------------

TEST(NumxOps, VectorArithmetic) {
    t_vec a = V({1, 2, 3});
    const t_vec b = V({4, 5, 6});
    EXPECT_EQ(a + b, V({5, 7, 9}));
    EXPECT_EQ(b - a, V({3, 3, 3}));
    EXPECT_EQ(-a, V({-1, -2, -3}));
    EXPECT_EQ(2. * a, V({2, 4, 6}));
    EXPECT_EQ(a * 2., V({2, 4, 6}));
    EXPECT_EQ(b / 2., V({2, 2.5, 3}));
    // The compound operators change a in place, so the division below starts from the sum and not
    // from the first values.
    a += b;
    EXPECT_EQ(a, V({5, 7, 9}));
    a /= 2.;
    EXPECT_EQ(a, V({2.5, 3.5, 4.5}));

    t_vec2 p = V2(1, 2);
    p += V2(0.5, 0.5);
    EXPECT_EQ(p - V2(1, 1), V2(0.5, 1.5));
}

TEST(NumxOps, IntegerVectorsUseIntegerArithmetic) {
    const t_vec2_int a = numx::create<t_vec2_int>({7, -7});
    // Integer division drops the fraction towards zero: -7 / 2 gives -3, where rounding down would
    // give -4.
    EXPECT_EQ(a / 2, numx::create<t_vec2_int>({3, -3}));
    EXPECT_EQ(a * 3, numx::create<t_vec2_int>({21, -21}));
    EXPECT_EQ(a + a, numx::create<t_vec2_int>({14, -14}));
}

TEST(NumxOps, MatrixArithmeticAndProducts) {
    const t_mat A = M(2, 2, {1, 2, 3, 4});
    const t_mat B = M(2, 2, {0, 1, 1, 0});
    EXPECT_EQ(A + B, M(2, 2, {1, 3, 4, 4}));
    EXPECT_EQ(A - B, M(2, 2, {1, 1, 2, 4}));
    EXPECT_EQ(-A, M(2, 2, {-1, -2, -3, -4}));
    EXPECT_EQ(2. * A, M(2, 2, {2, 4, 6, 8}));
    // This is the matrix product and not an element-wise one. Multiplying by B from the right
    // swaps A's columns, while from the left it would swap the rows to 3, 4, 1, 2, so the order of
    // the operands is visible.
    EXPECT_EQ(A * B, M(2, 2, {2, 1, 4, 3}));
    EXPECT_EQ(A * V({1, 1}), V({3, 7}));

    // The left operand becomes the product A * B, not B * A.
    t_mat C = A;
    C *= B;
    EXPECT_EQ(C, numx::prod(A, B));
    EXPECT_NE(C, numx::prod(B, A));
}

TEST(NumxOps, ProductSumsOverTheSmallerInnerSize) {
    const t_mat A = M(2, 3, {1, 2, 3, 4, 5, 6});
    const t_mat B = M(2, 2, {1, 2, 3, 4});
    const t_mat C = numx::prod(A, B);
    // A has three columns but B only two rows, so the sum stops after two terms and A's last
    // column is ignored: element (0, 0) is 1 * 1 + 2 * 3 = 7. Mismatched sizes are therefore not
    // reported.
    EXPECT_EQ(C, M(2, 2, {7, 10, 19, 28}));

    // Matrix times vector runs over the matrix's columns.
    EXPECT_EQ(numx::prod_mv(A, V({1, 0, -1})), V({-2, -2}));
}

TEST(NumxOps, InnerNormOuter) {
    EXPECT_EQ(numx::inner(V({1, 2, 3}), V({4, 5, 6})), 32);
    // An empty vector has the norm 0, as a sum without terms.
    EXPECT_EQ(numx::norm(t_vec{}), 0);
    EXPECT_EQ(numx::norm(V({3, 4})), 5);
    EXPECT_EQ(numx::norm(V2(-3, 4)), 5);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((numx::outer<t_mat, t_vec>(V({1, 2}), V({3, 4, 5}))), M(2, 3, {3, 4, 5, 6, 8, 10}));

    // a^T G b under a metric; G restricted to |b| rows and columns.
    const t_mat G = M(3, 3, {2, 1, 0, 1, 3, 0, 0, 0, 100});
    // This is 1 * 10 + 2 * 15 = 40. The 100 in the corner of G would show up if the third row and
    // column took part.
    EXPECT_EQ(numx::inner(G, V({1, 2}), V({3, 4})), 1 * (2 * 3 + 1 * 4) + 2 * (1 * 3 + 3 * 4));
}

TEST(NumxCross, CartesianProduct) {
    EXPECT_EQ(numx::cross(V({1, 0, 0}), V({0, 1, 0})), V({0, 0, 1}));
    EXPECT_EQ(numx::cross(V({1, 2, 3}), V({4, 5, 6})), V({-3, 6, -3}));
    EXPECT_EQ(numx::cross<t_vec>({V({0, 1, 0}), V({0, 0, 1})}), V({1, 0, 0}));
    // Operands without three components give an empty vector, so a caller has to look at the size
    // before using the result.
    EXPECT_TRUE(numx::cross(V({1, 0}), V({0, 1, 0})).empty());
    EXPECT_TRUE(numx::cross(V({1, 0, 0}), V({0, 1})).empty());
}

TEST(NumxCross, LeviIsTheSignedDeterminantOfColumns) {
    const t_mat B = M(3, 3, {2, 1, 0, 0, 3, 1, 1, 0, 4});
    const t_real d = numx::det(B);
    EXPECT_NEAR(d, 25, 1e-12);
    // The indices choose columns of B, and the result is the determinant of the matrix they form.
    // {1, 0, 2} is one swap and flips the sign, {2, 0, 1} is two swaps and keeps it, and a
    // repeated column gives 0.
    EXPECT_NEAR(numx::levi(B, {0, 1, 2}), d, 1e-12);
    EXPECT_NEAR(numx::levi(B, {1, 0, 2}), -d, 1e-12);
    EXPECT_NEAR(numx::levi(B, {2, 0, 1}), d, 1e-12);
    EXPECT_EQ(numx::levi(B, {0, 0, 2}), 0);
}

// The cross product in a basis, mapped back to Cartesian coordinates, must equal the
// Cartesian cross product of the mapped vectors.
TEST(NumxCross, InBasisMatchesCartesianFormula) {
    // The columns of a matrix are the basis vectors. The left-handed one has a negative
    // determinant, which is where a lost sign or an absolute value in the formula would show.
    const std::vector<t_mat> bases{
        numx::unit<t_mat>(3, 3),
        M(3, 3, {2, 0.5, 0.3, 0, 1.5, -0.4, 0, 0, 3}),   // non-orthogonal, right-handed
        M(3, 3, {1, 0.2, 0, 0.1, 1, 0.3, 0.2, 0, -2}),   // left-handed
        M(3, 3, {4.1, 0, 0, 0, 4.1, 0, 0, 0, 6.5}),      // orthorhombic lattice
        M(3, 3, {5, -2.5, 0, 0, 4.330127, 0, 0, 0, 7}),  // hexagonal lattice
    };
    const std::vector<std::pair<t_vec, t_vec>> pairs{
        {V({1, 0, 0}), V({0, 1, 0})},
        {V({1, 2, 3}), V({-0.5, 0.25, 2})},
        {V({0.3, -1, 0.7}), V({2, 2, -1})},
    };

    for (std::size_t n = 0; n < bases.size(); ++n) {
        const t_mat& B = bases[n];
        for (const auto& [a, b] : pairs) {
            // The result is in basis coordinates, so it must be multiplied by B before it can be
            // compared with the Cartesian product.
            const t_vec c = numx::cross(B, a, b);
            const t_vec expected = numx::cross(B * a, B * b);
            EXPECT_TRUE(vec_near(B * c, expected, 1e-12)) << "basis " << n;
        }
    }

    // With the identity it is the plain cross product.
    EXPECT_TRUE(vec_near(numx::cross(numx::unit<t_mat>(3, 3), V({1, 2, 3}), V({4, 5, 6})), V({-3, 6, -3}), 0));
}

TEST(NumxCross, SingularBasisGivesEmptyVector) {
    // The second row is twice the first, so the determinant is 0 and the basis cannot be inverted.
    // The empty vector is the only sign of this.
    const t_mat B = M(3, 3, {1, 2, 3, 2, 4, 6, 0, 0, 1});
    EXPECT_TRUE(numx::cross(B, V({1, 0, 0}), V({0, 1, 0})).empty());
}

// ----------------------------------------------------------------------------
// determinant and inverse
// ----------------------------------------------------------------------------

TEST(NumxDet, SmallSizesAndShapes) {
    // Size 0 gives 0 here, not the 1 that is usual for an empty product.
    EXPECT_EQ(numx::detail::flat_det<t_real>({}, 0), 0);
    EXPECT_EQ(numx::detail::flat_det<t_real>({7}, 1), 7);
    EXPECT_EQ(numx::detail::flat_det<t_real>({1, 2, 3, 4}, 2), -2);
    // A matrix that is not square gives 0 as well, so a zero does not prove that a square matrix
    // is singular.
    EXPECT_EQ(numx::det(M(2, 3, {1, 0, 0, 0, 1, 0})), 0);
    EXPECT_NEAR(numx::det(M(3, 3, {2, -1, 0, -1, 2, -1, 0, -1, 2})), 4, 1e-12);
    EXPECT_NEAR(numx::det(M(4, 4, {1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2})), 72, 1e-9);
    // The arguments after the 3 x 3 size are the row and column to leave out: without row 1 and
    // column 0, the elements 2, 3, 8, 9 remain.
    EXPECT_EQ(numx::detail::flat_submat<t_real>({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3, 1, 0),
              (std::vector<t_real>{2, 3, 8, 9}));
}

// The expansion row shows in which infinities reach the result: an infinity in the chosen
// row is multiplied by finite minors, one elsewhere meets another one and gives NaN.
TEST(NumxDet, ExpansionRowIsTheRowWithMostZeros) {
    struct Case {
        const char* what;
        std::vector<t_real> F;
        t_real expected;  // NaN: the expansion went along a wrong row
    };
    // In the second case row 0 gives -inf * (1 * 1 - 3 * 1) = inf, and the last term of -2 does
    // not change it. Row 2 would give inf from its first element and -inf from its last, and their
    // sum is NaN. In the last case 1e-17 and 2e-16 lie below the threshold, so row 1 counts two
    // zeros and is chosen.
    const std::vector<Case> cases{
        {"zero row: no minor evaluated", {1, inf, 2, 0, 0, 0, 3, 4, inf}, 0},
        {"tie between rows 0 and 2: row 0", {0, inf, 1, 1, 2, 3, 1, 0, 1}, inf},
        {"strictly more zeros in row 2", {0, 1, inf, 1, 2, 3, 0, 0, 1}, -1},
        {"no zeros: row 0", {inf, 1, 1, 1, 2, 3, 1, 1, 2}, inf},
        {"threshold counts tiny elements as zero", {1, inf, inf, 1e-17, 2e-16, 1, 1, 1, 2}, inf},
    };
    for (const auto& c : cases) {
        const t_real d = numx::detail::flat_det(c.F, 3);
        // NaN differs from every value, so the next check would fail as well; this one tells a
        // wrong row from a wrong number.
        EXPECT_FALSE(std::isnan(d)) << c.what;
        EXPECT_EQ(d, c.expected) << c.what;
    }
}

TEST(NumxDet, ZeroThresholdIsAbsolute) {
    // An element at the threshold counts as zero and contributes nothing.
    EXPECT_EQ(numx::det(M(3, 3, {eps, 0, 0, 0, 1, 0, 0, 0, 1})), 0);
    // Just above the threshold the element is used in full. The limit does not scale with the
    // matrix, so one with only tiny elements has the determinant 0.
    EXPECT_EQ(numx::det(M(3, 3, {2 * eps, 0, 0, 0, 1, 0, 0, 0, 1})), 2 * eps);
}

TEST(NumxInv, DeterminantThreshold) {
    struct Case {
        t_mat A;
        bool ok;
    };
    // The determinant alone decides, whatever the scale of the elements. The singular 3 x 3 case
    // has a second row that is twice the first, while the diagonal one has the determinant 2 * 4 *
    // 8 = 64.
    const std::vector<Case> cases{
        {M(2, 2, {1e-9, 0, 0, 1e-9}), false},  // det 1e-18: invertible, but below the threshold
        {M(2, 2, {2e-8, 0, 0, 1e-8}), false},  // det 2e-16 <= eps
        {M(2, 2, {3e-8, 0, 0, 1e-8}), true},   // det 3e-16 > eps
        {M(3, 3, {1, 2, 3, 2, 4, 6, 1, 1, 1}), false}, {M(3, 3, {2, 0, 0, 0, 4, 0, 0, 0, 8}), true},
        {M(2, 3, {1, 2, 3, 4, 5, 6}), false},  // not square: no inverse
        {M(3, 2, {1, 2, 3, 4, 5, 6}), false},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto [I, ok] = numx::inv(cases[n].A);
        EXPECT_EQ(ok, cases[n].ok) << "case " << n;
        if (!ok) {
            // A failed inversion returns a 0 x 0 matrix, so the flag must be checked before an
            // element is read.
            EXPECT_EQ(I.size1(), 0u) << "case " << n;
            EXPECT_EQ(I.size2(), 0u) << "case " << n;
        } else {
            EXPECT_TRUE(mat_near(numx::prod(cases[n].A, I), numx::unit<t_mat>(I.size1(), I.size1()), 1e-12))
                << "case " << n;
        }
    }
}

TEST(NumxInv, OneByOne) {
    const auto [I, ok] = numx::inv(M(1, 1, {4}));
    ASSERT_TRUE(ok);
    // The minor of a 1 x 1 matrix is empty and flat_det gives 0 for size 0, so a plain cofactor
    // formula would yield 0 here instead of 1 / 4.
    EXPECT_EQ(I, M(1, 1, {0.25}));
}

TEST(NumxInv, TranslationInvertsToNegatedTranslation) {
    // The shift is in the last column and the determinant is 1, so the inverse only changes the
    // shift's sign and can be compared with tolerance 0.
    const t_mat T = M(4, 4, {1, 0, 0, 1.5, 0, 1, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1});
    const auto [I, ok] = numx::inv(T);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(mat_near(I, M(4, 4, {1, 0, 0, -1.5, 0, 1, 0, 2, 0, 0, 1, -3, 0, 0, 0, 1}), 0));
}

TEST(NumxInv, DenseAndRigidMatrices) {
    // Each diagonal element is larger than the sum of the others in its row, for example 4 > 1 + 2
    // + 0.5, so the matrix is sure to be invertible.
    const t_mat D = M(4, 4, {4, 1, 2, 0.5, 1, 5, 0.3, 2, 2, 0.3, 6, 1, 0.5, 2, 1, 7});
    const auto [Di, dok] = numx::inv(D);
    ASSERT_TRUE(dok);
    // Both orders are checked, since a transposed or misplaced cofactor can show up in either
    // product.
    EXPECT_TRUE(mat_near(D * Di, numx::unit<t_mat>(4, 4), 1e-12));
    EXPECT_TRUE(mat_near(Di * D, numx::unit<t_mat>(4, 4), 1e-12));

    // Rigid motion: the inverse is the transposed rotation after the negated translation.
    t_mat R = rot(V({1, 2, 2}), 0.7, false);
    t_mat H = numx::unit<t_mat>(4, 4);
    const t_vec t = V({3, -1, 2});
    // Puts the rotation into the upper left block and the shift into the last column; the last row
    // stays 0, 0, 0, 1 from the unit matrix.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            H(i, j) = R(i, j);
        H(i, 3) = t[i];
    }
    const auto [Hi, hok] = numx::inv(H);
    ASSERT_TRUE(hok);
    // y = R * x + t solves to x = trans(R) * (y - t), so the last column of the inverse is
    // trans(R) * (-t).
    const t_vec back = numx::trans(R) * (-t);
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j)
            EXPECT_NEAR(Hi(i, j), R(j, i), 1e-14);
        EXPECT_NEAR(Hi(i, 3), back[i], 1e-14);
    }
}

// ----------------------------------------------------------------------------
// rotations and projectors
// ----------------------------------------------------------------------------

TEST(NumxRotation, SkewSymmetricAndProjectors) {
    const t_vec v = V({1, -2, 0.5}), u = V({0.3, 4, -1});
    const t_mat S = numx::skewsymmetric<t_mat, t_vec>(v);
    // Multiplying by S is the same as taking the cross product with v from the left, which fixes
    // the sign of its elements.
    EXPECT_TRUE(vec_near(S * u, numx::cross(v, u), 1e-15));

    // v does not have unit length, so false is needed for P to be a projector.
    const t_mat P = numx::projector<t_mat, t_vec>(v, false);
    const t_mat O = numx::ortho_projector<t_mat, t_vec>(v, false);
    EXPECT_TRUE(vec_near(P * v, v, 1e-14));
    EXPECT_TRUE(vec_near(O * v, V({0, 0, 0}), 1e-14));
    // Projecting twice changes nothing; this fails if the length of v is not divided out.
    EXPECT_TRUE(mat_near(P * P, P, 1e-14));
    EXPECT_TRUE(mat_near(P + O, numx::unit<t_mat>(3, 3), 1e-15));

    // With is_normalised the vector is taken as it is.
    EXPECT_EQ((numx::projector<t_mat, t_vec>(V({2, 0}), true)), M(2, 2, {4, 0, 0, 0}));
}

TEST(NumxRotation, CoordinateAxesAreExact) {
    struct Case {
        t_vec axis;
        bool is_normalised;
        t_mat expected;  // for the angle pi/2 with cos(pi/2) -> c
    };
    // The rounded pi / 2 makes this a tiny number and not 0. The expected matrices need the same
    // value because they are compared exactly.
    const t_real c = std::cos(pi / 2);
    const std::vector<Case> cases{
        {V({1, 0, 0}), true, M(3, 3, {1, 0, 0, 0, c, -1, 0, 1, c})},
        {V({0, 1, 0}), true, M(3, 3, {c, 0, 1, 0, 1, 0, -1, 0, c})},
        {V({0, 0, 1}), true, M(3, 3, {c, -1, 0, 1, c, 0, 0, 0, 1})},
        {V({0, 0, 2}), false, M(3, 3, {c, -1, 0, 1, c, 0, 0, 0, 1})},  // equals (0, 0, norm)
        {V({3, 0, 0}), false, M(3, 3, {1, 0, 0, 0, c, -1, 0, 1, c})},
    };
    for (std::size_t n = 0; n < cases.size(); ++n)
        EXPECT_EQ(rot(cases[n].axis, pi / 2, cases[n].is_normalised), cases[n].expected) << "case " << n;
}

TEST(NumxRotation, NegativeAxisTurnsTheOtherWay) {
    const t_real x = 0.4;
    const t_mat R = rot(V({0, 0, -1}), x, true);
    EXPECT_TRUE(mat_near(R, rot(V({0, 0, 1}), -x, true), 1e-15));
    // About +z this element is -sin(x), so the positive sign shows the reversed direction.
    EXPECT_NEAR(R(0, 1), std::sin(x), 1e-15);
    EXPECT_NEAR(R(1, 0), -std::sin(x), 1e-15);
}

// Rodrigues form against the defining properties, for random axes and angles.
TEST(NumxRotation, RandomAxesGiveProperRotations) {
    // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
    std::mt19937 rng(20261222);
    std::uniform_real_distribution<t_real> coord(-2, 2), ang(-2 * pi, 2 * pi);
    for (int n = 0; n < 200; ++n) {
        const t_vec axis = V({coord(rng), coord(rng), coord(rng)});
        // A very short axis is skipped, because its direction has to be found by dividing by its
        // length.
        if (numx::norm(axis) < 1e-3)
            continue;
        const t_real a = ang(rng), b = ang(rng);
        const t_mat R = rot(axis, a, false);

        EXPECT_TRUE(mat_near(R * numx::trans(R), numx::unit<t_mat>(3, 3), 1e-14)) << "axis " << n;
        // The orthogonality check above also accepts reflections; a determinant of +1 rules them
        // out.
        EXPECT_NEAR(numx::det(R), 1, 1e-14) << "axis " << n;
        EXPECT_TRUE(vec_near(R * axis, axis, 1e-14)) << "axis " << n;
        // Rotations about one axis compose by adding the angles.
        EXPECT_TRUE(mat_near(R * rot(axis, b, false), rot(axis, a + b, false), 1e-13)) << "axis " << n;
        // A normalised axis passed as such gives the same matrix.
        EXPECT_TRUE(mat_near(rot(axis / numx::norm(axis), a, true), R, 1e-14)) << "axis " << n;

        // Right-handed: a vector perpendicular to the axis turns by +a about it.
        const t_vec u = numx::cross(axis, V({1, 0, 0}));
        // An axis almost parallel to x leaves hardly any perpendicular vector to turn.
        if (numx::norm(u) < 1e-3)
            continue;
        const t_vec w = R * u;
        // For a vector perpendicular to the axis the Rodrigues formula reduces to these two terms.
        // The sign of the sine is tested only here, since a rotation by -a would pass the other
        // checks in this loop.
        const t_vec expected = std::cos(a) * u + std::sin(a) * numx::cross(axis / numx::norm(axis), u);
        EXPECT_TRUE(vec_near(w, expected, 1e-13)) << "axis " << n;
    }
}

TEST(NumxRotation, RodriguesAgreesWithSpecialCaseNearAnAxis) {
    // Slightly off the z axis the general form is taken and must be continuous.
    const t_vec axis = V({1e-9, 0, 1});
    // A tilt of 1e-9 changes the matrix by about the same amount, so 1e-8 leaves room for it but
    // not for a jump between the two forms.
    EXPECT_TRUE(mat_near(rot(axis, 1.1, false), rot(V({0, 0, 1}), 1.1, true), 1e-8));
}
