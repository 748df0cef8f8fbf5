// Where the instrument stands at a position (a4, a2) of the configuration space, and whether it
// may stand there: the one placement and verdict of the image and its certified blocks, of the
// path search's start and target, of the move check and of the module's tools.
//
// Two rules place it, because the image and the search ask different questions:
// - IMAGE: the image is one plane of positions, so every angle off the plane is tied to one in
//   it: the arms at a4, at a2 (the moving crystal) and at the fixed angle (the other crystal),
//   every table at half its arm's angle. For a crystal that is where it reflects; for the
//   sample table it stands in for the sample's orientation, which the image cannot know.
// - SEARCH: a start or a target is a position the instrument is asked to hold, so only the
//   angles that the search drives are set: a4, and the moving crystal's arm with its table at
//   half of it; the sample table and the fixed crystal, arm and table, stay where they stand.
// The sample table differs between the two (half of a4 against where it stands), and so does
// the fixed crystal's table where it does not stand at half its arm. A position may pass one
// rule and fail the other, which is why the search asks both: the instrument by its rule, and
// the image's pixel. Under both rules the incoming angles stay where they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "instrument/collision_scene.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"

enum class PlacementRule : std::uint8_t { IMAGE, SEARCH };

// Which crystal moves along the vertical image axis, and the angle at which the other stays.
struct ConfigSpaceAxes {
    bool mono_moves = true;
    t_real fixed_angle = 0;
};

// The fixed angle is the other crystal's arm as it stands in the space or in the scene's pose.
ConfigSpaceAxes config_space_axes(const InstrumentSpace& space, bool mono_moves);
ConfigSpaceAxes config_space_axes(const collision::Scene& scene, bool mono_moves);

// The image's rule in place: sets every arm and table of `pose` for (a4, a2) (radians, senses
// applied) and leaves the incoming angles, so that a loop over pixels keeps one pose.
void set_config_space_pose(collision::Pose& pose, const ConfigSpaceAxes& axes, t_real a4, t_real a2);

// The pose at (a4, a2) (radians, senses applied) by the rule, over the angles of the scene.
collision::Pose placed_pose(const collision::Scene& scene, const ConfigSpaceAxes& axes, PlacementRule rule, t_real a4,
                            t_real a2);

// The verdict on a pose, as a pixel value: outside the angular limits (no collision test then),
// else colliding or free.
std::uint8_t config_space_pixel(const collision::Scene& scene, const collision::Pose& pose,
                                collision::Scratch& scratch);

// The verdict at (a4, a2) by the rule.
std::uint8_t position_verdict(const collision::Scene& scene, const ConfigSpaceAxes& axes, PlacementRule rule, t_real a4,
                              t_real a2, collision::Scratch& scratch);

/// The verdict on the instrument of space placed at (a4, a2), in radians with the scattering
/// senses applied (the instrument's angles), as a pixel value of the configuration space: 240
/// outside the angular limits (no collision test then), else 255 colliding or 0 free. a2 is the
/// monochromator's scattering angle when mono_moves is True (kf fixed), else the analyser's.
/// rule PlacementRule_IMAGE places the instrument as the image does: the arms at a4 and a2, the
/// other crystal's arm where it stands in space, every table at half its arm's angle.
/// PlacementRule_SEARCH places it as the path search checks its start and target: a4, and the
/// moving crystal's arm with its table at half of it; the sample table and the other crystal
/// stay where they stand. Under both rules the incoming angles stay as they are, and space
/// itself is left unchanged.
///
/// The check runs on a scene of its own, with the epsilon and polygon method of a copy of space
/// (the defaults, as for the image), and builds that scene on every call: for single positions,
/// not for loops over many.
std::uint8_t position_verdict(const InstrumentSpace& space, bool mono_moves, PlacementRule rule, t_real a4, t_real a2);

// Rows [first, end) of the image checked pixel by pixel with the kernel, one scratch per row;
// a4 per column and a2 per row (radians, senses applied). `rows` holds the rows one after the
// other.
void config_space_rows_per_pixel(const collision::Scene& scene, const ConfigSpaceAxes& axes,
                                 const std::vector<t_real>& a4, const std::vector<t_real>& a2, std::size_t first,
                                 std::size_t end, std::uint8_t* rows);

// The image's rule on the script-facing model, setter by setter, and its verdict by the model's
// own checks: the reference that tests and benchmarks hold the kernel to.
void set_config_space_angles(InstrumentSpace& space, const ConfigSpaceAxes& axes, t_real a4, t_real a2);
std::uint8_t config_space_pixel(const InstrumentSpace& space);
