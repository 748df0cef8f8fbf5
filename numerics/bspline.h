// B-spline curves over a knot vector: the Cox-de Boor basis functions and a curve evaluated from
// its control points.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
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

namespace detail {

// Largest degree whose basis functions bspline_bases evaluates without the recursion.
inline constexpr int max_memo_degree = 7;

// B_{i,p}(t) for i = first ... last into out[0 ... last - first]: the recursion of bspline_base
// bottom-up, level by level, every function of lower degree computed once instead of once per
// path through the recursion. The same operations in the same order, so the same numbers. The
// indices must satisfy last + p + 1 < |knots| and last - first + p < 2 * max_memo_degree + 2.
//
// With finite_terms the caller promises that every factor (t - k_i) / (k_{i+q} - k_i) and
// (k_{i+q+1} - t) / (k_{i+q+1} - k_{i+1}) is finite; a term whose function of lower degree is
// zero then adds a zero to a sum that began as +0 and changes nothing, and is left out.
template <class T>
void bspline_bases(std::size_t first, std::size_t last, int p, T t, const std::vector<T>& knots, T* out,
                   bool finite_terms = false) {
    constexpr std::size_t width = 2 * max_memo_degree + 2;
    std::array<T, width> level{};
    const std::size_t num = last - first + 1 + std::size_t(p);  // functions of degree 0 needed
    for (std::size_t k = 0; k < num; ++k) {
        const std::size_t i = first + k;
        level[k] = (knots[i] <= t && t < knots[i + 1] && knots[i] < knots[i + 1]) ? T(1) : T(0);
    }
    for (int q = 1; q <= p; ++q) {
        // in place: entry k of degree q needs entries k and k + 1 of degree q - 1
        for (std::size_t k = 0; k + std::size_t(q) < num; ++k) {
            const std::size_t i = first + k;
            T val = 0;
            if (!finite_terms || level[k] != T(0)) {
                const T den1 = knots[i + std::size_t(q)] - knots[i];
                if (den1 != T(0))
                    val += (t - knots[i]) / den1 * level[k];
            }
            if (!finite_terms || level[k + 1] != T(0)) {
                const T den2 = knots[i + std::size_t(q) + 1] - knots[i + 1];
                if (den2 != T(0))
                    val += (knots[i + std::size_t(q) + 1] - t) / den2 * level[k + 1];
            }
            level[k] = val;
        }
    }
    for (std::size_t k = 0; k + std::size_t(p) < num; ++k)
        out[k] = level[k];
}

// Whether B_{i,p} has a non-empty interval of degree 0 holding t: otherwise it is exactly zero.
template <class T>
bool in_support(std::size_t i, int p, T t, const std::vector<T>& knots) {
    for (std::size_t j = i; j <= i + std::size_t(p); ++j)
        if (knots[j] <= t && t < knots[j + 1])
            return true;
    return false;
}

// The curve point from the functions whose index lies in [first, last]; the others are zero at t.
// With in_support every one of them is known to have a degree-0 interval holding t; with
// finite_terms see bspline_bases.
template <class t_vec>
t_vec bspline_between(const t_vec* ctrl, std::size_t n, typename t_vec::value_type t,
                      const std::vector<typename t_vec::value_type>& knots, std::size_t first, std::size_t last,
                      bool all_in_support = false, bool finite_terms = false) {
    using T = typename t_vec::value_type;
    t_vec pt = zero<t_vec>(ctrl[0].size());
    const int p = int(knots.size() - n - 1);
    const bool memo = p <= max_memo_degree && last - first <= std::size_t(max_memo_degree);
    std::array<T, max_memo_degree + 1> base{};
    if (memo)
        bspline_bases(first, last, p, t, knots, base.data(), finite_terms);
    for (std::size_t i = first; i <= last; ++i) {
        if (!all_in_support && !in_support(i, p, t, knots))
            continue;
        const T b = memo ? base[i - first] : bspline_base<T>(int(i), p, t, knots);
        for (std::size_t j = 0; j < pt.size(); ++j)
            pt[j] += b * ctrl[i][j];
    }
    return pt;
}

}  // namespace detail

