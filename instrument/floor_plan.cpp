// The floor plan reads the footprints out of the scratch that `place` fills for `collides`, so
// that what is drawn is what is checked.
#include "instrument/floor_plan.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace collision {

namespace {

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
        Footprint f{name_of(scene, {FootprintRef::WALL, walls[w].is_poly, std::uint32_t(w), 0, 0}), Footprint::WALL, 0,
                    walls[w].is_poly};
        f.poly = walls[w].poly;
        f.circle = walls[w].circle;
        out.push_back(std::move(f));
    }
    add_axes(out, scene, scratch);
    return out;
}

t_vec2 vec(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// The point of the segment [a, b] nearest to p.
t_vec2 nearest_on_segment(const t_vec2& p, const t_vec2& a, const t_vec2& b) {
    const t_real ex = b[0] - a[0], ey = b[1] - a[1];
    const t_real len2 = ex * ex + ey * ey;
    const t_real t = len2 > 0 ? std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / len2, t_real(0), t_real(1)) : 0;
    return vec(a[0] + t * ex, a[1] + t * ey);
}

t_real distance2(const t_vec2& p, const t_vec2& q) {
    return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]);
}

// The point of the polygon's boundary nearest to p.
t_vec2 nearest_on_boundary(const footprint::t_poly& poly, const t_vec2& p) {
    t_vec2 best = poly[0];
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const t_vec2 q = nearest_on_segment(p, poly[i], poly[(i + 1) % poly.size()]);
        if (distance2(p, q) < distance2(p, best))
            best = q;
    }
    return best;
}

// The point of the circle's rim in the direction of q.
t_vec2 rim_towards(const footprint::t_circle& circle, const t_vec2& q) {
    const auto& [c, r] = circle;
    const t_real d = std::sqrt(distance2(c, q));
    return d > 0 ? vec(c[0] + r * (q[0] - c[0]) / d, c[1] + r * (q[1] - c[1]) / d) : c;
}

// Two footprints apart are nearest at the rims of circles, and between convex polygons at a
// vertex of one and the edge of the other.
std::pair<t_vec2, t_vec2> nearest_points(const Footprint& a, const Footprint& b) {
    if (!a.is_poly && !b.is_poly)
        return {rim_towards(a.circle, std::get<0>(b.circle)), rim_towards(b.circle, std::get<0>(a.circle))};
    if (!a.is_poly || !b.is_poly) {
        const Footprint &circle = a.is_poly ? b : a, &poly = a.is_poly ? a : b;
        const t_vec2 q = nearest_on_boundary(poly.poly, std::get<0>(circle.circle));
        const t_vec2 p = rim_towards(circle.circle, q);
        return a.is_poly ? std::pair{q, p} : std::pair{p, q};
    }
    std::pair<t_vec2, t_vec2> best{a.poly[0], b.poly[0]};
    for (const t_vec2& v : a.poly) {
        const t_vec2 q = nearest_on_boundary(b.poly, v);
        if (distance2(v, q) < distance2(best.first, best.second))
            best = {v, q};
    }
    for (const t_vec2& v : b.poly) {
        const t_vec2 q = nearest_on_boundary(a.poly, v);
        if (distance2(v, q) < distance2(best.first, best.second))
            best = {q, v};
    }
    return best;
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
        plan.internal[a] = scratch.sides[a][1].frame;
        plan.outgoing[a] = scratch.sides[a][2].frame;
    }

    const std::vector<TestedPair>& pairs = scene.GetPairs();
    auto indices = [&scene](const TestedPair& pair) {
        return std::pair{footprint_index(scene, pair.a), footprint_index(scene, pair.b)};
    };
    for (const TestedPair& pair : pairs)
        plan.pairs.push_back(indices(pair));
    for (std::size_t i : colliding_pairs(scene, pose))
        plan.colliding.push_back(indices(pairs[i]));
    const Approach approach = closest_approach(scene, pose, scratch);
    plan.distance = approach.distance;
    if (approach.pair != Approach::NO_PAIR) {
        plan.has_closest = true;
        plan.closest = indices(pairs[approach.pair]);
        plan.nearest = nearest_points(plan.footprints[plan.closest.first], plan.footprints[plan.closest.second]);
    }
    return plan;
}

}  // namespace collision
