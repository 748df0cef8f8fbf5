// Homogeneous transforms, the from-to rotation, angles between vectors, averages,
// bounding boxes, the closest approach of two lines and where a line meets a sphere.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/numx.h"

namespace numx {

// The same vector template with another element type (keeps fixed storage inline).
template <class V, class U>
struct rebind_vec;
template <class T, template <class> class S, class U>
struct rebind_vec<vec<T, S>, U> {
    using type = vec<U, S>;
};
template <class V, class U>
using rebind_vec_t = typename rebind_vec<std::remove_cvref_t<V>, U>::type;

// Optional vector arguments do not take part in template argument deduction.
template <class V>
using t_opt = std::optional<std::type_identity_t<V>>;

// A container of vectors, such as a point list.
template <class C>
concept is_vec_list = is_vec<typename C::value_type>;

// ----------------------------------------------------------------------------
// homogeneous matrices
// ----------------------------------------------------------------------------

// Embeds a 3x3 matrix in the upper-left block of a 4x4 identity.
template <class t_mat>
t_mat hom_embed(const t_mat& M3) {
    t_mat H = unit<t_mat>(4, 4);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, M3.size1()); ++i)
        for (std::size_t j = 0; j < std::min<std::size_t>(3, M3.size2()); ++j)
            H(i, j) = M3(i, j);
    return H;
}

template <is_mat t_mat, is_vec t_vec>
t_mat hom_rotation(const t_vec& axis, typename t_vec::value_type angle, bool is_normalised) {
    return hom_embed(rotation<t_mat, t_vec>(axis, angle, is_normalised));
}

template <class t_mat>
t_mat hom_translation(t_real x, t_real y, t_real z) {
    t_mat T = unit<t_mat>(4, 4);
    T(0, 3) = x;
    T(1, 3) = y;
    T(2, 3) = z;
    return T;
}

template <is_mat t_mat, is_vec t_vec>
t_mat hom_translation(const t_vec& v) {
    return hom_translation<t_mat>(v[0], v[1], v[2]);
}

template <class t_mat>
t_mat hom_scaling(t_real sx, t_real sy, t_real sz) {
    t_mat S = unit<t_mat>(4, 4);
    S(0, 0) = sx;
    S(1, 1) = sy;
    S(2, 2) = sz;
    return S;
}

template <class t_mat>
t_mat hom_scaling(t_real s) {
    return hom_scaling<t_mat>(s, s, s);
}

// ----------------------------------------------------------------------------
// rotation turning one direction into another
// ----------------------------------------------------------------------------

