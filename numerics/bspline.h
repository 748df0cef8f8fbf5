// B-spline curves over a knot vector: the Cox-de Boor basis functions and a curve evaluated from
// its control points.
#pragma once

#include <cstddef>
#include <vector>

#include "numerics/numx.h"

namespace numx {

// Basis function B_{i,p}(t) by the Cox-de Boor recursion. A term whose knot interval has zero
// length counts as 0, so repeated knots (clamped ends) are allowed.
template <class T = t_real>
T bspline_base(int i, int p, T t, const std::vector<T>& knots) {
    if (i < 0 || p < 0 || std::size_t(i + p + 1) >= knots.size())
        return T(0);
    if (p == 0)
        return (knots[i] <= t && t < knots[i + 1] && knots[i] < knots[i + 1]) ? T(1) : T(0);

    T val = 0;
    const T den1 = knots[i + p] - knots[i];
    if (den1 != T(0))
        val += (t - knots[i]) / den1 * bspline_base(i, p - 1, t, knots);
    const T den2 = knots[i + p + 1] - knots[i + 1];
    if (den2 != T(0))
        val += (knots[i + p + 1] - t) / den2 * bspline_base(i + 1, p - 1, t, knots);
    return val;
}

// Point of the curve sum_i B_{i,p}(t) ctrl[i] of n control points, p = |knots| - n - 1. The result
// has the control points' type, so a fixed-size vector costs no allocation per evaluation. With
// fewer than n + 1 knots there is no curve: the result is zero.
template <class t_vec>
t_vec bspline(const t_vec* ctrl, std::size_t n, typename t_vec::value_type t,
              const std::vector<typename t_vec::value_type>& knots) {
    using T = typename t_vec::value_type;
    if (n == 0)
        return t_vec{};
    t_vec pt = zero<t_vec>(ctrl[0].size());
    if (knots.size() < n + 1)
        return pt;

    const int p = int(knots.size() - n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        // B_{i,p} is built from B_{i,0} ... B_{i+p,0}; when t lies in none of their intervals it
        // is exactly zero, and skipping it saves the recursion.
        bool in_support = false;
        for (std::size_t j = i; j <= i + std::size_t(p) && !in_support; ++j)
            in_support = knots[j] <= t && t < knots[j + 1];
        if (!in_support)
            continue;
        const T b = bspline_base<T>(int(i), p, t, knots);
        for (std::size_t j = 0; j < pt.size(); ++j)
            pt[j] += b * ctrl[i][j];
    }
    return pt;
}

}  // namespace numx
