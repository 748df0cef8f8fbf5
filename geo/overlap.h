// Overlap tests of shapes in the floor plane: convex polygons against each other and circles
// against polygons. Pure functions of their arguments, called concurrently by the collision
// check of every configuration-space task.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <tuple>
#include <type_traits>
#include <vector>

#include "geo/bounding_box.h"
#include "geo/sweep.h"
#include "numerics/numx.h"

namespace numx {

namespace detail {

// The up to two parameters t (in units of the normalised direction) where the line meets the
// sphere, in the order t = p + s, t = p - s, filtered as for intersect_line_sphere; returns
// how many were kept. Shared by the point list below and the allocation-free circle test.
template <class t_vec>
std::size_t line_sphere_params(const t_vec& pos, const t_vec& dir, typename t_vec::value_type len,
                               const t_vec& centre, typename t_vec::value_type radius, bool segment_only,
                               typename t_vec::value_type eps, typename t_vec::value_type (&params)[2]) {
    using t_real = typename t_vec::value_type;
    t_real p = 0, qq = 0;
    for (std::size_t i = 0; i < pos.size(); ++i) {
        const t_real q = centre[i] - pos[i];
        p += dir[i] * q;
        qq += q * q;
    }
    const t_real disc = radius * radius + p * p - qq;
    if (disc < t_real(0))
        return 0;

    auto keep = [segment_only, len](t_real t) {
        return !segment_only || (t_real(0) <= t / len && t / len < t_real(1));
    };
    std::size_t cnt = 0;
    if (std::abs(disc) <= eps) {
        if (keep(p))
            params[cnt++] = p;
        return cnt;
    }
    const t_real s = std::sqrt(disc);
    for (t_real t : {p + s, p - s})
        if (keep(t))
            params[cnt++] = t;
    return cnt;
}

}  // namespace detail

// Points where the line pos + t dir meets the sphere (circle in 2D), sorted by x; a tangent
// within eps gives one point. With segment_only, only points with 0 <= t < 1 in units of the
// given dir are kept.
template <class t_vec>
std::vector<t_vec> intersect_line_sphere(const t_vec& pos, const t_vec& dir_in, const t_vec& centre,
                                         typename t_vec::value_type radius, bool dir_normalised,
                                         bool segment_only,
                                         typename t_vec::value_type eps = std::numeric_limits<
                                             typename t_vec::value_type>::epsilon()) {
    using t_real = typename t_vec::value_type;
    t_vec dir = dir_in;
    t_real len = 1;
    if (!dir_normalised) {
        len = norm(dir);
        for (auto& x : dir)
            x /= len;
    }

    t_real params[2];
    const std::size_t cnt = detail::line_sphere_params(pos, dir, len, centre, radius, segment_only, eps, params);
    std::vector<t_vec> pts;
    pts.reserve(cnt);
    for (std::size_t k = 0; k < cnt; ++k) {
        t_vec pt = pos;
        for (std::size_t i = 0; i < pt.size(); ++i)
            pt[i] += params[k] * dir[i];
        pts.push_back(pt);
    }
    std::sort(pts.begin(), pts.end(), [](const t_vec& a, const t_vec& b) { return a[0] < b[0]; });
    return pts;
}

}  // namespace numx

namespace geo {

namespace detail {

// Scalar 2D cross product u.x v.y - u.y v.x of (b - a) and (c - a).
template <class t_vec> typename t_vec::value_type cross_2d(const t_vec& a, const t_vec& b, const t_vec& c) {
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

// Points where the circle meets the polygon's edges (or their lines), sorted by x.
template <class t_vec, class t_cont>
std::vector<t_vec> intersect_circle_polylines(const t_vec& centre, typename t_vec::value_type radius,
                                              const t_cont& poly, bool segments_only) {
    using t_real = typename t_vec::value_type;
    const std::size_t n = std::size(poly);
    std::vector<t_vec> pts;
    for (std::size_t i = 0; i < n; ++i) {
        const t_vec& p0 = poly[i];
        t_vec dir = poly[(i + 1) % n];
        for (std::size_t k = 0; k < dir.size(); ++k)
            dir[k] -= p0[k];
        const std::vector<t_vec> edge_pts = numx::intersect_line_sphere(
            p0, dir, centre, radius, false, segments_only, std::numeric_limits<t_real>::epsilon());
        pts.insert(pts.end(), edge_pts.begin(), edge_pts.end());
    }
    std::sort(pts.begin(), pts.end(), [](const t_vec& a, const t_vec& b) { return a[0] < b[0]; });
    return pts;
}

// Circle against polygon: an edge meets the circle, or the vertices lie on both sides of
// its boundary. A shape wholly inside the other is not detected.
template <class t_vec, class t_cont>
bool collide_circle_poly(const t_vec& centre, typename t_vec::value_type radius, const t_cont& poly) {
    using t_real = typename t_vec::value_type;
    const std::size_t n = std::size(poly);

    // Same decision as a non-empty intersect_circle_polylines(..., true), without the lists.
    for (std::size_t i = 0; i < n; ++i) {
        const t_vec& p0 = poly[i];
        t_vec dir = poly[(i + 1) % n];
        for (std::size_t k = 0; k < dir.size(); ++k)
            dir[k] -= p0[k];
        const t_real len = numx::norm(dir);
        for (auto& x : dir)
            x /= len;
        t_real params[2];
        if (numx::detail::line_sphere_params(p0, dir, len, centre, radius, true,
                                             std::numeric_limits<t_real>::epsilon(), params) > 0)
            return true;
    }
    if (n == 0)
        return false;

    std::size_t inside = 0, outside = 0;
    for (const t_vec& v : poly) {
        t_real d2 = 0;
        for (std::size_t k = 0; k < v.size(); ++k)
            d2 += (v[k] - centre[k]) * (v[k] - centre[k]);
        if (d2 < radius * radius)
            ++inside;
        else
            ++outside;
    }
    return inside != 0 && outside != 0;
}

}  // namespace geo