namespace detail {

// Unit vector perpendicular to u (|u| = 1): the coordinate axis least aligned with u,
// with its component along u removed.
template <class t_vec>
t_vec any_perpendicular(const t_vec& u) {
    std::size_t k = 0;
    for (std::size_t i = 1; i < u.size(); ++i)
        if (std::abs(u[i]) < std::abs(u[k]))
            k = i;
    t_vec p = create<t_vec>(u.size());
    p[k] = 1;
    const auto along = inner(u, p);
    for (std::size_t i = 0; i < u.size(); ++i)
        p[i] -= along * u[i];
    const auto len = norm(p);
    for (auto& x : p)
        x /= len;
    return p;
}

// Rotation by theta in the plane of the orthonormal pair (u, v), identity elsewhere;
// serves dimensions other than 3.
template <class t_mat, class t_vec>
t_mat plane_rotation(const t_vec& u, const t_vec& v, t_real theta) {
    const std::size_t n = u.size();
    const t_real s = std::sin(theta), c = std::cos(theta);
    t_mat R = unit<t_mat>(n, n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            R(i, j) += (c - 1) * (u[i] * u[j] + v[i] * v[j]) + s * (v[i] * u[j] - u[i] * v[j]);
    return R;
}

// Copy of the first n components.
template <class t_vec>
t_vec head(const t_vec& v, std::size_t n) {
    t_vec r = create<t_vec>(n);
    for (std::size_t i = 0; i < std::min(n, v.size()); ++i)
        r[i] = v[i];
    return r;
}

}  // namespace detail

// The rotation turning the direction of `from` into that of `to`. With `homogeneous`,
// four-component vectors are treated by their first three components. Opposite
// directions turn about `perp` when given, else about some axis perpendicular to `from`.
template <is_mat t_mat, is_vec t_vec>
t_mat rotation(const t_vec& from_in, const t_vec& to_in, const t_opt<t_vec>& perp, t_real eps, bool homogeneous) {
    const bool three = from_in.size() == 3 || (homogeneous && from_in.size() == 4);

    if (three) {
        const t_vec from = detail::head(from_in, 3);
        const t_vec to = detail::head(to_in, 3);
        const t_vec a = cross<t_vec>({from, to});
        const t_real y = norm(a);
        const t_real x = inner(from, to);
        t_real theta = std::atan2(y, x);

        if (std::abs(theta) <= eps)
            return unit<t_mat>(3, 3);

        t_vec axis;
        if (std::abs(theta - std::numbers::pi) <= eps) {
            theta = std::numbers::pi;
            if (perp) {
                axis = detail::head(*perp, 3);
                const t_real len = norm(axis);
                for (auto& c : axis)
                    c /= len;
            } else {
                t_vec u = from;
                const t_real len = norm(u);
                for (auto& c : u)
                    c /= len;
                axis = detail::any_perpendicular(u);
            }
        } else {
            axis = a;
            for (auto& c : axis)
                c /= y;
        }
        return rotation<t_mat, t_vec>(axis, theta, true);
    }

    // Other dimensions: turn within the plane spanned by the two directions.
    const std::size_t n = from_in.size();
    t_vec u = from_in;
    const t_real len_from = norm(u);
    for (auto& c : u)
        c /= len_from;
    t_vec w = to_in;
    const t_real len_to = norm(w);
    for (auto& c : w)
        c /= len_to;

    const t_real cos_theta = std::clamp(inner(u, w), t_real(-1), t_real(1));
    t_real theta = std::acos(cos_theta);
    if (std::abs(theta) <= eps)
        return unit<t_mat>(n, n);

    t_vec v = w;
    if (std::abs(theta - std::numbers::pi) <= eps) {
        theta = std::numbers::pi;
        v = perp ? *perp : detail::any_perpendicular(u);
    }
    const t_real along = inner(u, v);
    for (std::size_t i = 0; i < n; ++i)
        v[i] -= along * u[i];
    const t_real len_v = norm(v);
    for (auto& c : v)
        c /= len_v;
    return detail::plane_rotation<t_mat, t_vec>(u, v, theta);
}

template <is_mat t_mat, is_vec t_vec>
t_mat hom_rotation(const t_vec& from, const t_vec& to, const t_opt<t_vec>& perp = std::nullopt) {
    return hom_embed(rotation<t_mat, t_vec>(from, to, perp, 1e-6, true));
}

// Places an object modelled along `from`: the point is moved by translate_1, scaled by
// scale_1, turned so that `from` becomes `to`, scaled by scale_2 and moved by translate_2.
template <is_mat t_mat, is_vec t_vec>
t_mat get_arrow_matrix(const t_vec& to, t_real scale_1, const t_vec& translate_1, const t_vec& from, t_real scale_2,
                       const t_vec& translate_2, const t_opt<t_vec>& perp = std::nullopt) {
    t_mat M = unit<t_mat>(4, 4);
    M = prod(M, hom_translation<t_mat, t_vec>(translate_2));
    M = prod(M, hom_scaling<t_mat>(scale_2));
    M = prod(M, hom_rotation<t_mat, t_vec>(from, to, perp));
    M = prod(M, hom_scaling<t_mat>(scale_1));
    M = prod(M, hom_translation<t_mat, t_vec>(translate_1));
    return M;
}

// ----------------------------------------------------------------------------
// angles
// ----------------------------------------------------------------------------

// Angle from a to b. In 2D the signed difference of the polar angles (not wrapped); in 3D
// in [0, pi], negated when `perp` is given and points against a x b.
template <is_vec t_vec>
t_real angle(const t_vec& a, const t_vec& b, const t_opt<t_vec>& perp = std::nullopt) {
    if (a.size() != b.size())
        throw std::runtime_error("angle: vector sizes do not match.");

    if (a.size() == 2)
        return std::atan2(t_real(b[1]), t_real(b[0])) - std::atan2(t_real(a[1]), t_real(a[0]));

    if (a.size() == 3) {
        const t_vec c = cross(a, b);
        const t_real theta = std::atan2(t_real(norm(c)), t_real(inner(a, b)));
        if (perp && inner(*perp, c) < 0)
            return -theta;
        return theta;
    }

    throw std::runtime_error("angle: only implemented for size == 2 and size == 3.");
}

// ----------------------------------------------------------------------------
// averages and bounding boxes
// ----------------------------------------------------------------------------

// Component-wise mean; an empty list gives an empty (for fixed storage: zero) vector.
template <is_vec_list t_cont>
typename t_cont::value_type avg(const t_cont& vecs) {
    using t_vec = typename t_cont::value_type;
    using T = typename t_vec::value_type;
    if (vecs.size() == 0)
        return t_vec{};
    t_vec sum = create<t_vec>(std::begin(vecs)->size());
    for (const t_vec& v : vecs)
        for (std::size_t i = 0; i < sum.size(); ++i)
            sum[i] += v[i];
    for (auto& x : sum)
        x /= T(vecs.size());
    return sum;
}

template <is_vec t_vec>
t_vec avg(std::initializer_list<t_vec> vecs) {
    return avg<std::initializer_list<t_vec>>(vecs);
}

inline constexpr t_real g_real_max = std::numeric_limits<t_real>::max();

namespace detail {

// The starting box (+M, -M) in n dimensions.
template <class t_vec>
std::pair<t_vec, t_vec> open_box(std::size_t n) {
    t_vec lo = create<t_vec>(n), hi = create<t_vec>(n);
    for (std::size_t i = 0; i < lo.size(); ++i) {
        lo[i] = std::numeric_limits<typename t_vec::value_type>::max();
        hi[i] = std::numeric_limits<typename t_vec::value_type>::lowest();
    }
    return {lo, hi};
}

}  // namespace detail

// Component-wise minima and maxima of the points, starting from the given box when both
// ends are given, else from (+M, -M). An empty point list gives two zero vectors.
template <is_vec_list t_cont>
std::pair<typename t_cont::value_type, typename t_cont::value_type> bounding_box(
    const t_cont& points, const t_opt<typename t_cont::value_type>& min_start = std::nullopt,
    const t_opt<typename t_cont::value_type>& max_start = std::nullopt) {
    using t_vec = typename t_cont::value_type;

    if (std::size(points) == 0) {
        const std::size_t n = min_start ? min_start->size() : 0;
        return {create<t_vec>(n), create<t_vec>(n)};
    }

    const std::size_t n = std::begin(points)->size();
    auto [lo, hi] = (min_start && max_start) ? std::make_pair(*min_start, *max_start) : detail::open_box<t_vec>(n);
    for (const t_vec& pt : points)
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = std::min(lo[i], pt[i]);
            hi[i] = std::max(hi[i], pt[i]);
        }
    return {lo, hi};
}

