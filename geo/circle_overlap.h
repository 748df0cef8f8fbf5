// A circle against the edges of a polygon: where it meets them, and whether it overlaps them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <vector>

#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace geo {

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
        const std::vector<t_vec> edge_pts = numx::intersect_line_sphere(p0, dir, centre, radius, false, segments_only,
                                                                        std::numeric_limits<t_real>::epsilon());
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
        if (numx::detail::line_sphere_params(p0, dir, len, centre, radius, true, std::numeric_limits<t_real>::epsilon(),
                                             params) > 0)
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
