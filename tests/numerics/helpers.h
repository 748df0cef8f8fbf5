// Small helpers shared by the numerics tests: literals for vectors and matrices and
// element-wise comparisons with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/numx.h"

namespace numx_test {

// Builds dynamic and two-component vectors and row-major matrices from short literals, and
// compares results within an absolute tolerance. The comparisons return a gtest AssertionResult,
// so a test wraps them in EXPECT_TRUE and can stream more context after them; a failure carries
// both operands printed by the two string helpers. Shapes are compared before elements, so unequal
// sizes end in a failure and not in an out-of-range access.
inline t_vec V(std::initializer_list<t_real> values) { return numx::create<t_vec>(values); }
inline t_vec2 V2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// Row-major literal: M(2, 2, {1, 2, 3, 4}).
inline t_mat M(std::size_t rows, std::size_t cols, std::initializer_list<t_real> values) {
    // The copy is padded with zeros or cut to rows * cols, so M(2, 2, {1}) holds 1, 0, 0, 0.
    std::vector<t_real> v(values);
    v.resize(rows * cols, 0);
    return t_mat(rows, cols, v.data());
}

template <class Mat>
std::string to_string(const Mat& A) {
    std::ostringstream out;
    out << A.size1() << "x" << A.size2() << " [";
    for (std::size_t i = 0; i < A.size1(); ++i) {
        out << (i ? "; " : "");
        for (std::size_t j = 0; j < A.size2(); ++j)
            out << (j ? ", " : "") << A(i, j);
    }
    return out.str() + "]";
}

template <class Vec>
std::string vec_string(const Vec& v) {
    std::ostringstream out;
    out << "(";
    for (std::size_t i = 0; i < v.size(); ++i)
        out << (i ? ", " : "") << v[i];
    return out.str() + ")";
}

template <class Mat>
::testing::AssertionResult mat_near(const Mat& A, const Mat& B, t_real tol) {
    if (A.size1() != B.size1() || A.size2() != B.size2())
        return ::testing::AssertionFailure() << "shapes differ: " << to_string(A) << " vs " << to_string(B);
    // The test is a negated <=, so NaN counts as a difference. Two equal infinities fail too,
    // because their difference is NaN.
    for (std::size_t i = 0; i < A.size1(); ++i)
        for (std::size_t j = 0; j < A.size2(); ++j)
            if (!(std::abs(A(i, j) - B(i, j)) <= tol))
                return ::testing::AssertionFailure()
                       << "element (" << i << ", " << j << ") differs: " << to_string(A) << " vs " << to_string(B);
    return ::testing::AssertionSuccess();
}

template <class VecA, class VecB>
::testing::AssertionResult vec_near(const VecA& a, const VecB& b, t_real tol) {
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes differ: " << vec_string(a) << " vs " << vec_string(b);
    // Converting both sides to t_real lets vectors with different element types be compared.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(std::abs(t_real(a[i]) - t_real(b[i])) <= tol))
            return ::testing::AssertionFailure()
                   << "component " << i << " differs: " << vec_string(a) << " vs " << vec_string(b);
    return ::testing::AssertionSuccess();
}

}  // namespace numx_test
