// The first, quadratic contour simplification, kept as the oracle of the tests and the
// benchmark.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "geo/contours.h"
#include "geo/lines.h"

namespace reference {

// geo::simplify_contour as it was first written: every removal erases from the vector and
// every shortcut is tested against every edge, quadratic in the contour's length. The
// oracle for the linear version, which must give the same vertices.
template <class t_contourvec, class T>
void simplify_contour_by_erase(std::vector<t_contourvec>& contour, T dist, T angle_eps, T eps) {
    constexpr double pi = std::numbers::pi;
    auto at = [&contour](std::size_t i) -> const t_contourvec& { return contour[i % contour.size()]; };
    auto erase = [&contour](std::size_t i) { contour.erase(contour.begin() + std::ptrdiff_t(i % contour.size())); };

    // repeated vertices
    for (std::size_t i = 0; contour.size() > 1 && i < contour.size() + 1;) {
        if (geo::detail::equals(at(i), at(i + 1), eps))
            erase(i);
        else
            ++i;
    }

    // one-pixel steps: p0 -> p1 and p2 -> p3 parallel, p1 -> p2 axis-aligned and across them.
    // Four vertices of one straight run are no step: removing p2 and p3 would join p1 to the
    // vertex after p3, and where p3 is a corner that cuts the corner off, leaving obstacle
    // pixels on the free side of the contour. The straight pass below removes them safely.
    for (std::size_t i = 0; contour.size() >= 4 && i + 1 < contour.size() + 1; ++i) {
        const t_vec2 p0 = geo::detail::to_real(at(i)), p1 = geo::detail::to_real(at(i + 1));
        const t_vec2 p2 = geo::detail::to_real(at(i + 2)), p3 = geo::detail::to_real(at(i + 3));
        if (std::hypot(p3[0] - p0[0], p3[1] - p0[1]) > double(dist))
            continue;
        const double theta_m = geo::detail::angle_of(geo::detail::diff(p2, p1));
        bool axis_aligned = false;
        for (double axis : {0., pi / 2, pi, 3 * pi / 2})
            axis_aligned = axis_aligned || std::abs(theta_m - axis) <= double(angle_eps);
        if (!axis_aligned)
            continue;
        const double theta_a = geo::detail::angle_of(geo::detail::diff(p1, p0));
        const double theta_c = geo::detail::angle_of(geo::detail::diff(p3, p2));
        if (std::abs(theta_a - theta_c) > double(angle_eps))
            continue;
        const double turn = std::fmod(std::abs(theta_m - theta_a), pi);
        if (turn <= double(angle_eps) || pi - turn <= double(angle_eps))
            continue;
        erase(i + 3);
        erase(i + 2);
    }

    // straight and reversing vertices, where the shortcut stays clear of the contour
    auto shortcut_free = [&](const t_contourvec& prev, const t_contourvec& cur, const t_contourvec& next) {
        const t_vec2 a = geo::detail::to_real(prev), b = geo::detail::to_real(next);
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const t_contourvec& e0 = at(i);
            const t_contourvec& e1 = at(i + 1);
            if (geo::detail::equals(e0, prev, eps) || geo::detail::equals(e0, cur, eps) ||
                geo::detail::equals(e1, cur, eps) || geo::detail::equals(e1, next, eps))
                continue;
            if (geo::intersect_lines(a, b, geo::detail::to_real(e0), geo::detail::to_real(e1), true, t_real(eps), false,
                                     true)
                    .first)
                return false;
        }
        return true;
    };
    for (std::size_t k = 1; k + 1 < 2 * contour.size();) {
        const t_contourvec prev = at(k - 1), cur = at(k), next = at(k + 1);
        const double in = std::atan2(double(cur[1]) - double(prev[1]), double(cur[0]) - double(prev[0]));
        const double out = std::atan2(double(next[1]) - double(cur[1]), double(next[0]) - double(cur[0]));
        double d = std::fmod(out - in, 2 * pi);
        if (d < 0)
            d += 2 * pi;
        const double t = d > pi ? std::abs(d - 2 * pi) : std::abs(d);
        if ((t < double(angle_eps) || std::abs(t - pi) <= double(angle_eps)) && shortcut_free(prev, cur, next))
            erase(k);
        else
            ++k;
    }
}

}  // namespace reference
