// Reference collision check: every object is reduced to its footprint in the floor plane, placed
// by the product of the 3-D transforms; fixed pairs of footprint sets are compared.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "instrument/axis.h"
#include "instrument/geometry.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"
#include "numerics/transforms.h"
#include "tests/support/reference_collision.h"

namespace reference {

namespace {

constexpr std::size_t IN = 0, INTERNAL = 1, OUT = 2;

PolySet make_set(std::span<const t_poly> polys) { return {polys, numx::bounding_box(polys)}; }
CircleSet make_set(std::span<const t_circle> circles) { return {circles, numx::sphere_bounding_box(circles)}; }

// First two rows of the placement A * G (A absent for walls), enough for floor coordinates.
std::array<t_real, 8> floor_rows(const t_mat* A, const t_mat& G) {
    std::array<t_real, 8> M{};
    for (std::size_t i = 0; i < 2; ++i)
        for (std::size_t j = 0; j < 4; ++j) {
            if (!A) {
                M[i * 4 + j] = G(i, j);
                continue;
            }
            t_real sum = 0;
            for (std::size_t k = 0; k < 4; ++k)
                sum += (*A)(i, k) * G(k, j);
            M[i * 4 + j] = sum;
        }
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
t_poly box_footprint(const BoxGeometry& box, const t_mat* axis_trafo) {
    const auto M = floor_rows(axis_trafo, box.GetTrafo());
    const t_real l = box.GetLength() / 2, d = box.GetDepth() / 2, h = -box.GetHeight() / 2;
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

t_circle circle_footprint(const Geometry& obj, t_real radius, const t_mat* axis_trafo) {
    const auto M = floor_rows(axis_trafo, obj.GetTrafo());
    return {place(M, 0, 0, 0), radius};
}

// Appends the footprints of one object; objects of other shapes give none of that kind.
void add_footprints(const Geometry& obj, const t_mat* axis_trafo, t_list<t_poly>& polys, t_list<t_circle>& circles) {
    switch (obj.GetType()) {
        case GeometryType::BOX: polys.push_back(box_footprint(static_cast<const BoxGeometry&>(obj), axis_trafo)); break;
        case GeometryType::CYLINDER:
            circles.push_back(circle_footprint(obj, static_cast<const CylinderGeometry&>(obj).GetRadius(), axis_trafo));
            break;
        case GeometryType::SPHERE:
            circles.push_back(circle_footprint(obj, static_cast<const SphereGeometry&>(obj).GetRadius(), axis_trafo));
            break;
    }
}

// Pair tests of their own, so that the reference does not share a slip with the kernel's: a
// separating-axis test for the convex footprints and point-to-edge distances for circles.
// Touching footprints do not overlap; at random positions the kernel's different rule for
// touching (a point on an edge counts as inside) is never met.

// True when an edge normal of p separates the convex polygons p and q; projections that only
// touch count as separated. A box without depth has a segment as its footprint: its edges of
// no length have no normal and are skipped.
bool separated_by_an_edge_of(const t_poly& p, const t_poly& q) {
    for (std::size_t i = 0; i < p.size(); ++i) {
        const t_vec2& p0 = p[i];
        const t_vec2& p1 = p[(i + 1) % p.size()];
        const t_real nx = p1[1] - p0[1], ny = p0[0] - p1[0];
        if (nx == 0 && ny == 0)
            continue;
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

bool share_area(const t_poly& a, const t_poly& b) {
    return !separated_by_an_edge_of(a, b) && !separated_by_an_edge_of(b, a);
}

t_real dist_point_segment(const t_vec2& p, const t_vec2& a, const t_vec2& b) {
    const t_real abx = b[0] - a[0], aby = b[1] - a[1], apx = p[0] - a[0], apy = p[1] - a[1];
    const t_real len2 = abx * abx + aby * aby;
    const t_real t = len2 == 0 ? 0 : std::clamp((apx * abx + apy * aby) / len2, t_real(0), t_real(1));
    return std::hypot(apx - abx * t, apy - aby * t);
}

// Even-odd rule: a ray from p towards +x crosses the boundary an odd number of times.
bool encloses(const t_poly& poly, const t_vec2& p) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const t_vec2 &u = poly[i], &v = poly[j];
        if ((u[1] > p[1]) != (v[1] > p[1]) && p[0] < (v[0] - u[0]) * (p[1] - u[1]) / (v[1] - u[1]) + u[0])
            in = !in;
    }
    return in;
}

t_real dist_to_edges(const t_poly& poly, const t_vec2& p) {
    t_real d = std::numeric_limits<t_real>::infinity();
    for (std::size_t i = 0; i < poly.size(); ++i)
        d = std::min(d, dist_point_segment(p, poly[i], poly[(i + 1) % poly.size()]));
    return d;
}

bool boxes_overlap(const t_box2& a, const t_box2& b) {
    return a.first[0] <= b.second[0] && b.first[0] <= a.second[0] && a.first[1] <= b.second[1] &&
           b.first[1] <= a.second[1];
}

// Box pairs are tested with the polygon methods 0 and 1 only, as the kernel does.
bool collide_poly_sets(const PolySet& a, const PolySet& b, int method) {
    if ((method != 0 && method != 1) || !boxes_overlap(a.box, b.box))
        return false;
    for (const t_poly& pa : a.polys)
        for (const t_poly& pb : b.polys)
            if (share_area(pa, pb))
                return true;
    return false;
}

// A circle overlaps a polygon when its centre lies inside or its boundary passes nearer than
// its radius to an edge.
bool collide_circle_footprint(const t_vec2& centre, t_real radius, const t_poly& poly) {
    return encloses(poly, centre) || dist_to_edges(poly, centre) < radius;
}

bool collide_circle_poly_sets(const CircleSet& a, const PolySet& b) {
    if (!boxes_overlap(a.box, b.box))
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

}  // namespace

AxisFootprints::AxisFootprints(const Axis& axis) {
    constexpr std::array<AxisAngle, 3> sides{AxisAngle::INCOMING, AxisAngle::INTERNAL, AxisAngle::OUTGOING};
    std::size_t cnt = 0;
    for (AxisAngle side : sides)
        cnt += axis.GetComps(side).size();
    polys.reserve(cnt);
    circles.reserve(cnt);

    for (std::size_t s = 0; s < sides.size(); ++s) {
        poly_start[s] = polys.size();
        circle_start[s] = circles.size();
        const t_mat& trafo = axis.GetTrafo(sides[s]);
        for (const auto& obj : axis.GetComps(sides[s]))
            if (obj)
                add_footprints(*obj, &trafo, polys, circles);
    }
    poly_start[3] = polys.size();
    circle_start[3] = circles.size();
}

std::span<const t_poly> AxisFootprints::Polys(std::size_t first, std::size_t last) const {
    return std::span<const t_poly>(polys.data() + poly_start[first], poly_start[last + 1] - poly_start[first]);
}

std::span<const t_circle> AxisFootprints::Circles(std::size_t first, std::size_t last) const {
    return std::span<const t_circle>(circles.data() + circle_start[first],
                                     circle_start[last + 1] - circle_start[first]);
}

SpaceFootprints::SpaceFootprints(const InstrumentSpace& space)
    : mono(space.GetInstrument().GetMonochromator()),
      sample(space.GetInstrument().GetSample()),
      ana(space.GetInstrument().GetAnalyser()),
      C1(make_set(mono.Circles(IN, OUT))),
      C2(make_set(mono.Circles(INTERNAL, OUT))),
      C3(make_set(sample.Circles(IN, OUT))),
      C4(make_set(ana.Circles(IN, OUT))),
      P1(make_set(mono.Polys(IN, OUT))),
      P2(make_set(mono.Polys(IN, IN))),
      P3(make_set(mono.Polys(INTERNAL, OUT))),
      P4(make_set(sample.Polys(IN, OUT))),
      P5(make_set(sample.Polys(IN, IN))),
      P6(make_set(ana.Polys(IN, OUT))),
      P7(make_set(ana.Polys(OUT, OUT))) {
    const auto& objs = space.GetWalls();
    // reserved up front: the wall sets point into these lists
    wall_polys.reserve(objs.size());
    wall_circles.reserve(objs.size());
    walls.reserve(objs.size());
    for (const auto& obj : objs) {
        const std::size_t n_polys = wall_polys.size(), n_circles = wall_circles.size();
        if (obj)
            add_footprints(*obj, nullptr, wall_polys, wall_circles);
        walls.push_back(
            {make_set(std::span<const t_poly>(wall_polys.data() + n_polys, wall_polys.size() - n_polys)),
             make_set(std::span<const t_circle>(wall_circles.data() + n_circles, wall_circles.size() - n_circles))});
    }
}

bool collide(const SpaceFootprints& fp, int method) {
    for (const WallFootprint& wall : fp.walls) {
        if (!wall.poly_set.polys.empty()) {
            const PolySet& W = wall.poly_set;
            if (collide_poly_sets(W, fp.P3, method) || collide_poly_sets(W, fp.P4, method) ||
                collide_poly_sets(W, fp.P6, method) || collide_circle_poly_sets(fp.C2, W) ||
                collide_circle_poly_sets(fp.C3, W) || collide_circle_poly_sets(fp.C4, W))
                return true;
        }

        if (!wall.circle_set.circles.empty()) {
            const CircleSet& W = wall.circle_set;
            if (collide_circle_sets(W, fp.C2) || collide_circle_sets(W, fp.C3) || collide_circle_sets(W, fp.C4) ||
                collide_circle_poly_sets(W, fp.P1) || collide_circle_poly_sets(W, fp.P4) ||
                collide_circle_poly_sets(W, fp.P6))
                return true;
        }
    }

    return collide_circle_sets(fp.C1, fp.C3) ||        // 1
           collide_circle_sets(fp.C3, fp.C4) ||        // 2
           collide_circle_sets(fp.C1, fp.C4) ||        // 3
           collide_circle_poly_sets(fp.C1, fp.P6) ||   // 4
           collide_circle_poly_sets(fp.C1, fp.P4) ||   // 5
           collide_circle_poly_sets(fp.C3, fp.P2) ||   // 6
           collide_circle_poly_sets(fp.C3, fp.P6) ||   // 7
           collide_circle_poly_sets(fp.C4, fp.P1) ||   // 8
           collide_circle_poly_sets(fp.C4, fp.P5) ||   // 9
           collide_poly_sets(fp.P6, fp.P1, method) ||  // 10
           collide_poly_sets(fp.P4, fp.P7, method);    // 11
}

bool collides(const InstrumentSpace& space, int poly_method) {
    const SpaceFootprints fp(space);
    return collide(fp, poly_method);
}

// ----------------------------------------------------------------------------
// closest approach, by brute force
// ----------------------------------------------------------------------------

namespace {

using namespace numx_ops;
constexpr t_real inf = std::numeric_limits<t_real>::infinity();

int side(const t_vec2& a, const t_vec2& b, const t_vec2& p) {
    const t_real c = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    return (c > 0) - (c < 0);
}

// Whether the closed segments meet (crossing, touching or overlapping).
bool segments_meet(const t_vec2& a, const t_vec2& b, const t_vec2& c, const t_vec2& d) {
    const int s1 = side(a, b, c), s2 = side(a, b, d), s3 = side(c, d, a), s4 = side(c, d, b);
    if (s1 * s2 < 0 && s3 * s4 < 0)
        return true;
    return dist_point_segment(c, a, b) == 0 || dist_point_segment(d, a, b) == 0 || dist_point_segment(a, c, d) == 0 ||
           dist_point_segment(b, c, d) == 0;
}

t_real dist(const t_poly& a, const t_poly& b) {
    if (encloses(a, b[0]) || encloses(b, a[0]))
        return 0;
    t_real d = inf;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) {
            const t_vec2 &p = a[i], &q = a[(i + 1) % a.size()], &r = b[j], &s = b[(j + 1) % b.size()];
            if (segments_meet(p, q, r, s))
                return 0;
            d = std::min({d, dist_point_segment(p, r, s), dist_point_segment(q, r, s), dist_point_segment(r, p, q),
                          dist_point_segment(s, p, q)});
        }
    return d;
}

t_real dist(const t_circle& a, const t_poly& b) {
    const auto& [c, r] = a;
    if (encloses(b, c))
        return 0;
    return std::max(dist_to_edges(b, c) - r, t_real(0));
}

t_real dist(const t_circle& a, const t_circle& b) {
    const auto& [ca, ra] = a;
    const auto& [cb, rb] = b;
    return std::max(numx::norm(ca - cb) - ra - rb, t_real(0));
}

template <class A, class B>
t_real least(std::span<const A> as, std::span<const B> bs) {
    t_real d = inf;
    for (const A& a : as)
        for (const B& b : bs)
            d = std::min(d, dist(a, b));
    return d;
}

t_real least(const PolySet& a, const PolySet& b, int method) {
    return method == 0 || method == 1 ? least(a.polys, b.polys) : inf;
}
t_real least(const CircleSet& a, const PolySet& b, int) { return least(a.circles, b.polys); }
t_real least(const CircleSet& a, const CircleSet& b, int) { return least(a.circles, b.circles); }

}  // namespace

t_real closest_approach(const SpaceFootprints& fp, int method) {
    t_real d = inf;
    for (const WallFootprint& wall : fp.walls) {
        const PolySet& W = wall.poly_set;
        for (const PolySet* P : {&fp.P3, &fp.P4, &fp.P6})
            d = std::min(d, least(W, *P, method));
        for (const CircleSet* C : {&fp.C2, &fp.C3, &fp.C4})
            d = std::min({d, least(*C, W, method), least(wall.circle_set, *C, method)});
        for (const PolySet* P : {&fp.P1, &fp.P4, &fp.P6})
            d = std::min(d, least(wall.circle_set, *P, method));
    }
    return std::min({d, least(fp.C1, fp.C3, method), least(fp.C3, fp.C4, method), least(fp.C1, fp.C4, method),
                     least(fp.C1, fp.P6, method), least(fp.C1, fp.P4, method), least(fp.C3, fp.P2, method),
                     least(fp.C3, fp.P6, method), least(fp.C4, fp.P1, method), least(fp.C4, fp.P5, method),
                     least(fp.P6, fp.P1, method), least(fp.P4, fp.P7, method)});
}

t_real closest_approach(const InstrumentSpace& space, int poly_method) {
    const SpaceFootprints fp(space);
    return closest_approach(fp, poly_method);
}

}  // namespace reference
