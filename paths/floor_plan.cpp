/*
 * Each call builds its own collision scene from the space, poses it by the image's placement rule
 * and draws the plan from both, the second overload first overwriting two internal angles.
 */
#include "paths/floor_plan.h"

#include "paths/placement.h"

collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2) {
    const collision::Scene scene(space);
    return collision::floor_plan(
        scene, placed_pose(scene, config_space_axes(scene, mono_moves), PlacementRule::IMAGE, a4, a2));
}

collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2, t_real table,
                                t_real sample_table) {
    const collision::Scene scene(space);
    collision::Pose pose = placed_pose(scene, config_space_axes(scene, mono_moves), PlacementRule::IMAGE, a4, a2);
    // the tables as MoveCheck sets a drive's pose: the arms as the image has them
    pose.internal[mono_moves ? 0 : 2] = table;
    // Entry 1 is the sample's; the entry not written, 2 when the monochromator moves and 0
    // otherwise, keeps the angle from placed_pose.
    pose.internal[1] = sample_table;
    return collision::floor_plan(scene, pose);
}