// Box around all polygons; empty polygons are skipped, since merging one through the
// point version would reset the box gathered so far.
template <class t_polys>
    requires is_vec<typename t_polys::value_type::value_type>
        std::pair<typename t_polys::value_type::value_type, typename t_polys::value_type::value_type> bounding_box(
            const t_polys& polys) {
        using t_vec = typename t_polys::value_type::value_type;

        std::size_t n = t_vec::is_dynamic ? 0 : t_vec{}.size();
        for (const auto& poly : polys)
            if (std::size(poly) > 0) {
                n = std::begin(poly)->size();
                break;
            }

        auto box = detail::open_box<t_vec>(n);
        for (const auto& poly : polys)
            if (std::size(poly) > 0)
                box = bounding_box(poly, t_opt<t_vec>{box.first}, t_opt<t_vec>{box.second});
        return box;
    }

// Box around circles (or spheres) given as (centre, radius); an empty list gives (+M, -M).
template <class t_cont>
std::pair<std::remove_cvref_t<decltype(std::get<0>(*std::begin(std::declval<const t_cont&>())))>,
          std::remove_cvref_t<decltype(std::get<0>(*std::begin(std::declval<const t_cont&>())))>>
sphere_bounding_box(const t_cont& spheres) {
    using t_vec = std::remove_cvref_t<decltype(std::get<0>(*std::begin(spheres)))>;

    std::size_t n = t_vec::is_dynamic ? 0 : t_vec{}.size();
    if (std::size(spheres) > 0)
        n = std::get<0>(*std::begin(spheres)).size();

    auto [lo, hi] = detail::open_box<t_vec>(n);
    for (const auto& sphere : spheres) {
        const auto& centre = std::get<0>(sphere);
        const auto r = std::get<1>(sphere);
        for (std::size_t i = 0; i < n; ++i) {
            lo[i] = std::min<typename t_vec::value_type>(lo[i], centre[i] - r);
            hi[i] = std::max<typename t_vec::value_type>(hi[i], centre[i] + r);
        }
    }
    return {lo, hi};
}

