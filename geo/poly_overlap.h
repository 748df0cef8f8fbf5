// Overlap of two convex polygons: by pairwise edge tests, or by the sweep-line intersection
// search; both end with the containment test.
#pragma once

#include <cstddef>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <vector>

#include "geo/containment.h"
#include "geo/sweep.h"

namespace geo {

// Overlap by pairwise edge crossing tests, then containment; allocates nothing.
template <class t_cont1, class t_cont2>
bool collide_poly_poly_simplified(const t_cont1& a, const t_cont2& b) {
    const std::size_t n = std::size(a), m = std::size(b);
    if (n == 0 || m == 0)
        return false;

    for (std::size_t i = 0; i < n; ++i) {
        const auto& P = a[i];
        const auto& Q = a[(i + 1) % n];
        for (std::size_t j = 0; j < m; ++j) {
            const auto& R = b[j];
            const auto& S = b[(j + 1) % m];
            const bool s1 = detail::cross_2d(P, Q, R) >= 0;
            const bool s2 = detail::cross_2d(P, Q, S) >= 0;
            const bool s3 = detail::cross_2d(R, S, P) >= 0;
            const bool s4 = detail::cross_2d(R, S, Q) >= 0;
            if (s1 != s2 && s3 != s4)
                return true;
        }
    }

    return poly_inside_poly(a, b) || poly_inside_poly(b, a);
}

// Overlap by the sweep-line intersection search over both edge lists, then containment.
template <class t_cont1, class t_cont2>
bool collide_poly_poly(const t_cont1& a, const t_cont2& b,
                       typename std::remove_cvref_t<decltype(a[0])>::value_type eps) {
    using t_vec = std::remove_cvref_t<decltype(a[0])>;
    const std::size_t n = std::size(a), m = std::size(b);
    if (n == 0 || m == 0)
        return false;

    std::vector<std::tuple<t_vec, t_vec, int>> segs;
    segs.reserve(n + m);
    for (std::size_t i = 0; i < n; ++i)
        segs.emplace_back(a[i], a[(i + 1) % n], 0);
    for (std::size_t j = 0; j < m; ++j)
        segs.emplace_back(b[j], b[(j + 1) % m], 1);

    if (!intersect_sweep(segs, eps).empty())
        return true;

    return poly_inside_poly(a, b) || poly_inside_poly(b, a);
}

}  // namespace geo
