/*
 * Samples polylines of instrument angles and asks of each sample whether it is blocked or how near
 * it comes to an obstacle. The public calls all go through FirstSample, which walks the pieces and
 * hands each point to a visitor; the visitor tests the point and returns true to end the walk.
 * Pairs of arm angles are tested against a mesh copied from the builder and then against the
 * scene, while four-angle poses are tested against the scene alone. Scene, axes and senses are
 * fixed in the constructor, whereas the mesh is fetched anew by the calls that need it.
 */
#include "paths/move_check.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "paths/tolerances.h"

namespace {

constexpr t_real deg_to_rad = std::numbers::pi / 180;

// Length of a piece and the point k / n along it, per kind of position; the pair's length is
// the one the script-side sampling computes (hypot), so that both give the same samples.
t_real piece_length(const t_vec2& a, const t_vec2& b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// Takes in the tables as well as the arms, so a piece on which only the tables turn still gets
// intermediate samples: differences of (0, 0, 3, 4) give a length of 5.
t_real piece_length(const MoveCheck::DrivePose& a, const MoveCheck::DrivePose& b) {
    t_real sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (b[i] - a[i]) * (b[i] - a[i]);
    return std::sqrt(sum);
}

template <class t_point>
t_point along(const t_point& a, const t_point& b, std::size_t k, std::size_t n) {
    t_point p = a;
    for (std::size_t i = 0; i < a.size(); ++i)
        p[i] = a[i] + (b[i] - a[i]) * t_real(k) / t_real(n);
    return p;
}

template <class t_point>
bool all_finite(const t_point& p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!std::isfinite(p[i]))
            return false;
    return true;
}

// The two overloads let LeastApproach report an (a4, a2) sample for either kind of position.
t_vec2 arms_of(const t_vec2& p) { return p; }

t_vec2 arms_of(const MoveCheck::DrivePose& p) {
    t_vec2 v;
    v[0] = p[0];
    v[1] = p[1];
    return v;
}

}  // namespace

// Without an instrument space m_scene stays empty and the scene tests are skipped; without a
// calculator or its senses both factors stay 1. The moving crystal is read here once, so a later
// switch in the builder does not reach m_axes or m_sense_a.
MoveCheck::MoveCheck(const PathsBuilder& builder) : m_builder(&builder) {
    const bool mono_moves = builder.IsMonochromatorMoving();
    if (const InstrumentSpace* space = builder.GetInstrumentSpace()) {
        m_scene.emplace(*space);
        m_axes = config_space_axes(*space, mono_moves);
    }
    if (const TasCalculator* calc = builder.GetTasCalculator(); calc && calc->GetScatteringSenses()) {
        const t_real* senses = calc->GetScatteringSenses();
        m_sense_a4 = senses[1];
        m_sense_a = mono_moves ? senses[0] : senses[2];
    }
}

void MoveCheck::SetPose(collision::Pose& pose, const t_vec2& angles, bool deg) const {
    const t_real unit = deg ? deg_to_rad : 1;
    set_config_space_pose(pose, m_axes, angles[0] * unit * m_sense_a4, angles[1] * unit * m_sense_a);
}

void MoveCheck::SetPose(collision::Pose& pose, const DrivePose& angles, bool deg) const {
    const t_real unit = deg ? deg_to_rad : 1;
    set_config_space_pose(pose, m_axes, angles[0] * unit * m_sense_a4, angles[1] * unit * m_sense_a);
    // Has to follow set_config_space_pose, which places the tables from the arms' angles; these
    // two lines replace that placement with the pose's own table angles.
    pose.internal[m_axes.mono_moves ? 0 : 2] = angles[2] * unit * m_sense_a;
    pose.internal[1] = angles[3] * unit * m_sense_a4;
}

// Dereferences m_scene, so callers must have checked that it is set. The distance query runs only
// for a pose that passed the first test, and not at all with a clearance of 0.
bool MoveCheck::SceneBlocks(const collision::Pose& pose, t_real clearance, collision::Scratch& scratch) const {
    if (config_space_pixel(*m_scene, pose, scratch) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION)
        return true;
    return clearance > 0 && !collision::keeps_distance(*m_scene, pose, scratch, clearance);
}

bool MoveCheck::DriveBlocked(const DrivePose& angles, bool deg, t_real clearance, collision::Pose& pose,
                             collision::Scratch& scratch) const {
    if (!all_finite(angles))
        return true;
    // Without a scene there is nothing to ask, so a finite pose counts as free.
    if (!m_scene)
        return false;
    SetPose(pose, angles, deg);
    return SceneBlocks(pose, clearance, scratch);
}

bool MoveCheck::Blocked(const paths::Mesh& mesh, const t_vec2& angles, bool deg, t_real keep, t_real clearance,
                        collision::Pose& pose, collision::Scratch& scratch) const {
    // a position that is no number is nowhere the instrument may be
    if (!std::isfinite(angles[0]) || !std::isfinite(angles[1]) || paths::position_collides(mesh, angles, deg))
        return true;
    if (keep > 0 && paths::dist_to_nearest_wall(mesh, paths::angle_to_pixel(mesh, angles, deg)) < keep)
        return true;
    if (!m_scene)
        return false;
    SetPose(pose, angles, deg);
    return SceneBlocks(pose, clearance, scratch);
}