// ----------------------------------------------------------------------------
// closest approach of two lines
// ----------------------------------------------------------------------------

// Closest points of the lines pos0 + s dir0 and pos1 + t dir1: (point on line 0, point on
// line 1, ok, distance, s, t); ok is false for parallel lines. Integer vectors are computed
// in reals and their points truncated toward zero.
template <is_vec t_vec>
std::tuple<t_vec, t_vec, bool, t_real, t_real, t_real> intersect_line_line(const t_vec& pos0, const t_vec& dir0,
                                                                           const t_vec& pos1, const t_vec& dir1,
                                                                           t_real eps = g_eps) {
    using T = typename t_vec::value_type;
    using t_vec_real = rebind_vec_t<t_vec, t_real>;
    const std::size_t n = pos0.size();

    auto to_real = [n](const t_vec& v) {
        t_vec_real r = create<t_vec_real>(n);
        for (std::size_t i = 0; i < n; ++i)
            r[i] = t_real(v[i]);
        return r;
    };
    const t_vec_real p0r = to_real(pos0), d0 = to_real(dir0);
    const t_vec_real p1r = to_real(pos1), d1 = to_real(dir1);

    t_vec_real r = create<t_vec_real>(n);
    for (std::size_t i = 0; i < n; ++i)
        r[i] = p0r[i] - p1r[i];

    const t_real a = inner(d0, d0);
    const t_real b = inner(d1, d1);
    const t_real e = inner(d0, d1);
    const t_real d = a * b - e * e;

    if (std::abs(d) <= eps)
        return {create<t_vec>(n), create<t_vec>(n), false, 0, 0, 0};

    const t_real e_d = e / d, b_d = b / d, a_d = a / d;
    t_real s = 0, t = 0;
    for (std::size_t i = 0; i < n; ++i) {
        s += r[i] * (e_d * d1[i] - b_d * d0[i]);
        t += r[i] * (a_d * d1[i] - e_d * d0[i]);
    }

    // Conversion to an integer element type truncates toward zero; nearly parallel lines can
    // meet far outside the integer range, so such points saturate at its ends.
    auto to_element = [](t_real x) -> T {
        if constexpr (std::is_integral_v<T>)
            return static_cast<T>(
                std::clamp(x, t_real(std::numeric_limits<T>::lowest()), t_real(std::numeric_limits<T>::max())));
        else
            return static_cast<T>(x);
    };
    t_vec pt0 = create<t_vec>(n), pt1 = create<t_vec>(n);
    for (std::size_t i = 0; i < n; ++i) {
        pt0[i] = to_element(p0r[i] + s * d0[i]);
        pt1[i] = to_element(p1r[i] + t * d1[i]);
    }

    t_real dist = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const t_real diff = t_real(pt1[i]) - t_real(pt0[i]);
        dist += diff * diff;
    }
    dist = std::sqrt(dist);
    if constexpr (std::is_integral_v<T>)
        dist = std::trunc(dist);

    return {pt0, pt1, true, dist, s, t};
}

// ----------------------------------------------------------------------------
// line against sphere
// ----------------------------------------------------------------------------

namespace detail {

// The up to two parameters t (in units of the normalised direction) where the line meets the
// sphere, in the order t = p + s, t = p - s, filtered as for intersect_line_sphere; returns
// how many were kept. Shared by the point list below and geo::collide_circle_poly, which
// must not allocate.
template <class t_vec>
std::size_t line_sphere_params(const t_vec& pos, const t_vec& dir, typename t_vec::value_type len, const t_vec& centre,
                               typename t_vec::value_type radius, bool segment_only, typename t_vec::value_type eps,
                               typename t_vec::value_type (&params)[2]) {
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
std::vector<t_vec> intersect_line_sphere(
    const t_vec& pos, const t_vec& dir_in, const t_vec& centre, typename t_vec::value_type radius, bool dir_normalised,
    bool segment_only, typename t_vec::value_type eps = std::numeric_limits<typename t_vec::value_type>::epsilon()) {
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
