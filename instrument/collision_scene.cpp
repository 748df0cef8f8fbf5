// The collision kernel. Every object is reduced to its footprint in the floor plane, a box to
// a quadrilateral and a cylinder or sphere to a circle, and fixed pairs of footprint sets are
// compared, cheapest rejection first. Placing the footprints needs only planar frames: the axes
// turn about the vertical, so the chain of 4x4 transforms reduces to rotations and offsets in
// the floor plane.
#include "instrument/collision_scene.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "geo/overlap.h"
#include "instrument/axis.h"
#include "instrument/geometry.h"
#include "instrument/instrument.h"

namespace collision {

using footprint::AxisData;
using footprint::BoxData;
using footprint::CircleData;
using footprint::Frame;
using footprint::t_box2;
using footprint::t_circle;
using footprint::t_poly;
using footprint::WallData;

namespace {

constexpr std::size_t IN = 0, INTERNAL = 1, OUT = 2;
constexpr std::size_t MONO = 0, SAMPLE = 1, ANA = 2;

// ----------------------------------------------------------------------------
// frames and footprints
// ----------------------------------------------------------------------------

// The frame times the translation by (x, y).
Frame translated(const Frame& f, t_real x, t_real y) {
    return {f.c, f.s, (f.c * x - f.s * y) + f.x, (f.s * x + f.c * y) + f.y};
}

// The frame times the rotation with cosine c and sine s.
Frame rotated(const Frame& f, t_real c, t_real s) { return {f.c * c - f.s * s, f.s * c + f.c * s, f.x, f.y}; }

bool same(const Frame& a, const Frame& b) { return std::memcmp(&a, &b, sizeof(Frame)) == 0; }

// First two rows of the frame times the placement whose first two rows are g.
std::array<t_real, 8> placement(const Frame& f, const std::array<t_real, 8>& g) {
    std::array<t_real, 8> M{};
    for (std::size_t j = 0; j < 4; ++j) {
        M[j] = f.c * g[j] - f.s * g[4 + j];
        M[4 + j] = f.s * g[j] + f.c * g[4 + j];
    }
    M[3] += f.x;
    M[7] += f.y;
    return M;
}

t_vec2 place(const std::array<t_real, 8>& M, t_real x, t_real y, t_real z) {
    t_vec2 v;
    v[0] = M[0] * x + M[1] * y + M[2] * z + M[3];
    v[1] = M[4] * x + M[5] * y + M[6] * z + M[7];
    return v;
}

// The bottom face of the box. Its corners are listed clockwise in the box's frame; the
// containment tests need counter-clockwise hulls, so the footprint is turned around whenever
// its signed area is negative (which it is for every unmirrored placement).
t_poly box_footprint(const std::array<t_real, 8>& M, const BoxData& box) {
    const t_real l = box.half_length, d = box.half_depth, h = box.lower_z;
    t_poly poly{place(M, l, -d, h), place(M, -l, -d, h), place(M, -l, d, h), place(M, l, d, h)};

    t_real area2 = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const t_vec2& p = poly[i];
        const t_vec2& q = poly[(i + 1) % poly.size()];
        area2 += p[0] * q[1] - p[1] * q[0];
    }
    if (area2 < 0)
        std::swap(poly[1], poly[3]);
    return poly;
}

t_circle circle_footprint(const std::array<t_real, 8>& M, t_real radius) {
    t_vec2 centre;
    centre[0] = M[3];
    centre[1] = M[7];
    return {centre, radius};
}

std::array<t_real, 8> first_rows(const t_mat& G) {
    std::array<t_real, 8> rows{};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            rows[i * 4 + j] = G(i, j);
    return rows;
}

t_real radius_of(const Geometry& obj) {
    return obj.GetType() == GeometryType::CYLINDER ? static_cast<const CylinderGeometry&>(obj).GetRadius()
                                                   : static_cast<const SphereGeometry&>(obj).GetRadius();
}

const char* kind_of(const Geometry& obj) {
    switch (obj.GetType()) {
        case GeometryType::BOX: return "box";
        case GeometryType::CYLINDER: return "cylinder";
        default: return "sphere";
    }
}

// The object's id, or where it is: "sample box 2" (the second box of the sample), "wall 3".
std::string object_name(const Geometry& obj, const std::string& owner, std::size_t number) {
    if (!obj.GetId().empty())
        return obj.GetId();
    return owner == "wall" ? owner + " " + std::to_string(number)
                           : owner + " " + kind_of(obj) + " " + std::to_string(number);
}

// ----------------------------------------------------------------------------
// footprint sets and their pair tests
// ----------------------------------------------------------------------------

struct PolySet {
    std::span<const t_poly> polys;
    t_box2 box;
};

struct CircleSet {
    std::span<const t_circle> circles;
    t_box2 box;
};

// Boxes start open, so that an empty set overlaps nothing.
t_box2 open_box() {
    t_box2 box;
    box.first[0] = box.first[1] = std::numeric_limits<t_real>::max();
    box.second[0] = box.second[1] = std::numeric_limits<t_real>::lowest();
    return box;
}

void include(t_box2& box, t_real x_lo, t_real y_lo, t_real x_hi, t_real y_hi) {
    box.first[0] = std::min(box.first[0], x_lo);
    box.first[1] = std::min(box.first[1], y_lo);
    box.second[0] = std::max(box.second[0], x_hi);
    box.second[1] = std::max(box.second[1], y_hi);
}

t_box2 box_of(std::span<const t_poly> polys) {
    t_box2 box = open_box();
    for (const t_poly& poly : polys)
        for (const t_vec2& v : poly)
            include(box, v[0], v[1], v[0], v[1]);
    return box;
}

t_box2 box_of(std::span<const t_circle> circles) {
    t_box2 box = open_box();
    for (const auto& [c, r] : circles)
        include(box, c[0] - r, c[1] - r, c[0] + r, c[1] + r);
    return box;
}

// True when an edge normal of p separates the convex polygons p and q; projections that only
// touch count as separated.
bool separated_by_an_edge_of(const t_poly& p, const t_poly& q) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const t_vec2& p0 = p[i];
        const t_vec2& p1 = p[(i + 1) % p.size()];
        const t_real nx = p1[1] - p0[1], ny = p0[0] - p1[0];
        auto project = [nx, ny](const t_poly& poly) {
            t_real lo = std::numeric_limits<t_real>::max(), hi = std::numeric_limits<t_real>::lowest();
            for (const t_vec2& v : poly) {
                const t_real t = nx * v[0] + ny * v[1];
                lo = std::min(lo, t);
                hi = std::max(hi, t);
            }
            return std::pair{lo, hi};
        };
        const auto [p_lo, p_hi] = project(p);
        const auto [q_lo, q_hi] = project(q);
        if (p_hi <= q_lo || q_hi <= p_lo)
            return true;
    }
    return false;
}