template <class t_point, class t_visit>
std::optional<t_point> MoveCheck::FirstSample(const std::vector<t_point>& polyline, t_real step,
                                              t_visit&& visit) const {
    // Written as a negated condition so that a NaN step, for which every comparison is false, is
    // refused too. It precedes the empty test, so a bad step throws even for an empty polyline.
    if (!(step > 0 && std::isfinite(step)))
        throw std::invalid_argument("the sampling step must be a positive number");
    if (polyline.empty())
        return std::nullopt;
    if (visit(polyline.front()))
        return polyline.front();
    // Each piece starts at k = 1 because its first vertex was already visited, as the front or as
    // the end of the piece before.
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const t_point &a = polyline[i], &b = polyline[i + 1];
        const t_real len = piece_length(a, b);
        if (!std::isfinite(len))
            return b;  // a vertex that is no number is blocked (a, before it, was checked)
        const t_real parts = std::ceil(len / step);
        // Tested while still a floating-point number, since converting a value too large for
        // std::size_t would be undefined. The limit holds for each piece, not for the whole
        // polyline.
        if (parts > tolerances::max_samples_per_move)
            throw std::invalid_argument("the sampling step is too small for a move this long");
        // A length of 1 with a step of 0.3 gives ceil(3.33) = 4 parts of 0.25. Two equal vertices
        // give 0 parts, raised to 1 so that along() does not divide by zero.
        const std::size_t n = std::max<std::size_t>(1, std::size_t(parts));
        for (std::size_t k = 1; k <= n; ++k) {
            const t_point p = along(a, b, k, n);
            if (visit(p))
                return p;
        }
    }
    return std::nullopt;
}

std::optional<t_vec2> MoveCheck::FirstBlocked(const std::vector<t_vec2>& polyline, t_real step, bool deg, t_real keep,
                                              t_real clearance) const {
    const paths::Mesh mesh = m_builder->GetMesh();
    // Pose and scratch belong to this call, so concurrent calls do not write to common state. The
    // pose starts as the scene's own, which keeps the joints that SetPose leaves alone.
    collision::Pose pose = m_scene ? m_scene->GetPose() : collision::Pose{};
    collision::Scratch scratch;
    return FirstSample(polyline, step,
                       [&](const t_vec2& p) { return Blocked(mesh, p, deg, keep, clearance, pose, scratch); });
}

t_real MoveCheck::Clearance(const std::vector<t_vec2>& polyline, t_real step, bool deg) const {
    const paths::Mesh mesh = m_builder->GetMesh();
    t_real least = std::numeric_limits<t_real>::max();
    // The visitor returns true only for a non-finite point, so a result here means the walk met
    // one, and the least distance becomes 0 whatever was found before. An empty polyline leaves
    // the largest real.
    const auto nan = FirstSample(polyline, step, [&](const t_vec2& p) {
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            return true;
        least = std::min(least, paths::dist_to_nearest_wall(mesh, paths::angle_to_pixel(mesh, p, deg)));
        return false;
    });
    return nan ? 0 : least;
}

template <class t_point>
MoveCheck::Approach MoveCheck::LeastApproach(const std::vector<t_point>& polyline, t_real step, bool deg) const {
    collision::Pose pose = m_scene ? m_scene->GetPose() : collision::Pose{};
    collision::Scratch scratch;
    collision::Approach least;
    std::optional<t_point> where;
    const auto stop = FirstSample(polyline, step, [&](const t_point& p) {
        collision::Approach here;
        if (!all_finite(p)) {
            here.distance = 0;
        } else if (m_scene) {
            SetPose(pose, p, deg);
            here = collision::closest_approach(*m_scene, pose, scratch);
        }
        // The first sample is taken even at an infinite distance, so that a sample is reported
        // when no objects are near; after that the strict comparison keeps the earliest of equal
        // minima.
        if (!where || here.distance < least.distance) {
            least = here;
            where = p;
        }
        return least.distance == 0;  // nothing comes nearer
    });
    // a vertex that is no number ends the sampling without a visit
    if (stop && !all_finite(*stop)) {
        least = {0, collision::Approach::NO_PAIR};
        where = stop;
    }

    Approach out{least.distance, where ? std::optional<t_vec2>(arms_of(*where)) : std::nullopt, "", ""};
    // The index is valid only when a pair was found; otherwise both names stay empty.
    if (m_scene && least.pair != collision::Approach::NO_PAIR) {
        const collision::TestedPair& pair = m_scene->GetPairs()[least.pair];
        out.a = collision::name_of(*m_scene, pair.a);
        out.b = collision::name_of(*m_scene, pair.b);
    }
    return out;
}

MoveCheck::Approach MoveCheck::ClosestApproach(const std::vector<t_vec2>& polyline, t_real step, bool deg) const {
    return LeastApproach(polyline, step, deg);
}

std::optional<MoveCheck::DrivePose> MoveCheck::FirstBlockedDrive(const std::vector<DrivePose>& polyline, t_real step,
                                                                 bool deg, t_real clearance) const {
    // the scene is the check's own copy: nothing of the builder's mesh is read
    collision::Pose pose = m_scene ? m_scene->GetPose() : collision::Pose{};
    collision::Scratch scratch;
    return FirstSample(polyline, step,
                       [&](const DrivePose& p) { return DriveBlocked(p, deg, clearance, pose, scratch); });
}

MoveCheck::Approach MoveCheck::ClosestApproach(const std::vector<DrivePose>& polyline, t_real step, bool deg) const {
    return LeastApproach(polyline, step, deg);
}
