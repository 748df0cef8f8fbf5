// The extent of the configuration-space image and the angles of its pixels, shared by the image
// computation, its tests and its benchmarks; the image places the instrument by the image's
// rule of paths/placement.h.
#pragma once

#include <cmath>
#include <cstddef>

#include "numerics/numx.h"
#include "paths/placement.h"

// The largest image the configuration space may have (pixels).
inline constexpr std::size_t max_config_space_pixels = std::size_t(1) << 31;

// The largest width or height: bounds the arrays kept per column and per row.
inline constexpr std::size_t max_config_space_extent = std::size_t(1) << 20;

// The angle of the pixel coordinate `pixel` along an image axis of `size` pixels over the range
// [start, end]; std::lerp is exact at both ends and monotonic, so pixel 0 and pixel `size` map to
// the range ends exactly.
inline t_real pixel_angle(const t_real (&range)[2], t_real pixel, std::size_t size) {
    return std::lerp(range[0], range[1], pixel / t_real(size));
}