// Two convex footprints whose boundaries meet only in vertices and collinear edges (boxes
// side by side on one line, overlapping lengthwise) pass both edge-crossing tests and both
// containment tests, yet share area; no separating edge normal means they overlap.
bool share_area(const t_poly& a, const t_poly& b) {
    return !separated_by_an_edge_of(a, b) && !separated_by_an_edge_of(b, a);
}

bool collide_poly_sets(const PolySet& a, const PolySet& b, int method, t_real eps) {
    if (!geo::bounding_boxes_overlap(a.box, b.box))
        return false;
    for (const t_poly& pa : a.polys)
        for (const t_poly& pb : b.polys) {
            switch (method) {
                case 0:
                    if (geo::collide_poly_poly(pa, pb, eps))
                        return true;
                    break;
                case 1:
                    if (geo::collide_poly_poly_simplified(pa, pb))
                        return true;
                    break;
                default: return false;
            }
            if (share_area(pa, pb))
                return true;
        }
    return false;
}

// A circle and a convex polygon overlap when their boundaries meet, and also when one lies
// wholly inside the other: the circle's centre inside the polygon, or every vertex of the
// polygon inside the circle.
bool collide_circle_footprint(const t_vec2& centre, t_real radius, const t_poly& poly) {
    if (geo::collide_circle_poly(centre, radius, poly))
        return true;
    if (geo::pt_inside_hull(poly, centre))
        return true;
    for (const t_vec2& v : poly) {
        const t_real dx = v[0] - centre[0], dy = v[1] - centre[1];
        if (dx * dx + dy * dy > radius * radius)
            return false;
    }
    return true;
}

bool collide_circle_poly_sets(const CircleSet& a, const PolySet& b) {
    if (!geo::bounding_boxes_overlap(a.box, b.box))
        return false;
    for (const auto& [centre, radius] : a.circles)
        for (const t_poly& poly : b.polys)
            if (collide_circle_footprint(centre, radius, poly))
                return true;
    return false;
}

// Touching circles do not collide.
bool collide_circle_sets(const CircleSet& a, const CircleSet& b) {
    for (const auto& [ca, ra] : a.circles)
        for (const auto& [cb, rb] : b.circles) {
            const t_real dx = ca[0] - cb[0], dy = ca[1] - cb[1];
            if ((ra + rb) * (ra + rb) > dx * dx + dy * dy)
                return true;
        }
    return false;
}

// ----------------------------------------------------------------------------
// placing the instrument
// ----------------------------------------------------------------------------

const Scratch::Angle& cos_sin(Scratch::Angle& cache, t_real angle) {
    const auto bits = std::bit_cast<std::uint64_t>(angle);
    if (!cache.valid || cache.bits != bits) {
        cache.bits = bits;
        cache.s = std::sin(angle);
        cache.c = std::cos(angle);
        cache.valid = true;
    }
    return cache;
}

void bind(const Scene& scene, Scratch& scratch) {
    scratch.Reset();
    for (std::size_t a = 0; a < 3; ++a) {
        scratch.polys[a].resize(scene.GetAxes()[a].boxes.size());
        scratch.circles[a].resize(scene.GetAxes()[a].circles.size());
    }
    scratch.scene_serial = scene.GetSerial();
}

