// How the configuration-space image places the instrument at a pixel, shared by the image
// computation, its tests and its benchmarks.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "instrument/collision_scene.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"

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

// Which crystal moves along the vertical image axis, and the angle at which the other stays.
struct ConfigSpaceAxes {
    bool mono_moves = true;
    t_real fixed_angle = 0;
};

ConfigSpaceAxes config_space_axes(const InstrumentSpace& space, bool mono_moves);

// Sets the outgoing angles of a pixel (a4, a2 in radians, senses applied) and the internal
// angles to half of them, setter by setter on the instrument model.
void set_config_space_angles(InstrumentSpace& space, const ConfigSpaceAxes& axes, t_real a4, t_real a2);

// The same placement as a pose for the collision kernel.
void set_config_space_pose(collision::Pose& pose, const ConfigSpaceAxes& axes, t_real a4, t_real a2);

// The pixel value of the space's current position: limits first, then collisions.
std::uint8_t config_space_pixel(const InstrumentSpace& space);
std::uint8_t config_space_pixel(const collision::Scene& scene, const collision::Pose& pose,
                                collision::Scratch& scratch);

// Rows [first, end) of the image checked pixel by pixel with the kernel, one scratch per row;
// a4 per column and a2 per row (radians, senses applied). `rows` holds the rows one after the
// other.
void config_space_rows_per_pixel(const collision::Scene& scene, const ConfigSpaceAxes& axes,
                                 const std::vector<t_real>& a4, const std::vector<t_real>& a2, std::size_t first,
                                 std::size_t end, std::uint8_t* rows);
