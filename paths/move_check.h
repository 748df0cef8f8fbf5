// The dense check of a drive between path vertices: samples along a polyline of the mesh's
// angles, each asked of the configuration-space image and of the instrument itself. A path
// search checks its straight moves; the motors of a control system drive bent ones, and this
// check is what decides whether such a move may be driven.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "instrument/collision_scene.h"
#include "paths/mesh.h"
#include "paths/paths_builder.h"
#include "paths/placement.h"

/// The dense check of moves on a builder's mesh and instrument: samples along a polyline of (a4,
/// a2) without the scattering senses, each asked of the configuration-space image and of the
/// instrument itself (angular limits, collisions). It keeps the builder alive; the builder's mesh
/// must not change while the check is used.
class MoveCheck {
public:
    // The builder must outlive the check and keep its mesh while the check is used.
    /// A check on the current mesh and instrument space of builder.
    explicit MoveCheck(const PathsBuilder& builder);

    // The first sample of the polyline (a4, a2 without the scattering senses; radians, or
    // degrees when deg is set) that lies on a forbidden pixel, outside the angular limits or in
    // a collision. Samples are the vertices and, on each piece, the points dividing it into
    // ceil(length / step) equal parts. Const and free of shared state: threads may share one,
    // and each call reads the builder's mesh as it stands when the call begins.
    // With keep above 0, a sample nearer than keep to the walls is blocked too (the builder's
    // wall distance, in the unit of its minimum wall distance). With clearance above 0, so is a
    // sample at which two objects come nearer to each other than clearance (the closest
    // approach of the collision kernel, in the unit of the instrument's lengths).
    std::optional<t_vec2> FirstBlocked(const std::vector<t_vec2>& polyline, t_real step, bool deg = false,
                                       t_real keep = 0, t_real clearance = 0) const;

    // The least wall distance of the samples of the polyline (sampled as FirstBlocked samples
    // it), in the unit of the builder's minimum wall distance; the largest real without walls.
    t_real Clearance(const std::vector<t_vec2>& polyline, t_real step, bool deg = false) const;

    // The least closest approach of two objects over the samples of the polyline (sampled as
    // FirstBlocked samples it), the first sample where it occurs and the names of the two
    // objects. Infinite without a pair of objects (and without a sample: no sample then);
    // 0 at a sample that is no number, without names.
    struct Approach {
        t_real distance = std::numeric_limits<t_real>::infinity();
        std::optional<t_vec2> sample;
        std::string a, b;
    };
    Approach ClosestApproach(const std::vector<t_vec2>& polyline, t_real step, bool deg = false) const;

    // A position of the drive as the motors hold it: a4, a2, the moving crystal's table and the
    // sample table, each without the scattering senses (the instrument's angle is each times its
    // axis's sense: the sample's for a4 and the sample table, the moving crystal's for the rest).
    using DrivePose = std::array<t_real, 4>;

    // The first sample of a drive of the tables with the arms: a polyline of poses sampled as
    // FirstBlocked samples its pairs, the length taken over all four angles, each sample placed
    // with the tables where the pose has them, not at half their arms' angles as the image holds
    // them, and asked of the instrument alone: outside the angular limits (the tables' own too),
    // in a collision, or with clearance above 0 two objects nearer than it. The fixed crystal
    // stands as the mesh has it. Not the image and not the wall distance: those are the arms'
    // plane, which FirstBlocked checks.
    std::optional<DrivePose> FirstBlockedDrive(const std::vector<DrivePose>& polyline, t_real step, bool deg = false,
                                               t_real clearance = 0) const;

    // The least closest approach of two objects over the samples of a drive (sampled as
    // FirstBlockedDrive samples it); the sample holds the (a4, a2) of the pose where it occurs.
    Approach ClosestApproach(const std::vector<DrivePose>& polyline, t_real step, bool deg = false) const;

private:
    bool Blocked(const paths::Mesh& mesh, const t_vec2& angles, bool deg, t_real keep, t_real clearance,
                 collision::Pose& pose, collision::Scratch& scratch) const;
    // The pose of the mesh angles (a4, a2 without the senses), with the scene.
    void SetPose(collision::Pose& pose, const t_vec2& angles, bool deg) const;
    void SetPose(collision::Pose& pose, const DrivePose& angles, bool deg) const;
    bool DriveBlocked(const DrivePose& angles, bool deg, t_real clearance, collision::Pose& pose,
                      collision::Scratch& scratch) const;
    // The scene's verdict on a placed pose: outside the limits, colliding, or nearer than clearance.
    bool SceneBlocks(const collision::Pose& pose, t_real clearance, collision::Scratch& scratch) const;
    // The least closest approach over the samples of a polyline of either kind of position.
    template <class t_point>
    Approach LeastApproach(const std::vector<t_point>& polyline, t_real step, bool deg) const;
    // Calls visit(sample) for the vertices and the points that divide each piece into
    // ceil(length / step) equal parts, until it returns true; that sample, or none.
    template <class t_point, class t_visit>
    std::optional<t_point> FirstSample(const std::vector<t_point>& polyline, t_real step, t_visit&& visit) const;

    const PathsBuilder* m_builder;
    std::optional<collision::Scene> m_scene;
    ConfigSpaceAxes m_axes;
    t_real m_sense_a4 = 1, m_sense_a = 1;
};