// Places the footprints of one side of an axis in the frame, unless they are there already;
// returns whether they moved.
bool place_side(const AxisData& axis, std::size_t side, const Frame& frame, Scratch::Side& cached,
                std::vector<t_poly>& polys, std::vector<t_circle>& circles) {
    if (cached.valid && same(cached.frame, frame))
        return false;
    for (std::size_t i = axis.box_start[side]; i < axis.box_start[side + 1]; ++i)
        polys[i] = box_footprint(placement(frame, axis.boxes[i].rows), axis.boxes[i]);
    for (std::size_t i = axis.circle_start[side]; i < axis.circle_start[side + 1]; ++i)
        circles[i] = circle_footprint(placement(frame, axis.circles[i].rows), axis.circles[i].radius);
    cached.frame = frame;
    cached.poly_box = box_of(
        std::span<const t_poly>(polys).subspan(axis.box_start[side], axis.box_start[side + 1] - axis.box_start[side]));
    cached.circle_box = box_of(std::span<const t_circle>(circles).subspan(
        axis.circle_start[side], axis.circle_start[side + 1] - axis.circle_start[side]));
    cached.valid = true;
    return true;
}

// Places the whole instrument, or of it only the sides in the mask (bit 3 axis + side); returns
// whether any monochromator footprint moved.
bool place_instrument(const Scene& scene, const Pose& pose, Scratch& scratch, std::uint16_t sides = all_sides) {
    bool mono_moved = false;
    Frame base{};
    for (std::size_t a = 0; a < 3; ++a) {
        const AxisData& axis = scene.GetAxes()[a];
        auto& angles = scratch.angles[a];
        const auto& cs_in = cos_sin(angles[IN], pose.in[a]);
        const auto& cs_out = cos_sin(angles[OUT], pose.out[a]);
        const Frame in = rotated(translated(base, axis.zero_x, axis.zero_y), cs_in.c, cs_in.s);
        // nothing hangs after the internal side: its angle is needed only when it is placed
        Frame internal = in;
        if ((sides >> (3 * a + INTERNAL)) & 1) {
            const auto& cs_internal = cos_sin(angles[INTERNAL], pose.internal[a]);
            internal = rotated(in, cs_internal.c, cs_internal.s);
        }
        const std::array<Frame, 3> frames{in, internal, rotated(in, cs_out.c, cs_out.s)};
        for (std::size_t side = 0; side < 3; ++side) {
            if (!((sides >> (3 * a + side)) & 1))
                continue;
            const bool moved =
                place_side(axis, side, frames[side], scratch.sides[a][side], scratch.polys[a], scratch.circles[a]);
            mono_moved = mono_moved || (a == MONO && moved);
        }
        base = frames[OUT];
    }
    return mono_moved;
}

std::span<const t_poly> polys_of(const Scratch& scratch, const AxisData& axis, std::size_t a, std::size_t first,
                                 std::size_t last) {
    return std::span<const t_poly>(scratch.polys[a])
        .subspan(axis.box_start[first], axis.box_start[last + 1] - axis.box_start[first]);
}

std::span<const t_circle> circles_of(const Scratch& scratch, const AxisData& axis, std::size_t a, std::size_t first,
                                     std::size_t last) {
    return std::span<const t_circle>(scratch.circles[a])
        .subspan(axis.circle_start[first], axis.circle_start[last + 1] - axis.circle_start[first]);
}

// The box of a set merges the boxes of its sides, which equals the box over all its footprints.
t_box2 merged(t_box2 box, const t_box2& other) {
    include(box, other.first[0], other.first[1], other.second[0], other.second[1]);
    return box;
}

PolySet poly_set(const Scratch& scratch, const Scene& scene, std::size_t a, std::size_t first, std::size_t last) {
    t_box2 box = open_box();
    for (std::size_t side = first; side <= last; ++side)
        box = merged(box, scratch.sides[a][side].poly_box);
    return {polys_of(scratch, scene.GetAxes()[a], a, first, last), box};
}

CircleSet circle_set(const Scratch& scratch, const Scene& scene, std::size_t a, std::size_t first, std::size_t last) {
    t_box2 box = open_box();
    for (std::size_t side = first; side <= last; ++side)
        box = merged(box, scratch.sides[a][side].circle_box);
    return {circles_of(scratch, scene.GetAxes()[a], a, first, last), box};
}

PolySet wall_polys(const WallData& wall) { return {std::span<const t_poly>(&wall.poly, 1), wall.box}; }
CircleSet wall_circles(const WallData& wall) { return {std::span<const t_circle>(&wall.circle, 1), wall.box}; }

std::atomic<std::uint64_t> g_scene_serial{0};

}  // namespace

// ----------------------------------------------------------------------------
// scene
// ----------------------------------------------------------------------------

