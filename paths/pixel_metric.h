// The configuration-space pixels as angles and the length of a move between them: the grid of
// an image over its angle ranges, and the metric of the path search on it (radians, or motor
// travel time when the motor speeds are used).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "numerics/numx.h"
#include "paths/config_space.h"

// A pixel coordinate truncated toward zero; values beyond the integer range (and NaN) land
// outside every image.
inline t_int pixel_of(t_real x) {
    if (std::isnan(x))
        return std::numeric_limits<t_int>::lowest();
    return t_int(
        std::clamp(x, t_real(std::numeric_limits<t_int>::lowest()), t_real(std::numeric_limits<t_int>::max())));
}

// The angle ranges (radians, without the scattering senses) of an image of width x height
// pixels: column x belongs to a4, row y to the moving crystal's a2.
struct PixelGrid {
    t_real range_a4[2]{0, 3.141592653589793};
    t_real range_a2[2]{0, 3.141592653589793};
    std::size_t width = 0, height = 0;

    // (a4, a2) of a pixel position; exact at both ends of each range.
    t_vec2 Angle(t_real x, t_real y) const {
        t_vec2 angle;
        angle[0] = pixel_angle(range_a4, x, width);
        angle[1] = pixel_angle(range_a2, y, height);
        return angle;
    }
    t_vec2 Angle(const t_vec2& pix) const { return Angle(pix[0], pix[1]); }

    // The pixel position of (a4, a2); neither rounded nor clamped to the image.
    t_vec2 Pixel(t_real a4, t_real a2) const {
        t_vec2 pix;
        pix[0] = std::lerp(0., t_real(width), (a4 - range_a4[0]) / (range_a4[1] - range_a4[0]));
        pix[1] = std::lerp(0., t_real(height), (a2 - range_a2[0]) / (range_a2[1] - range_a2[0]));
        return pix;
    }
    t_vec2 Pixel(const t_vec2& angle) const { return Pixel(angle[0], angle[1]); }
};

// The length of angular moves on a grid: the Euclidean norm of (delta a4, delta a2), or with
// the motor speeds the travel time of the slower motor's share, sqrt((da / v_a)^2 + (da4 / v_s)^2).
struct PixelMetric {
    PixelGrid grid;
    bool use_speeds = false;
    t_real speed_a = 1;  // outgoing-angle speed of the moving crystal
    t_real speed_s = 1;  // outgoing-angle speed of the sample

    t_real Length(const t_vec2& delta) const {
        if (!use_speeds)
            return std::hypot(delta[0], delta[1]);
        const t_real t_a = delta[1] / speed_a;
        const t_real t_s = delta[0] / speed_s;
        return std::sqrt(t_a * t_a + t_s * t_s);
    }

    // The length of the move between two pixel positions.
    t_real Between(const t_vec2& pix1, const t_vec2& pix2) const {
        const t_vec2 a = grid.Angle(pix1), b = grid.Angle(pix2);
        t_vec2 delta;
        delta[0] = a[0] - b[0];
        delta[1] = a[1] - b[1];
        return Length(delta);
    }

    // The lengths of a step of one pixel along x and along y.
    std::pair<t_real, t_real> StepLengthsXY() const {
        const t_vec2 origin = grid.Angle(0, 0), corner = grid.Angle(1, 1);
        t_vec2 step_x, step_y;
        step_x[0] = corner[0] - origin[0];
        step_x[1] = 0;
        step_y[0] = 0;
        step_y[1] = corner[1] - origin[1];
        return {Length(step_x), Length(step_y)};
    }

    // The shortest and the longest length of a step of one pixel.
    std::pair<t_real, t_real> StepLengths() const {
        const auto [len_x, len_y] = StepLengthsXY();
        return {std::min(len_x, len_y), std::max(len_x, len_y)};
    }
};
