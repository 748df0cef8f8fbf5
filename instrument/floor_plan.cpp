// The floor plan reads the footprints out of the scratch that `place` fills for `collides`, so
// that what is drawn is what is checked.
#include "instrument/floor_plan.h"

#include <cmath>
#include <stdexcept>

namespace collision {

namespace {

bool finite(const Pose& pose) {
    for (const auto* angles : {&pose.in, &pose.internal, &pose.out})
        for (t_real angle : *angles)
            if (!std::isfinite(angle))
                return false;
    return true;
}

// The side of the axis whose objects of one kind hold index i (start: box_start or circle_start).
std::uint8_t side_of(const std::array<std::size_t, 4>& start, std::size_t i) {
    std::uint8_t side = 0;
    while (side < 2 && i >= start[side + 1])
        ++side;
    return side;
}

// The footprints of the axes placed in the scratch.
void add_axes(std::vector<Footprint>& out, const Scene& scene, const Scratch& scratch) {
    for (std::uint8_t a = 0; a < 3; ++a) {
        const footprint::AxisData& axis = scene.GetAxes()[a];
        for (std::uint8_t side = 0; side < 3; ++side) {
            for (std::size_t i = axis.box_start[side]; i < axis.box_start[side + 1]; ++i) {
                Footprint f{name_of(scene, {a, true, std::uint32_t(i), side, side}), a, side, true};
                f.poly = scratch.polys[a][i];
                out.push_back(std::move(f));
            }
            for (std::size_t i = axis.circle_start[side]; i < axis.circle_start[side + 1]; ++i) {
                Footprint f{name_of(scene, {a, false, std::uint32_t(i), side, side}), a, side, false};
                f.circle = scratch.circles[a][i];
                out.push_back(std::move(f));
            }
        }
    }
}

std::vector<Footprint> placed_footprints(const Scene& scene, const Scratch& scratch) {
    std::vector<Footprint> out;
    const auto& walls = scene.GetWalls();
    for (std::size_t w = 0; w < walls.size(); ++w) {
        Footprint f{name_of(scene, {FootprintRef::WALL, walls[w].is_poly, std::uint32_t(w), 0, 0}), Footprint::WALL,
                    0, walls[w].is_poly};
        f.poly = walls[w].poly;
        f.circle = walls[w].circle;
        out.push_back(std::move(f));
    }
    add_axes(out, scene, scratch);
    return out;
}

void require_finite(const Pose& pose) {
    if (!finite(pose))
        throw std::invalid_argument("the instrument cannot be placed at an angle that is not a finite number");
}

}  // namespace

std::vector<Footprint> footprints(const Scene& scene, const Pose& pose) {
    require_finite(pose);
    Scratch scratch;
    place(scene, pose, scratch);
    return placed_footprints(scene, scratch);
}

std::size_t footprint_index(const Scene& scene, const FootprintRef& f) {
    if (f.axis == FootprintRef::WALL)
        return f.index;
    std::size_t index = scene.GetWalls().size();
    for (std::size_t a = 0; a < f.axis; ++a)
        index += scene.GetAxes()[a].boxes.size() + scene.GetAxes()[a].circles.size();
    const footprint::AxisData& axis = scene.GetAxes()[f.axis];
    // before a box of side s: the circles of the sides before it; before a circle: also the
    // boxes of its own side
    if (f.is_poly)
        return index + f.index + axis.circle_start[side_of(axis.box_start, f.index)];
    return index + f.index + axis.box_start[side_of(axis.circle_start, f.index) + 1];
}

std::vector<std::size_t> colliding_pairs(const Scene& scene, const Pose& pose) {
    std::vector<std::size_t> out;
    if (!finite(pose))
        return out;
    Scratch scratch;
    place(scene, pose, scratch);
    const std::vector<TestedPair>& pairs = scene.GetPairs();
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pair_collides(scene, scratch, pairs[i]))
            out.push_back(i);
    return out;
}

FloorPlan floor_plan(const Scene& scene, const Pose& pose) {
    require_finite(pose);
    FloorPlan plan;
    Scratch scratch;
    plan.collides = collides(scene, pose, scratch);
    plan.within_limits = within_limits(scene, pose);
    place(scene, pose, scratch);
    plan.footprints = placed_footprints(scene, scratch);
    for (std::size_t a = 0; a < 3; ++a) {
        plan.incoming[a] = scratch.sides[a][0].frame;
        plan.outgoing[a] = scratch.sides[a][2].frame;
    }

    const std::vector<TestedPair>& pairs = scene.GetPairs();
    auto indices = [&scene](const TestedPair& pair) {
        return std::pair{footprint_index(scene, pair.a), footprint_index(scene, pair.b)};
    };
    for (std::size_t i : colliding_pairs(scene, pose))
        plan.colliding.push_back(indices(pairs[i]));
    const Approach approach = closest_approach(scene, pose, scratch);
    plan.distance = approach.distance;
    if (approach.pair != Approach::NO_PAIR) {
        plan.has_closest = true;
        plan.closest = indices(pairs[approach.pair]);
    }
    return plan;
}

}  // namespace collision