Pose pose_of(const InstrumentSpace& space) {
    const Instrument& instr = space.GetInstrument();
    Pose pose;
    std::size_t a = 0;
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()}) {
        pose.in[a] = axis->GetAxisAngleIn();
        pose.internal[a] = axis->GetAxisAngleInternal();
        pose.out[a] = axis->GetAxisAngleOut();
        ++a;
    }
    return pose;
}

bool finite(const Pose& pose) {
    for (const auto* angles : {&pose.in, &pose.internal, &pose.out})
        for (t_real angle : *angles)
            if (!std::isfinite(angle))
                return false;
    return true;
}

namespace detail {

std::array<t_limits, 3> limits_of(const InstrumentSpace& space) {
    const Instrument& instr = space.GetInstrument();
    std::array<t_limits, 3> limits{};
    std::size_t a = 0;
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()}) {
        limits[a][IN] = {axis->GetAxisAngleInLowerLimit(), axis->GetAxisAngleInUpperLimit()};
        limits[a][INTERNAL] = {axis->GetAxisAngleInternalLowerLimit(), axis->GetAxisAngleInternalUpperLimit()};
        limits[a][OUT] = {axis->GetAxisAngleOutLowerLimit(), axis->GetAxisAngleOutUpperLimit()};
        ++a;
    }
    return limits;
}

// Written as "lower <= angle <= upper", not as "not below, not above": comparisons with NaN
// are false, so a NaN angle (or limit) fails instead of passing.
bool within(const std::array<t_limits, 3>& limits, const Pose& pose) {
    for (std::size_t a = 0; a < 3; ++a) {
        const std::array<t_real, 3> angles{pose.in[a], pose.internal[a], pose.out[a]};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& [lower, upper] = limits[a][k];
            if (!(lower <= angles[k] && angles[k] <= upper))
                return false;
        }
    }
    return true;
}

}  // namespace detail

