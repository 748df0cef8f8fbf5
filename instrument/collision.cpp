// Collision and angular-limit checks of the instrument space at its current angles, on the
// same kernel that the configuration-space image runs, so that both give one verdict.
#include "instrument/collision_scene.h"
#include "instrument/instrument.h"

bool InstrumentSpace::CheckCollision2D() const {
    const collision::Scene scene(*this, m_eps, m_poly_inters_method);
    collision::Scratch scratch;
    return collision::collides(scene, collision::pose_of(*this), scratch);
}

bool InstrumentSpace::CheckAngularLimits() const {
    return collision::detail::within(collision::detail::limits_of(*this), collision::pose_of(*this));
}
