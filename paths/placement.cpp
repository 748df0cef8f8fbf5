// The placement of the instrument at a configuration-space position and its verdict.
#include "paths/placement.h"

#include "paths/enums.h"

// Turns a position (a4, a2) into a pose by one of two placement rules, then into a pixel value by
// testing angular limits before collisions. The image rule and the verdict each exist twice, on
// the scene's pose and on the instrument's own axes, so a change to one form must be mirrored in
// the other. The axes are built first, because they capture the resting crystal's angle that the
// image rule writes back at each position.
ConfigSpaceAxes config_space_axes(const InstrumentSpace& space, bool mono_moves) {
    const Instrument& instr = space.GetInstrument();
    return {mono_moves,
            mono_moves ? instr.GetAnalyser().GetAxisAngleOut() : instr.GetMonochromator().GetAxisAngleOut()};
}

// The pose's arrays run monochromator, sample, analyser, so the resting crystal is index 2 when
// the monochromator moves, else 0.
ConfigSpaceAxes config_space_axes(const collision::Scene& scene, bool mono_moves) {
    return {mono_moves, scene.GetPose().out[mono_moves ? 2 : 0]};
}

void set_config_space_pose(collision::Pose& pose, const ConfigSpaceAxes& axes, t_real a4, t_real a2) {
    pose.out[0] = axes.mono_moves ? a2 : axes.fixed_angle;
    pose.out[1] = a4;
    pose.out[2] = axes.mono_moves ? axes.fixed_angle : a2;
    // With mono_moves, fixed_angle 1.2, a4 0.8 and a2 0.6, out becomes {0.6, 0.8, 1.2} and
    // internal {0.3, 0.4, 0.6}.
    for (std::size_t i = 0; i < 3; ++i)
        pose.internal[i] = 0.5 * pose.out[i];
}

collision::Pose placed_pose(const collision::Scene& scene, const ConfigSpaceAxes& axes, PlacementRule rule, t_real a4,
                            t_real a2) {
    collision::Pose pose = scene.GetPose();
    if (rule == PlacementRule::IMAGE) {
        set_config_space_pose(pose, axes, a4, a2);
        return pose;
    }
    // This picks the moving crystal, the opposite index to the one config_space_axes reads. The
    // fixed angle is not used here: the other crystal keeps the angles copied from the scene.
    const std::size_t crystal = axes.mono_moves ? 0 : 2;
    pose.out[crystal] = a2;
    pose.internal[crystal] = a2 / 2;
    pose.out[1] = a4;
    return pose;
}

std::uint8_t config_space_pixel(const collision::Scene& scene, const collision::Pose& pose,
                                collision::Scratch& scratch) {
    // A pose that is both out of limits and colliding counts as a forbidden angle.
    if (!collision::within_limits(scene, pose))
        return PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE;
    return collision::collides(scene, pose, scratch) ? PATHSBUILDER_PIXEL_VALUE_COLLISION
                                                     : PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
}

std::uint8_t position_verdict(const collision::Scene& scene, const ConfigSpaceAxes& axes, PlacementRule rule, t_real a4,
                              t_real a2, collision::Scratch& scratch) {
    return config_space_pixel(scene, placed_pose(scene, axes, rule, a4, a2), scratch);
}

std::uint8_t position_verdict(const InstrumentSpace& space, bool mono_moves, PlacementRule rule, t_real a4, t_real a2) {
    const collision::Scene scene(space);
    collision::Scratch scratch;
    return position_verdict(scene, config_space_axes(scene, mono_moves), rule, a4, a2, scratch);
}

void config_space_rows_per_pixel(const collision::Scene& scene, const ConfigSpaceAxes& axes,
                                 const std::vector<t_real>& a4, const std::vector<t_real>& a2, std::size_t first,
                                 std::size_t end, std::uint8_t* rows) {
    // One pose can serve all pixels because each placement overwrites every out and internal
    // entry, leaving nothing from the previous pixel.
    collision::Pose pose = scene.GetPose();
    for (std::size_t y = first; y < end; ++y) {
        collision::Scratch scratch;
        // Rows are stored relative to first: with first 10 and 100 columns, y = 12 starts at
        // offset 200.
        std::uint8_t* row = rows + (y - first) * a4.size();
        for (std::size_t x = 0; x < a4.size(); ++x) {
            set_config_space_pose(pose, axes, a4[x], a2[y]);
            row[x] = config_space_pixel(scene, pose, scratch);
        }
    }
}

void set_config_space_angles(InstrumentSpace& space, const ConfigSpaceAxes& axes, t_real a4, t_real a2) {
    Instrument& instr = space.GetInstrument();
    Axis& mono = instr.GetMonochromator();
    Axis& sample = instr.GetSample();
    Axis& ana = instr.GetAnalyser();
    mono.SetAxisAngleOut(axes.mono_moves ? a2 : axes.fixed_angle);
    sample.SetAxisAngleOut(a4);
    ana.SetAxisAngleOut(axes.mono_moves ? axes.fixed_angle : a2);
    // The tables follow the arms just set, so this must come after the SetAxisAngleOut calls.
    mono.SetAxisAngleInternal(0.5 * mono.GetAxisAngleOut());
    sample.SetAxisAngleInternal(0.5 * a4);
    ana.SetAxisAngleInternal(0.5 * ana.GetAxisAngleOut());
}

// Judges the space as it stands, so set_config_space_angles has to run before it for each
// position.
std::uint8_t config_space_pixel(const InstrumentSpace& space) {
    if (!space.CheckAngularLimits())
        return PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE;
    return space.CheckCollision2D() ? PATHSBUILDER_PIXEL_VALUE_COLLISION : PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
}