Scene::Scene(const InstrumentSpace& space, t_real eps, int poly_method)
    : m_serial(++g_scene_serial),
      m_eps(eps),
      m_poly_method(poly_method),
      m_pose(pose_of(space)),
      m_limits(detail::limits_of(space)) {
    const Instrument& instr = space.GetInstrument();
    const std::array<const Axis*, 3> axes{&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
    constexpr std::array<AxisAngle, 3> sides{AxisAngle::INCOMING, AxisAngle::INTERNAL, AxisAngle::OUTGOING};

    for (std::size_t a = 0; a < 3; ++a) {
        const Axis& axis = *axes[a];
        AxisData& data = m_axes[a];
        m_names.axes[a] = axis.GetId();
        const t_vec& zero = axis.GetZeroPos();
        data.zero_x = zero.size() > 0 ? zero[0] : 0;
        data.zero_y = zero.size() > 1 ? zero[1] : 0;

        for (std::size_t s = 0; s < 3; ++s) {
            data.box_start[s] = data.boxes.size();
            data.circle_start[s] = data.circles.size();
            for (const auto& obj : axis.GetComps(sides[s])) {
                if (!obj)
                    continue;
                if (obj->GetType() == GeometryType::BOX) {
                    const auto& box = static_cast<const BoxGeometry&>(*obj);
                    data.boxes.push_back(
                        {first_rows(box.GetTrafo()), box.GetLength() / 2, box.GetDepth() / 2, -box.GetHeight() / 2});
                    m_names.boxes[a].push_back(object_name(*obj, m_names.axes[a], data.boxes.size()));
                } else {
                    data.circles.push_back({first_rows(obj->GetTrafo()), radius_of(*obj)});
                    m_names.circles[a].push_back(object_name(*obj, m_names.axes[a], data.circles.size()));
                }
            }
        }
        data.box_start[3] = data.boxes.size();
        data.circle_start[3] = data.circles.size();
    }

    // The walls do not move: their footprints and boxes are made here once.
    for (const auto& obj : space.GetWalls()) {
        if (!obj)
            continue;
        WallData wall;
        const auto rows = first_rows(obj->GetTrafo());
        if (obj->GetType() == GeometryType::BOX) {
            const auto& box = static_cast<const BoxGeometry&>(*obj);
            wall.is_poly = true;
            wall.poly = box_footprint(rows, {rows, box.GetLength() / 2, box.GetDepth() / 2, -box.GetHeight() / 2});
            wall.box = box_of(std::span<const t_poly>(&wall.poly, 1));
        } else {
            wall.circle = circle_footprint(rows, radius_of(*obj));
            wall.box = box_of(std::span<const t_circle>(&wall.circle, 1));
        }
        m_walls.push_back(wall);
        m_names.walls.push_back(object_name(*obj, "wall", m_walls.size()));
    }
    m_pairs = tested_pairs(*this);
}

void Scratch::Reset() {
    scene_serial = 0;
    for (auto& axis : angles)
        for (Angle& angle : axis)
            angle.valid = false;
    for (auto& axis : sides)
        for (Side& side : axis)
            side.valid = false;
    mono_walls_valid = false;
    mono_walls_hit = false;
}

// ----------------------------------------------------------------------------
// verdicts
// ----------------------------------------------------------------------------

bool within_limits(const Scene& scene, const Pose& pose) { return detail::within(scene.GetLimits(), pose); }

bool collides(const Scene& scene, const Pose& pose, Scratch& scratch) {
    if (!finite(pose))
        return true;
    if (scratch.scene_serial != scene.GetSerial())
        bind(scene, scratch);

    const bool mono_moved = place_instrument(scene, pose, scratch);
    const int method = scene.GetPolyIntersectionMethod();
    const t_real eps = scene.GetEpsilon();

    // Footprint sets: C circles, P polygons (sides 0 incoming .. 2 outgoing).
    const CircleSet C1 = circle_set(scratch, scene, MONO, IN, OUT),
                    C2 = circle_set(scratch, scene, MONO, INTERNAL, OUT);
    const CircleSet C3 = circle_set(scratch, scene, SAMPLE, IN, OUT), C4 = circle_set(scratch, scene, ANA, IN, OUT);
    const PolySet P1 = poly_set(scratch, scene, MONO, IN, OUT), P2 = poly_set(scratch, scene, MONO, IN, IN),
                  P3 = poly_set(scratch, scene, MONO, INTERNAL, OUT), P4 = poly_set(scratch, scene, SAMPLE, IN, OUT),
                  P5 = poly_set(scratch, scene, SAMPLE, IN, IN), P6 = poly_set(scratch, scene, ANA, IN, OUT),
                  P7 = poly_set(scratch, scene, ANA, OUT, OUT);

    // The walls against the monochromator: unchanged as long as the monochromator stands still.
    // Marked stale first, so that a pair test that throws leaves no verdict of the old place.
    if (mono_moved)
        scratch.mono_walls_valid = false;
    if (!scratch.mono_walls_valid) {
        bool hit = false;
        for (const WallData& wall : scene.GetWalls()) {
            if (wall.is_poly) {
                const PolySet W = wall_polys(wall);
                hit = collide_poly_sets(W, P3, method, eps) || collide_circle_poly_sets(C2, W);
            } else {
                const CircleSet W = wall_circles(wall);
                hit = collide_circle_sets(W, C2) || collide_circle_poly_sets(W, P1);
            }
            if (hit)
                break;
        }
        scratch.mono_walls_hit = hit;
        scratch.mono_walls_valid = true;
    }
    if (scratch.mono_walls_hit)
        return true;

    for (const WallData& wall : scene.GetWalls()) {
        if (wall.is_poly) {
            const PolySet W = wall_polys(wall);
            if (collide_poly_sets(W, P4, method, eps) || collide_poly_sets(W, P6, method, eps) ||
                collide_circle_poly_sets(C3, W) || collide_circle_poly_sets(C4, W))
                return true;
        } else {
            const CircleSet W = wall_circles(wall);
            if (collide_circle_sets(W, C3) || collide_circle_sets(W, C4) || collide_circle_poly_sets(W, P4) ||
                collide_circle_poly_sets(W, P6))
                return true;
        }
    }

    return collide_circle_sets(C1, C3) ||             // monochromator and sample cylinders
           collide_circle_sets(C3, C4) ||             // sample and analyser
           collide_circle_sets(C1, C4) ||             // monochromator and analyser
           collide_circle_poly_sets(C1, P6) ||        //
           collide_circle_poly_sets(C1, P4) ||        //
           collide_circle_poly_sets(C3, P2) ||        // the monochromator's incoming side only
           collide_circle_poly_sets(C3, P6) ||        //
           collide_circle_poly_sets(C4, P1) ||        //
           collide_circle_poly_sets(C4, P5) ||        // the sample's incoming side only
           collide_poly_sets(P6, P1, method, eps) ||  // analyser boxes, monochromator boxes
           collide_poly_sets(P4, P7, method, eps);    // sample boxes, analyser outgoing boxes
}

// ----------------------------------------------------------------------------
// pair by pair
// ----------------------------------------------------------------------------

namespace {

// The members of a footprint set, each as a reference that remembers the set.
void add_members(std::vector<FootprintRef>& out, const Scene& scene, std::uint8_t a, bool is_poly, std::uint8_t first,
                 std::uint8_t last) {
    const AxisData& axis = scene.GetAxes()[a];
    const auto& start = is_poly ? axis.box_start : axis.circle_start;
    for (std::size_t i = start[first]; i < start[last + 1]; ++i)
        out.push_back({a, is_poly, std::uint32_t(i), first, last});
}

std::vector<FootprintRef> members(const Scene& scene, std::uint8_t a, bool is_poly, std::uint8_t first,
                                  std::uint8_t last) {
    std::vector<FootprintRef> out;
    add_members(out, scene, a, is_poly, first, last);
    return out;
}

void add_pairs(std::vector<TestedPair>& pairs, const std::vector<FootprintRef>& a, const std::vector<FootprintRef>& b) {
    for (const FootprintRef& fa : a)
        for (const FootprintRef& fb : b)
            pairs.push_back({fa, fb});
}

t_box2 set_box(const Scene& scene, const Scratch& scratch, const FootprintRef& f) {
    if (f.axis == FootprintRef::WALL)
        return scene.GetWalls()[f.index].box;
    t_box2 box = open_box();
    for (std::size_t side = f.first_side; side <= f.last_side; ++side)
        box = merged(box, f.is_poly ? scratch.sides[f.axis][side].poly_box : scratch.sides[f.axis][side].circle_box);
    return box;
}

const t_poly& poly_of(const Scene& scene, const Scratch& scratch, const FootprintRef& f) {
    return f.axis == FootprintRef::WALL ? scene.GetWalls()[f.index].poly : scratch.polys[f.axis][f.index];
}

const t_circle& circle_of(const Scene& scene, const Scratch& scratch, const FootprintRef& f) {
    return f.axis == FootprintRef::WALL ? scene.GetWalls()[f.index].circle : scratch.circles[f.axis][f.index];
}

}  // namespace

std::vector<TestedPair> tested_pairs(const Scene& scene) {
    using F = std::uint8_t;
    const F mono = F(MONO), sample = F(SAMPLE), ana = F(ANA), in = F(IN), internal = F(INTERNAL), out = F(OUT);
    const auto C1 = members(scene, mono, false, in, out), C2 = members(scene, mono, false, internal, out);
    const auto C3 = members(scene, sample, false, in, out), C4 = members(scene, ana, false, in, out);
    const auto P1 = members(scene, mono, true, in, out), P2 = members(scene, mono, true, in, in),
               P3 = members(scene, mono, true, internal, out), P4 = members(scene, sample, true, in, out),
               P5 = members(scene, sample, true, in, in), P6 = members(scene, ana, true, in, out),
               P7 = members(scene, ana, true, out, out);

    std::vector<TestedPair> pairs;
    for (std::size_t w = 0; w < scene.GetWalls().size(); ++w) {
        const bool is_poly = scene.GetWalls()[w].is_poly;
        const std::vector<FootprintRef> W{{FootprintRef::WALL, is_poly, std::uint32_t(w), 0, 0}};
        if (is_poly) {
            for (const auto* P : {&P3, &P4, &P6})
                add_pairs(pairs, W, *P);
            for (const auto* C : {&C2, &C3, &C4})
                add_pairs(pairs, *C, W);
        } else {
            for (const auto* C : {&C2, &C3, &C4})
                add_pairs(pairs, W, *C);
            for (const auto* P : {&P1, &P4, &P6})
                add_pairs(pairs, W, *P);
        }
    }
    add_pairs(pairs, C1, C3);
    add_pairs(pairs, C3, C4);
    add_pairs(pairs, C1, C4);
    add_pairs(pairs, C1, P6);
    add_pairs(pairs, C1, P4);
    add_pairs(pairs, C3, P2);
    add_pairs(pairs, C3, P6);
    add_pairs(pairs, C4, P1);
    add_pairs(pairs, C4, P5);
    add_pairs(pairs, P6, P1);
    add_pairs(pairs, P4, P7);
    return pairs;
}

namespace {

bool same(const t_vec2& a, const t_vec2& b) { return a[0] == b[0] && a[1] == b[1]; }

bool same(const AxisData& a, const AxisData& b) {
    auto same_box = [](const BoxData& p, const BoxData& q) {
        return p.rows == q.rows && p.half_length == q.half_length && p.half_depth == q.half_depth &&
               p.lower_z == q.lower_z;
    };
    auto same_circle = [](const CircleData& p, const CircleData& q) {
        return p.rows == q.rows && p.radius == q.radius;
    };
    return a.zero_x == b.zero_x && a.zero_y == b.zero_y && a.limits == b.limits && a.box_start == b.box_start &&
           a.circle_start == b.circle_start &&
           std::equal(a.boxes.begin(), a.boxes.end(), b.boxes.begin(), b.boxes.end(), same_box) &&
           std::equal(a.circles.begin(), a.circles.end(), b.circles.begin(), b.circles.end(), same_circle);
}

bool same(const WallData& a, const WallData& b) {
    const auto& [centre_a, radius_a] = a.circle;
    const auto& [centre_b, radius_b] = b.circle;
    return a.is_poly == b.is_poly &&
           std::equal(a.poly.begin(), a.poly.end(), b.poly.begin(), b.poly.end(),
                      [](const t_vec2& p, const t_vec2& q) { return same(p, q); }) &&
           same(centre_a, centre_b) && radius_a == radius_b && same(a.box.first, b.box.first) &&
           same(a.box.second, b.box.second);
}

}  // namespace

bool same_objects(const Scene& a, const Scene& b) {
    auto same_axis = [](const AxisData& p, const AxisData& q) { return same(p, q); };
    auto same_wall = [](const WallData& p, const WallData& q) { return same(p, q); };
    return a.GetEpsilon() == b.GetEpsilon() && a.GetPolyIntersectionMethod() == b.GetPolyIntersectionMethod() &&
           a.GetLimits() == b.GetLimits() &&
           std::equal(a.GetAxes().begin(), a.GetAxes().end(), b.GetAxes().begin(), b.GetAxes().end(), same_axis) &&
           std::equal(a.GetWalls().begin(), a.GetWalls().end(), b.GetWalls().begin(), b.GetWalls().end(), same_wall);
}

void place(const Scene& scene, const Pose& pose, Scratch& scratch, std::uint16_t sides) {
    if (scratch.scene_serial != scene.GetSerial())
        bind(scene, scratch);
    // a side left out may have moved: the remembered wall verdict cannot be trusted
    if (place_instrument(scene, pose, scratch, sides) || sides != all_sides)
        scratch.mono_walls_valid = false;
}

bool pair_collides(const Scene& scene, const Scratch& scratch, const TestedPair& pair) {
    const FootprintRef &a = pair.a, &b = pair.b;
    if (!a.is_poly && !b.is_poly) {
        const CircleSet A{std::span<const t_circle>(&circle_of(scene, scratch, a), 1), {}};
        const CircleSet B{std::span<const t_circle>(&circle_of(scene, scratch, b), 1), {}};
        return collide_circle_sets(A, B);
    }
    if (!geo::bounding_boxes_overlap(set_box(scene, scratch, a), set_box(scene, scratch, b)))
        return false;
    if (!a.is_poly) {
        const auto& [centre, radius] = circle_of(scene, scratch, a);
        return collide_circle_footprint(centre, radius, poly_of(scene, scratch, b));
    }
    const PolySet A{std::span<const t_poly>(&poly_of(scene, scratch, a), 1), set_box(scene, scratch, a)};
    const PolySet B{std::span<const t_poly>(&poly_of(scene, scratch, b), 1), set_box(scene, scratch, b)};
    return collide_poly_sets(A, B, scene.GetPolyIntersectionMethod(), scene.GetEpsilon());
}

// ----------------------------------------------------------------------------
// closest approach
// ----------------------------------------------------------------------------

namespace {

t_real cross(const t_vec2& o, const t_vec2& p, const t_vec2& q) {
    return (p[0] - o[0]) * (q[1] - o[1]) - (p[1] - o[1]) * (q[0] - o[0]);
}

// Squared distance from p to the segment [a, b].
t_real segment_distance2(const t_vec2& p, const t_vec2& a, const t_vec2& b) {
    const t_real ex = b[0] - a[0], ey = b[1] - a[1];
    const t_real wx = p[0] - a[0], wy = p[1] - a[1];
    const t_real len2 = ex * ex + ey * ey;
    const t_real t = len2 > 0 ? std::clamp((wx * ex + wy * ey) / len2, t_real(0), t_real(1)) : t_real(0);
    const t_real dx = wx - t * ex, dy = wy - t * ey;
    return dx * dx + dy * dy;
}

t_real area2(const t_poly& poly) {
    t_real a = 0;
    for (std::size_t i = 0; i < poly.size(); ++i)
        a += poly[i][0] * poly[(i + 1) % poly.size()][1] - poly[i][1] * poly[(i + 1) % poly.size()][0];
    return a;
}

// Inside or on the boundary of a counter-clockwise polygon with area; a polygon without area
// (a box without depth or length) holds no point this way, its edges are measured instead.
bool inside(const t_poly& poly, const t_vec2& p) {
    if (!(area2(poly) > 0))
        return false;
    for (std::size_t i = 0; i < poly.size(); ++i)
        if (cross(poly[i], poly[(i + 1) % poly.size()], p) < 0)
            return false;
    return true;
}

// Whether the open segments (a, b) and (c, d) cross at a point inside both; segments that
// only touch are found by the vertex distances.
bool cross_properly(const t_vec2& a, const t_vec2& b, const t_vec2& c, const t_vec2& d) {
    const t_real c1 = cross(a, b, c), c2 = cross(a, b, d), c3 = cross(c, d, a), c4 = cross(c, d, b);
    return ((c1 > 0 && c2 < 0) || (c1 < 0 && c2 > 0)) && ((c3 > 0 && c4 < 0) || (c3 < 0 && c4 > 0));
}

// Squared distance from the point to the polygon's boundary.
t_real boundary_distance2(const t_poly& poly, const t_vec2& p) {
    t_real d2 = std::numeric_limits<t_real>::infinity();
    for (std::size_t i = 0; i < poly.size(); ++i)
        d2 = std::min(d2, segment_distance2(p, poly[i], poly[(i + 1) % poly.size()]));
    return d2;
}

t_real distance(const t_circle& a, const t_circle& b) {
    const auto& [ca, ra] = a;
    const auto& [cb, rb] = b;
    const t_real dx = ca[0] - cb[0], dy = ca[1] - cb[1];
    return std::max(std::sqrt(dx * dx + dy * dy) - ra - rb, t_real(0));
}

// Outside the polygon, the nearest point of a convex polygon lies on its boundary.
t_real distance(const t_circle& a, const t_poly& b) {
    const auto& [centre, radius] = a;
    if (inside(b, centre))
        return 0;
    return std::max(std::sqrt(boundary_distance2(b, centre)) - radius, t_real(0));
}

// Two convex polygons that do not meet are nearest at a vertex of one and an edge of the other.
t_real distance(const t_poly& a, const t_poly& b) {
    for (const t_vec2& v : a)
        if (inside(b, v))
            return 0;
    for (const t_vec2& v : b)
        if (inside(a, v))
            return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            if (cross_properly(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()]))
                return 0;
    t_real d2 = std::numeric_limits<t_real>::infinity();
    for (const t_vec2& v : a)
        d2 = std::min(d2, boundary_distance2(b, v));
    for (const t_vec2& v : b)
        d2 = std::min(d2, boundary_distance2(a, v));
    return std::sqrt(d2);
}

t_box2 footprint_box(const t_poly& poly) { return box_of(std::span<const t_poly>(&poly, 1)); }
t_box2 footprint_box(const t_circle& circle) { return box_of(std::span<const t_circle>(&circle, 1)); }

t_box2 footprint_box(const Scene& scene, const Scratch& scratch, const FootprintRef& f) {
    return f.is_poly ? footprint_box(poly_of(scene, scratch, f)) : footprint_box(circle_of(scene, scratch, f));
}

// The squared distance of the two boxes: no footprint in one is nearer to a footprint in the
// other.
t_real box_distance2(const t_box2& a, const t_box2& b) {
    const t_real dx = std::max({a.first[0] - b.second[0], b.first[0] - a.second[0], t_real(0)});
    const t_real dy = std::max({a.first[1] - b.second[1], b.first[1] - a.second[1], t_real(0)});
    return dx * dx + dy * dy;
}

bool measured(const Scene& scene, const TestedPair& pair) {
    const int method = scene.GetPolyIntersectionMethod();
    return !(pair.a.is_poly && pair.b.is_poly) || method == 0 || method == 1;
}

// Walks the measured pairs of the placed footprints; a pair whose boxes lie at least `bound`
// apart is skipped, and visit(index, distance) of the others returns the new bound (NaN stops).
// The box distance is computed otherwise than the pair's and may round above it where the two
// are equal (footprints nearest along x or y): the skip keeps a margin far above that rounding.
template <class t_visit>
void walk_pairs(const Scene& scene, const Scratch& scratch, t_real bound, t_visit&& visit) {
    const std::vector<TestedPair>& pairs = scene.GetPairs();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const TestedPair& pair = pairs[i];
        if (!measured(scene, pair))
            continue;
        const t_box2 a = footprint_box(scene, scratch, pair.a), b = footprint_box(scene, scratch, pair.b);
        const t_real skip = bound + 1e-9 * (1 + bound);
        if (box_distance2(a, b) > skip * skip)
            continue;
        bound = visit(i, pair_distance(scene, scratch, pair));
        if (std::isnan(bound))
            return;
    }
}

}  // namespace

