// Lines and segments in the plane: intersection, distance of a point, containment in a
// polygon given by its edges, and the length of a polyline.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace numx {

// Foot of the perpendicular from pt onto the line pos + t * dir: (foot, distance, t).
template <class t_vec>
std::tuple<t_vec, typename t_vec::value_type, typename t_vec::value_type> project_line(const t_vec& pt,
                                                                                       const t_vec& pos,
                                                                                       const t_vec& dir,
                                                                                       bool dir_normalised) {
    using T = typename t_vec::value_type;
    t_vec d = dir;
    if (!dir_normalised) {
        const T len = norm(dir);
        for (auto& c : d)
            c /= len;
    }
    T t = 0;
    for (std::size_t i = 0; i < pt.size(); ++i)
        t += (pt[i] - pos[i]) * d[i];
    t_vec foot = pos;
    T dist2 = 0;
    for (std::size_t i = 0; i < pt.size(); ++i) {
        foot[i] = pos[i] + t * d[i];
        dist2 += (pt[i] - foot[i]) * (pt[i] - foot[i]);
    }
    return {foot, std::sqrt(dist2), t};
}

// Distance of pt from the line through a and b, or from the segment a-b.
template <class t_vec>
typename t_vec::value_type dist_pt_line(const t_vec& pt, const t_vec& a, const t_vec& b, bool infinite_line) {
    using T = typename t_vec::value_type;
    t_vec dir = b;
    for (std::size_t i = 0; i < dir.size(); ++i)
        dir[i] -= a[i];
    const auto [foot, d, t_unused] = project_line(pt, a, dir, false);
    if (infinite_line)
        return d;

    // position of the foot along the segment, read in its longer coordinate
    const std::size_t k = std::abs(b[1] - a[1]) > std::abs(b[0] - a[0]) ? 1 : 0;
    const T t = (foot[k] - a[k]) / (b[k] - a[k]);
    if (t >= 0 && t <= 1)
        return d;

    auto dist = [&pt](const t_vec& q) {
        T sum = 0;
        for (std::size_t i = 0; i < pt.size(); ++i)
            sum += (pt[i] - q[i]) * (pt[i] - q[i]);
        return std::sqrt(sum);
    };
    return std::abs(t - 1) > std::abs(t) ? dist(a) : dist(b);
}

}  // namespace numx

namespace geo {

// Intersection of the lines p0-p1 and q0-q1: (found, point on the first line). With
// only_segments both parameters must lie in [0, 1), or [-eps, 1 + eps) with eps_range; the
// half-open range lets a ray through a shared polygon vertex count one crossing, not two.
// With check_points the closest points on both lines must agree within eps.
template <class t_vec>
std::pair<bool, t_vec> intersect_lines(const t_vec& p0, const t_vec& p1, const t_vec& q0, const t_vec& q1,
                                       bool only_segments, typename t_vec::value_type eps, bool eps_range,
                                       bool check_points) {
    using T = typename t_vec::value_type;
    const t_vec none = numx::zero<t_vec>(p0.size());

    if (only_segments) {
        for (std::size_t i = 0; i < 2; ++i) {
            const auto [p_lo, p_hi] = std::minmax(p0[i], p1[i]);
            const auto [q_lo, q_hi] = std::minmax(q0[i], q1[i]);
            if (p_hi < q_lo || q_hi < p_lo)
                return {false, none};
        }
    }

    t_vec dp = p1, dq = q1;
    for (std::size_t i = 0; i < dp.size(); ++i) {
        dp[i] -= p0[i];
        dq[i] -= q0[i];
    }
    const auto [pt0, pt1, valid, dist, t0, t1] = numx::intersect_line_line(p0, dp, q0, dq, eps);
    if (!valid)
        return {false, none};

    if (only_segments) {
        const T lo = eps_range ? -eps : T(0);
        const T hi = eps_range ? T(1) + eps : T(1);
        if (!(t0 >= lo && t0 < hi && t1 >= lo && t1 < hi))
            return {false, none};
    }

    bool ok = true;
    if (check_points)
        for (std::size_t i = 0; i < pt0.size(); ++i)
            ok = ok && std::abs(pt0[i] - pt1[i]) <= eps;
    return {ok, pt0};
}

// Extent of a list of segments and the default far end of a ray-casting test: four times
// the largest start x and twice the largest start y, each at least 0.
template <class t_vec>
struct LinesBounds {
    using T = typename t_vec::value_type;
    T min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    T far_x = 0, far_y = 0;
};

template <class t_vec, class t_line>
LinesBounds<t_vec> lines_bounds(const std::vector<t_line>& lines) {
    LinesBounds<t_vec> bounds;
    if (lines.empty())
        return bounds;
    bounds.min_x = bounds.max_x = lines[0].first[0];
    bounds.min_y = bounds.max_y = lines[0].first[1];
    for (const auto& [a, b] : lines) {
        bounds.min_x = std::min({bounds.min_x, a[0], b[0]});
        bounds.max_x = std::max({bounds.max_x, a[0], b[0]});
        bounds.min_y = std::min({bounds.min_y, a[1], b[1]});
        bounds.max_y = std::max({bounds.max_y, a[1], b[1]});
        bounds.far_x = std::max(bounds.far_x, a[0]);
        bounds.far_y = std::max(bounds.far_y, a[1]);
    }
    bounds.far_x *= 4;
    bounds.far_y *= 2;
    return bounds;
}

// pt_inside_poly with the extent of the lines computed once by the caller, for callers that
// test many points against the same lines.
template <class t_vec, class t_line>
bool pt_inside_poly(const std::vector<t_line>& lines, const LinesBounds<t_vec>& bounds, const t_vec& pt,
                    std::size_t begin, std::size_t end, const std::type_identity_t<t_vec>* outside_pt,
                    typename t_vec::value_type eps) {
    if (lines.empty())
        return false;
    if (pt[0] < bounds.min_x || pt[0] > bounds.max_x || pt[1] < bounds.min_y || pt[1] > bounds.max_y)
        return false;

    t_vec far = pt;
    if (outside_pt) {
        far = *outside_pt;
    } else {
        far[0] = bounds.far_x;
        far[1] = bounds.far_y;
    }

    if (begin >= end)
        end = lines.size();
    end = std::min(end, lines.size());
    if (begin >= end)
        return false;

    std::size_t crossings = 0;
    for (std::size_t i = begin; i < end; ++i)
        if (intersect_lines(pt, far, lines[i].first, lines[i].second, true, eps, false, false).first)
            ++crossings;
    return crossings % 2 == 1;
}

// Ray-casting test of pt against the closed polygon of lines[begin, end); begin >= end means
// up to the last line. The ray ends at outside_pt, or far beyond every segment start.
template <class t_vec, class t_line>
bool pt_inside_poly(const std::vector<t_line>& lines, const t_vec& pt, std::size_t begin, std::size_t end,
                    const std::type_identity_t<t_vec>* outside_pt, typename t_vec::value_type eps) {
    return pt_inside_poly(lines, lines_bounds<t_vec>(lines), pt, begin, end, outside_pt, eps);
}

// Sum of the distances between consecutive points.
template <class t_vec>
typename t_vec::value_type path_length(const std::vector<t_vec>& pts) {
    using T = typename t_vec::value_type;
    T len = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        T sum = 0;
        for (std::size_t k = 0; k < pts[i].size(); ++k)
            sum += (pts[i][k] - pts[i - 1][k]) * (pts[i][k] - pts[i - 1][k]);
        len += std::sqrt(sum);
    }
    return len;
}

}  // namespace geo
