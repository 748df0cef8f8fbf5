#include "paths/floor_plan.h"

#include "paths/placement.h"

collision::FloorPlan floor_plan(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2) {
    const collision::Scene scene(space);
    return collision::floor_plan(
        scene, placed_pose(scene, config_space_axes(scene, mono_moves), PlacementRule::IMAGE, a4, a2));
}
