// Collision and angular-limit checks, the closest approach and the floor plan of the instrument
// space at its current angles, on the same kernel that the configuration-space image runs, so
// that all give one verdict.
#include "instrument/collision_scene.h"
#include "instrument/floor_plan.h"
#include "instrument/instrument.h"

bool InstrumentSpace::CheckCollision2D() const {
    const collision::Scene scene(*this, m_eps, m_poly_inters_method);
    collision::Scratch scratch;
    return collision::collides(scene, collision::pose_of(*this), scratch);
}

bool InstrumentSpace::CheckAngularLimits() const {
    return collision::detail::within(collision::detail::limits_of(*this), collision::pose_of(*this));
}

std::tuple<t_real, std::string, std::string> InstrumentSpace::GetClosestApproach() const {
    const collision::Scene scene(*this, m_eps, m_poly_inters_method);
    collision::Scratch scratch;
    const collision::Approach approach = collision::closest_approach(scene, collision::pose_of(*this), scratch);
    if (approach.pair == collision::Approach::NO_PAIR)
        return {approach.distance, "", ""};
    const collision::TestedPair& pair = scene.GetPairs()[approach.pair];
    return {approach.distance, collision::name_of(scene, pair.a), collision::name_of(scene, pair.b)};
}

collision::FloorPlan InstrumentSpace::GetFloorPlan() const {
    const collision::Scene scene(*this, m_eps, m_poly_inters_method);
    return collision::floor_plan(scene, collision::pose_of(*this));
}
