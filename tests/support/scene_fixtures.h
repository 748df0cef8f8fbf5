// Instruments and positions for the collision-kernel tests: the files of the repository,
// random instruments from a fixed seed, and the two ways of asking for a verdict (the kernel on
// a scene, the angle setters on a space).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "instrument/collision_scene.h"
#include "instrument/instrument.h"

namespace scene_fixtures {

std::string source_file(const std::string& relative);
InstrumentSpace load_space(const std::string& relative);

// Random boxes (some tilted, some without depth), cylinders and spheres on every side of every
// axis and as walls; random axis offsets, incoming angles and limits.
InstrumentSpace random_space(unsigned seed);

// Sets all nine angles of the space through the axis setters.
void set_pose(InstrumentSpace& space, const collision::Pose& pose);

// A pose with every angle drawn from [-pi, pi).
collision::Pose random_pose(std::mt19937& rng);

// Positions that mix the patterns a caller produces: jumps to random poses, one angle changed
// at a time (any of the nine), an arm and the next station turned against each other, and image
// rows (only the sample and analyser angles change).
std::vector<collision::Pose> pose_walk(unsigned seed, std::size_t n);

// Which crystal the image's vertical axis moves.
enum class Mode { KF_FIXED, KI_FIXED };

struct Grid {
    t_real a4_start, a4_step;
    std::size_t width;
    t_real a2_start, a2_step;
    std::size_t height;
};

// The image pixel values.
constexpr std::uint8_t FREE = 0, FORBIDDEN = 240, COLLISION = 255;

// Outgoing and internal angles of pixel (x, y) of the image, the other angles as in `base`.
collision::Pose image_pose(const collision::Pose& base, Mode mode, t_real fixed, t_real a4, t_real a2);

// The image as the setter-by-setter protocol gives it: per row a copy of the space, per pixel
// the angles set and CheckAngularLimits and CheckCollision2D asked. With `reference`, the
// collision verdict comes from the footprints of the 3-D transforms instead.
std::vector<std::uint8_t> image_by_setters(const InstrumentSpace& space, Mode mode, const Grid& grid,
                                           bool reference = false);

// The image from the kernel: one scene, one scratch per row.
std::vector<std::uint8_t> image_by_kernel(const InstrumentSpace& space, Mode mode, const Grid& grid);
std::vector<std::uint8_t> image_rows_by_kernel(const collision::Scene& scene, Mode mode, const Grid& grid,
                                               std::size_t first_row, std::size_t end_row);

}  // namespace scene_fixtures
