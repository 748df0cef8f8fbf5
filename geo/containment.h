// Containment in a convex polygon: a point, or every vertex of another polygon.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace geo {

namespace detail {

// Scalar 2D cross product u.x v.y - u.y v.x of (b - a) and (c - a).
template <class t_vec>
typename t_vec::value_type cross_2d(const t_vec& a, const t_vec& b, const t_vec& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

}  // namespace detail

// Point inside or on the boundary of a counter-clockwise convex hull.
template <class t_cont, class t_vec>
bool pt_inside_hull(const t_cont& hull, const t_vec& pt) {
    const std::size_t n = std::size(hull);
    for (std::size_t i = 0; i < n; ++i) {
        if (detail::cross_2d(hull[i], hull[(i + 1) % n], pt) < 0)
            return false;
    }

    // A hull without area (the footprint of a box of zero depth) passes every point of its
    // supporting line through the edge tests; only those between its ends are on it.
    for (std::size_t k = 0; k < 2 && n > 0; ++k) {
        const auto [lo, hi] = std::minmax_element(std::begin(hull), std::end(hull),
                                                  [k](const auto& u, const auto& v) { return u[k] < v[k]; });
        if (pt[k] < (*lo)[k] || pt[k] > (*hi)[k])
            return false;
    }
    return true;
}

// Every vertex of poly inside the counter-clockwise convex hull.
template <class t_cont1, class t_cont2>
bool poly_inside_poly(const t_cont1& hull, const t_cont2& poly) {
    if (std::size(hull) == 0 || std::size(poly) == 0)
        return false;
    for (const auto& pt : poly)
        if (!pt_inside_hull(hull, pt))
            return false;
    return true;
}

}  // namespace geo
