// Local maxima and minima of a sampled curve, found on a B-spline fit of the samples, with the
// finite differences and the paired sort they use.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <span>
#include <vector>

#include "numerics/bspline.h"
#include "numerics/numx.h"

namespace numx {

// Sorts [first, last) ascending, stably, and reorders values alike.
inline void __sort_2(t_real* first, t_real* last, t_real* values) {
    const std::size_t n = std::size_t(last - first);
    std::vector<std::size_t> perm(n);
    std::iota(perm.begin(), perm.end(), std::size_t(0));
    std::stable_sort(perm.begin(), perm.end(), [first](std::size_t a, std::size_t b) { return first[a] < first[b]; });

    const std::vector<t_real> keys(first, last), vals(values, values + n);
    for (std::size_t i = 0; i < n; ++i) {
        first[i] = keys[perm[i]];
        values[i] = vals[perm[i]];
    }
}

// Forward differences dy/dx; the last entry repeats the one before it. A single sample has no
// slope: 0.
inline std::vector<t_real> diff(std::span<const t_real> x, std::span<const t_real> y) {
    const std::size_t n = std::min(x.size(), y.size());
    std::vector<t_real> d(n, t_real(0));
    for (std::size_t i = 0; i + 1 < n; ++i)
        d[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    if (n >= 2)
        d[n - 1] = d[n - 2];
    return d;
}

// Appends one entry per extremum of y(x) to the four outputs: position, size (height above the
// neighbouring extrema, averaged), width (distance to them, averaged) and whether it is a minimum.
// The samples are smoothed by a B-spline of the given order through num_spline points; an
// extremum whose second derivative is at most eps in magnitude is taken as flat and skipped.
// With fewer samples than the order needs, the order drops to N - 1, as a spline of order p is
// only defined on at least p + 1 control points.
inline void find_peaks(std::size_t N, const t_real* x, const t_real* y, unsigned int order,
                       std::vector<t_real>& positions, std::vector<t_real>& sizes, std::vector<t_real>& widths,
                       std::vector<bool>& minima, std::size_t num_spline, t_real eps) {
    if (N == 0)
        return;
    std::vector<t_real> xs(x, x + N), ys(y, y + N);
    __sort_2(xs.data(), xs.data() + N, ys.data());
    if (N < 2 || num_spline < 3)
        return;  // a single point or two samples of the curve hold no extremum

    const std::size_t p = std::min<std::size_t>(order, N - 1);
    std::vector<t_vec2> ctrl(N);
    for (std::size_t i = 0; i < N; ++i)
        ctrl[i] = create<t_vec2>({xs[i], ys[i]});

    // Clamped knots; the tiny offsets keep neighbouring knots distinct.
    const t_real delta = std::numeric_limits<t_real>::epsilon();
    std::vector<t_real> knots(N + p + 1);
    for (std::size_t j = 0; j <= p; ++j)
        knots[j] = t_real(j) * delta;
    for (std::size_t j = p + 1; j < N; ++j)
        knots[j] = t_real(j - p) / t_real(N - p);
    for (std::size_t j = N; j <= N + p; ++j)
        knots[j] = t_real(1) - t_real(j) * delta;

    const BSplineCurve<t_vec2> curve(ctrl.data(), N, knots);
    std::vector<t_real> X(num_spline), Y(num_spline);
    for (std::size_t s = 0; s < num_spline; ++s) {
        const t_real t = t_real(s) / t_real(num_spline - 1);
        const t_vec2 pt = t <= 0 ? ctrl.front() : t >= 1 ? ctrl.back() : curve(t);
        X[s] = pt[0];
        Y[s] = pt[1];
    }

    const std::vector<t_real> D1 = diff(X, Y);
    const std::vector<t_real> D2 = diff(X, D1);

    std::vector<std::size_t> cands;
    for (std::size_t s = 0; s + 1 < num_spline; ++s)
        if (std::signbit(D1[s]) != std::signbit(D1[s + 1]))
            cands.push_back(s);

    const t_real min_y = *std::min_element(ys.begin(), ys.end());
    const t_real range_x = xs.back() - xs.front();

    for (std::size_t m = 0; m < cands.size(); ++m) {
        const std::size_t c = cands[m];
        if (std::abs(D2[c]) <= eps)
            continue;

        t_real size = 0, width = 0;
        std::size_t num_neighbours = 0;
        if (m > 0) {
            size += Y[c] - Y[cands[m - 1]];
            width += std::abs(X[c] - X[cands[m - 1]]);
            ++num_neighbours;
        }
        if (m + 1 < cands.size()) {
            size += Y[c] - Y[cands[m + 1]];
            width += std::abs(X[c] - X[cands[m + 1]]);
            ++num_neighbours;
        }
        if (num_neighbours > 0) {
            size /= t_real(num_neighbours);
            width /= t_real(num_neighbours);
        } else {
            size = Y[c] - min_y;
            width = range_x / t_real(10);
        }

        positions.push_back(X[c]);
        sizes.push_back(size);
        widths.push_back(width);
        minima.push_back(D2[c] > 0);
    }
}

}  // namespace numx
