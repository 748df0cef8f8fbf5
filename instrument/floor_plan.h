// The instrument in the floor plane as the collision check sees it at a pose, for drawing: every
// footprint that `collides` compares, placed by the same placement and named, the frames of the
// axes (where the beam runs), and which tested pairs overlap or come closest. Once per picture,
// not per pixel: these allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "instrument/collision_scene.h"

namespace collision {

// One object's footprint at a pose: a polygon (a box) or a circle (a cylinder or sphere).
struct Footprint {
    static constexpr std::uint8_t WALL = FootprintRef::WALL;
    std::string name;          // as `name_of` gives it
    std::uint8_t axis = WALL;  // 0 monochromator, 1 sample, 2 analyser, WALL
    std::uint8_t side = 0;     // 0 incoming, 1 internal, 2 outgoing; 0 for walls
    bool is_poly = false;
    footprint::t_poly poly{};      // counter-clockwise, where is_poly
    footprint::t_circle circle{};  // otherwise
};

// The footprints of the scene at the pose (which must be finite): the walls in the scene's
// order, then the monochromator, the sample and the analyser, each side by side in the order
// incoming, internal, outgoing, of a side its boxes and then its circles.
std::vector<Footprint> footprints(const Scene& scene, const Pose& pose);

// Where in `footprints` the footprint of a tested pair stands.
std::size_t footprint_index(const Scene& scene, const FootprintRef& footprint);

// The tested pairs (indices into GetPairs()) that collide at the pose, in their order: empty
// exactly where `collides` is false. A pose that is not finite has none to name.
std::vector<std::size_t> colliding_pairs(const Scene& scene, const Pose& pose);

// Everything a floor plan shows at one pose.
struct FloorPlan {
    std::vector<Footprint> footprints;
    // Per axis: the incoming frame (the axis's place, the beam arriving along its x direction),
    // the internal frame (its table) and the outgoing frame (the beam leaving along its x
    // direction).
    std::array<footprint::Frame, 3> incoming{}, internal{}, outgoing{};
    bool within_limits = true;
    bool collides = false;
    // Index pairs into footprints: every pair that the check compares, in the order it compares
    // them; the colliding pairs; and the closest pair with its distance (no pair without a
    // tested pair).
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::pair<std::size_t, std::size_t>> colliding;
    bool has_closest = false;
    std::pair<std::size_t, std::size_t> closest{};
    t_real distance = 0;
    // Where the closest pair comes nearest: a point on the boundary of each footprint, in the
    // order of `closest`, `distance` apart (up to rounding); where the pair overlaps or touches,
    // any two points of theirs.
    std::pair<t_vec2, t_vec2> nearest{};
};

// The floor plan at the pose; std::invalid_argument for a pose with an angle that is not
// finite, which cannot be placed.
FloorPlan floor_plan(const Scene& scene, const Pose& pose);

}  // namespace collision