// Point of the curve sum_i B_{i,p}(t) ctrl[i] of n control points, p = |knots| - n - 1. The result
// has the control points' type, so a fixed-size vector costs no allocation per evaluation. With
// fewer than n + 1 knots there is no curve: the result is zero.
template <class t_vec>
t_vec bspline(const t_vec* ctrl, std::size_t n, typename t_vec::value_type t,
              const std::vector<typename t_vec::value_type>& knots) {
    if (n == 0)
        return t_vec{};
    if (knots.size() < n + 1)
        return zero<t_vec>(ctrl[0].size());

    // B_{i,p} is built from B_{i,0} ... B_{i+p,0}; only the i near a degree-0 interval that holds t
    // can be non-zero.
    const std::size_t p = knots.size() - n - 1;
    std::size_t first = n, last = 0;
    for (std::size_t j = 0; j + 1 < knots.size(); ++j) {
        if (!(knots[j] <= t && t < knots[j + 1]))
            continue;
        first = std::min(first, j > p ? j - p : 0);
        last = std::max(last, std::min(j, n - 1));
    }
    if (first > last)
        return zero<t_vec>(ctrl[0].size());
    return detail::bspline_between(ctrl, n, t, knots, first, last);
}

// One curve evaluated at many parameters, with the same points as bspline(). When the non-empty
// knot intervals follow one another (as for a clamped knot vector), the interval holding t is
// found by bisection instead of a pass over all knots.
template <class t_vec>
class BSplineCurve {
public:
    using T = typename t_vec::value_type;

    BSplineCurve(const t_vec* ctrl, std::size_t n, const std::vector<T>& knots) : m_ctrl(ctrl), m_n(n), m_knots(knots) {
        if (n == 0 || knots.size() < n + 1)
            return;
        for (std::size_t j = 0; j + 1 < knots.size(); ++j)
            if (knots[j] < knots[j + 1])
                m_intervals.push_back(j);
        for (std::size_t k = 1; k < m_intervals.size(); ++k)
            m_ordered = m_ordered && knots[m_intervals[k - 1] + 1] <= knots[m_intervals[k]];

        // Where t lies in an interval, |t - k_i| is at most the knots' spread; the factors of the
        // recursion are finite when the spread is, and so is its ratio to the smallest non-zero
        // difference of knots up to p + 1 apart.
        const auto [lo, hi] = std::minmax_element(knots.begin(), knots.end());
        const T spread = *hi - *lo;
        const std::size_t p = knots.size() - n - 1;
        T smallest = std::numeric_limits<T>::infinity();
        for (std::size_t i = 0; i < knots.size(); ++i)
            for (std::size_t q = 1; q <= p + 1 && i + q < knots.size(); ++q)
                if (const T d = std::abs(knots[i + q] - knots[i]); d != T(0))
                    smallest = std::min(smallest, d);
        m_finite_terms =
            std::isfinite(spread) && (std::isinf(smallest) || spread / smallest < std::numeric_limits<T>::max() / 4);
    }

    t_vec operator()(T t) const {
        if (!m_ordered || m_n == 0 || m_knots.size() < m_n + 1)
            return bspline(m_ctrl, m_n, t, m_knots);
        // the last interval starting at or before t, if t lies in it
        const auto it = std::upper_bound(m_intervals.begin(), m_intervals.end(), t,
                                         [this](T v, std::size_t j) { return v < m_knots[j]; });
        if (it == m_intervals.begin() || !(t < m_knots[*(it - 1) + 1]))
            return zero<t_vec>(m_ctrl[0].size());
        const std::size_t j = *(it - 1), p = m_knots.size() - m_n - 1;
        // the one interval holding t lies within the support of every function in between
        return detail::bspline_between(m_ctrl, m_n, t, m_knots, j > p ? j - p : 0, std::min(j, m_n - 1), true,
                                       m_finite_terms);
    }

private:
    const t_vec* m_ctrl;
    std::size_t m_n;
    const std::vector<T>& m_knots;
    std::vector<std::size_t> m_intervals;  // the j with knots[j] < knots[j + 1], ascending
    bool m_ordered = true;                 // and each interval ends before the next begins
    bool m_finite_terms = false;           // every factor of the recursion is finite
};

}  // namespace numx
