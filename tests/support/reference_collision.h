// Reference collision check for the oracle tests and the benchmark: footprints built from the
// 3-D transforms of the axes and geometry objects (Axis::GetTrafo, Geometry::GetTrafo) of the
// space at its current angles, and pair tests of its own (separating axes, point-to-edge
// distances) between them, sharing no code with the kernel's placement or pair tests; the
// kernel must give the same verdict for every position.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "numerics/numx.h"

class Axis;
class InstrumentSpace;

namespace reference {

using t_poly = std::array<t_vec2, 4>;  // counter-clockwise
using t_circle = std::tuple<t_vec2, t_real>;
using t_box2 = std::pair<t_vec2, t_vec2>;
// Room for the objects of a typical axis or hall without a heap allocation per call.
template <class T>
using t_list = boost::container::small_vector<T, 8>;

// Footprints of one axis, sides in the order incoming, internal, outgoing; the start
// indices mark where each side begins, so that the footprint sets are sub-ranges.
struct AxisFootprints {
    t_list<t_poly> polys;
    t_list<t_circle> circles;
    std::array<std::size_t, 4> poly_start{};  // incoming, internal, outgoing, end
    std::array<std::size_t, 4> circle_start{};

    explicit AxisFootprints(const Axis& axis);

    // Footprints of the sides first .. last (0 = incoming, 2 = outgoing).
    std::span<const t_poly> Polys(std::size_t first, std::size_t last) const;
    std::span<const t_circle> Circles(std::size_t first, std::size_t last) const;
};

struct PolySet {
    std::span<const t_poly> polys;
    t_box2 box;
};

struct CircleSet {
    std::span<const t_circle> circles;
    t_box2 box;
};

// One wall object gives a polygon (box) or a circle (cylinder, sphere), or nothing: one of
// the two sets holds it, the other is empty.
struct WallFootprint {
    PolySet poly_set;
    CircleSet circle_set;
};

// All footprints and set boxes of the space at its current angles.
struct SpaceFootprints {
    AxisFootprints mono, sample, ana;
    t_list<t_poly> wall_polys;
    t_list<t_circle> wall_circles;
    t_list<WallFootprint> walls;  // in wall order, pointing into the two lists above
    CircleSet C1, C2, C3, C4;
    PolySet P1, P2, P3, P4, P5, P6, P7;

    explicit SpaceFootprints(const InstrumentSpace& space);
    SpaceFootprints(const SpaceFootprints&) = delete;  // the sets point into the members
    SpaceFootprints& operator=(const SpaceFootprints&) = delete;
};

// The wall tests and the eleven instrument tests, stopping at the first collision; box pairs
// only with the polygon methods 0 and 1, which give the same verdict here.
bool collide(const SpaceFootprints& fp, int poly_method);

// The verdict of the reference for the space at its current angles.
bool collides(const InstrumentSpace& space, int poly_method = 1);

// The least distance in the floor plane of the pairs that the verdict tests (0 where two
// footprints meet; box pairs only with the polygon methods 0 and 1; infinite without a pair), by
// brute force: every edge of one footprint against every edge of the other.
t_real closest_approach(const SpaceFootprints& fp, int poly_method);
t_real closest_approach(const InstrumentSpace& space, int poly_method = 1);

}  // namespace reference