t_real pair_distance(const Scene& scene, const Scratch& scratch, const TestedPair& pair) {
    const FootprintRef &a = pair.a, &b = pair.b;
    if (!a.is_poly && !b.is_poly)
        return distance(circle_of(scene, scratch, a), circle_of(scene, scratch, b));
    if (!a.is_poly)
        return distance(circle_of(scene, scratch, a), poly_of(scene, scratch, b));
    return distance(poly_of(scene, scratch, a), poly_of(scene, scratch, b));
}

Approach closest_approach(const Scene& scene, const Pose& pose, Scratch& scratch) {
    if (!finite(pose))
        return {0, Approach::NO_PAIR};
    place(scene, pose, scratch);
    Approach best;
    walk_pairs(scene, scratch, best.distance, [&best](std::size_t i, t_real d) {
        if (d < best.distance)
            best = {d, i};
        // nothing comes nearer than touching
        return best.distance > 0 ? best.distance : std::numeric_limits<t_real>::quiet_NaN();
    });
    return best;
}

bool keeps_distance(const Scene& scene, const Pose& pose, Scratch& scratch, t_real distance) {
    if (!finite(pose))
        return distance <= 0;
    if (!(distance > 0))
        return true;
    place(scene, pose, scratch);
    bool keeps = true;
    walk_pairs(scene, scratch, distance, [&keeps, distance](std::size_t, t_real d) {
        keeps = d >= distance;
        return keeps ? distance : std::numeric_limits<t_real>::quiet_NaN();
    });
    return keeps;
}

const std::string& name_of(const Scene& scene, const FootprintRef& f) {
    const SceneNames& names = scene.GetNames();
    if (f.axis == FootprintRef::WALL)
        return names.walls[f.index];
    return f.is_poly ? names.boxes[f.axis][f.index] : names.circles[f.axis][f.index];
}

}  // namespace collision
