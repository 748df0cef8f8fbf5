// Certified blocks of the configuration-space image.
//
// Why the bounds hold. Along the vertical image axis (a2) everything that moves turns about
// one centre: about the monochromator when it moves (its internal side at half the rate, its
// outgoing side and all that hangs after it at the full rate), about the analyser when the
// analyser moves. Along the horizontal axis (a4) everything that moves turns about the sample
// (its internal side at half the rate, its outgoing side and the analyser at the full rate).
// Going from a block's centre to any of its pixels first along one image axis and then along
// the other, two footprints turning at the rates kA and kB about the same centre change their
// relative position as if one stood still and the other turned by |kA - kB| times the angle, so
// no point moves further than that angle times its distance from the centre. The clearance
// used here (positive: a lower bound of the distance between the two convex footprints,
// negative: minus their penetration depth) changes by at most that much. A pair whose clearance
// exceeds its bound plus a margin is apart at every pixel of the block, one whose clearance is
// below minus that overlaps at every pixel; in both cases the pair test of the kernel gives
// that answer, as the margin lies far above the rounding of the footprints.
//
// The distances from the centres need not be the largest over all poses. The path goes along a4
// first, about the sample at the block's centre, which keeps every distance from it: the
// furthest point of a footprint from the sample there bounds the a4 leg. When the monochromator
// moves, the a2 leg then turns about it; a point is at most its distance from the monochromator
// at the block's centre plus its a4 radius times the a4 half-extent away. Either footprint of a
// pair may be taken as the one that turns, so the nearer one bounds the pair.
//
// Along one image row only a4 changes: a pair whose footprints turn together keeps its
// clearance along the row, and a pair whose footprints lie in disjoint rings about the sample
// never meets in that row; both are settled once per row.
#include "paths/config_space_blocks.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include "paths/enums.h"

using collision::FootprintRef;
using collision::TestedPair;
using collision::footprint::t_circle;
using collision::footprint::t_poly;

namespace {

constexpr std::uint8_t FREE = PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
constexpr std::uint8_t FORBIDDEN = PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE;
constexpr std::uint8_t COLLISION = PATHSBUILDER_PIXEL_VALUE_COLLISION;
constexpr t_real inf = std::numeric_limits<t_real>::infinity();
constexpr std::size_t A4 = 0, A2 = 1;

// How a footprint moves with one image angle: it turns at `rate` times the angle about the
// angle's centre, and no point of it is further than `radius` from that centre at any pose.
struct Motion {
    t_real rate = 0, radius = inf;
};

struct Footprint {
    FootprintRef ref;
    std::array<Motion, 2> motion;      // with a4, with a2
    bool covered = false;              // a shape whose clearance the bounds describe
    bool needs_ring = false;           // in a pair settled along a row by rings about the sample
    std::array<t_real, 2> inv_edge{};  // of a polygon: 1 / length of its first two edges
    t_real circum = 0;                 // of a polygon: distance of its corners from its centre
    t_real a4_sweep = 0;               // how far a point moves per radian of a4 (0 if it stands still)
    t_real fixed_reach = -1;           // of a wall: furthest distance from the monochromator (else -1)
};

struct Pair {
    TestedPair tested;
    std::uint32_t a = 0, b = 0;  // footprint indices
    bool covered = false;
    bool turns_together_in_row = false;
    std::uint16_t sides = 0;          // the axis sides the pair test reads, as collision::place takes them
    std::uint16_t own_sides = 0;      // of them those of the two footprints, which their clearance reads
    std::array<t_real, 2> rate{};     // bound of the clearance change per radian of a4, of a2
    t_real a4_turn = 0, a2_turn = 0;  // the rate at which one footprint turns about the other
};

t_real hypot2(t_real x, t_real y) { return std::sqrt(x * x + y * y); }

bool finite(const t_poly& poly) {
    for (const t_vec2& v : poly)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]))
            return false;
    return true;
}

t_real max_norm(const t_poly& poly) {
    t_real r = 0;
    for (const t_vec2& v : poly)
        r = std::max(r, hypot2(v[0], v[1]));
    return r;
}

// The smallest width of a parallelogram footprint.
t_real width_of(const t_poly& poly) {
    const t_real e0x = poly[1][0] - poly[0][0], e0y = poly[1][1] - poly[0][1];
    const t_real e1x = poly[2][0] - poly[1][0], e1y = poly[2][1] - poly[1][1];
    const t_real longest = std::max(hypot2(e0x, e0y), hypot2(e1x, e1y));
    return longest > 0 ? std::abs(e0x * e1y - e0y * e1x) / longest : 0;
}

t_real orientation(const t_poly& poly) {
    t_real area2 = 0;
    for (std::size_t i = 0; i < 4; ++i)
        area2 += poly[i][0] * poly[(i + 1) % 4][1] - poly[i][1] * poly[(i + 1) % 4][0];
    return area2;
}

t_poly local_box(const collision::footprint::BoxData& box) {
    const auto& M = box.rows;
    auto place = [&M](t_real x, t_real y, t_real z) {
        t_vec2 v;
        v[0] = M[0] * x + M[1] * y + M[2] * z + M[3];
        v[1] = M[4] * x + M[5] * y + M[6] * z + M[7];
        return v;
    };
    const t_real l = box.half_length, d = box.half_depth, h = box.lower_z;
    return {place(l, -d, h), place(-l, -d, h), place(-l, d, h), place(l, d, h)};
}

using t_inv_edges = std::array<t_real, 2>;

// 1 / length of the first two edges of a parallelogram; the other two are as long.
t_inv_edges inverse_edges(const t_poly& poly) {
    return {1 / hypot2(poly[1][0] - poly[0][0], poly[1][1] - poly[0][1]),
            1 / hypot2(poly[2][0] - poly[1][0], poly[2][1] - poly[1][1])};
}

// Signed distance from a point to a counter-clockwise parallelogram: the distance outside,
// minus the distance to the boundary inside.
t_real signed_distance(const t_poly& poly, const t_inv_edges& inv, t_real px, t_real py) {
    bool inside = true;
    t_real min_d2 = inf, depth = inf;
    for (std::size_t i = 0; i < 4; ++i) {
        const t_vec2& p0 = poly[i];
        const t_vec2& p1 = poly[(i + 1) % 4];
        const t_real ex = p1[0] - p0[0], ey = p1[1] - p0[1];
        const t_real wx = px - p0[0], wy = py - p0[1];
        const t_real cross = ex * wy - ey * wx;  // >= 0: on the inner side of the edge
        inside = inside && cross >= 0;
        depth = std::min(depth, cross * inv[i % 2]);
        const t_real len2 = ex * ex + ey * ey;
        const t_real t = std::clamp((wx * ex + wy * ey) / len2, t_real(0), t_real(1));
        const t_real dx = wx - t * ex, dy = wy - t * ey;
        min_d2 = std::min(min_d2, dx * dx + dy * dy);
    }
    return inside ? -depth : std::sqrt(min_d2);
}

// Separating-axis clearance of two parallelograms over their edge normals: positive, a lower
// bound of their distance; negative, minus their penetration depth.
t_real clearance(const t_poly& a, const t_inv_edges& inv_a, const t_poly& b, const t_inv_edges& inv_b) {
    t_real best = -inf;
    for (const auto& [p, inv] : {std::pair{&a, &inv_a}, std::pair{&b, &inv_b}})
        for (std::size_t i = 0; i < 2; ++i) {
            const t_real nx = -((*p)[i + 1][1] - (*p)[i][1]), ny = (*p)[i + 1][0] - (*p)[i][0];
            t_real a_lo = inf, a_hi = -inf, b_lo = inf, b_hi = -inf;
            for (std::size_t k = 0; k < 4; ++k) {
                const t_real ta = nx * a[k][0] + ny * a[k][1], tb = nx * b[k][0] + ny * b[k][1];
                a_lo = std::min(a_lo, ta);
                a_hi = std::max(a_hi, ta);
                b_lo = std::min(b_lo, tb);
                b_hi = std::max(b_hi, tb);
            }
            best = std::max(best, std::max(b_lo - a_hi, a_lo - b_hi) * (*inv)[i]);
        }
    return best;
}

t_real clearance(const t_circle& a, const t_poly& b, const t_inv_edges& inv_b) {
    const auto& [c, r] = a;
    return signed_distance(b, inv_b, c[0], c[1]) - r;
}

t_real clearance(const t_circle& a, const t_circle& b) {
    const auto& [ca, ra] = a;
    const auto& [cb, rb] = b;
    return hypot2(ca[0] - cb[0], ca[1] - cb[1]) - ra - rb;
}

const t_poly& poly_of(const collision::Scene& scene, const collision::Scratch& scratch, const FootprintRef& f) {
    return f.axis == FootprintRef::WALL ? scene.GetWalls()[f.index].poly : scratch.polys[f.axis][f.index];
}

const t_circle& circle_of(const collision::Scene& scene, const collision::Scratch& scratch, const FootprintRef& f) {
    return f.axis == FootprintRef::WALL ? scene.GetWalls()[f.index].circle : scratch.circles[f.axis][f.index];
}

t_real clearance(const collision::Scene& scene, const collision::Scratch& scratch, const TestedPair& pair,
                 const Footprint& fa, const Footprint& fb) {
    if (!pair.a.is_poly && !pair.b.is_poly)
        return clearance(circle_of(scene, scratch, pair.a), circle_of(scene, scratch, pair.b));
    if (!pair.a.is_poly)
        return clearance(circle_of(scene, scratch, pair.a), poly_of(scene, scratch, pair.b), fb.inv_edge);
    return clearance(poly_of(scene, scratch, pair.a), fa.inv_edge, poly_of(scene, scratch, pair.b), fb.inv_edge);
}

using t_ring = std::pair<t_real, t_real>;

t_ring ring_of_circle(const t_circle& circle, t_real cx, t_real cy) {
    const auto& [c, r] = circle;
    const t_real d = hypot2(c[0] - cx, c[1] - cy);
    return {std::max(d - r, t_real(0)), d + r};
}

bool apart(const t_ring& a, const t_ring& b, t_real margin) {
    return b.first - a.second > margin || a.first - b.second > margin;
}

// A ring about (cx, cy) that holds the footprint, from its circumscribed circle.
t_ring wide_ring_of(const collision::Scene& scene, const collision::Scratch& scratch, const Footprint& fp, t_real cx,
                    t_real cy) {
    if (!fp.ref.is_poly)
        return ring_of_circle(circle_of(scene, scratch, fp.ref), cx, cy);
    const t_poly& poly = poly_of(scene, scratch, fp.ref);
    const t_real d = hypot2(0.5 * (poly[0][0] + poly[2][0]) - cx, 0.5 * (poly[0][1] + poly[2][1]) - cy);
    return {std::max(d - fp.circum, t_real(0)), d + fp.circum};
}

// The ring about (cx, cy) that holds the footprint: nearest and furthest distance.
std::pair<t_real, t_real> ring_of(const collision::Scene& scene, const collision::Scratch& scratch, const Footprint& fp,
                                  t_real cx, t_real cy) {
    const FootprintRef& f = fp.ref;
    if (!f.is_poly)
        return ring_of_circle(circle_of(scene, scratch, f), cx, cy);
    const t_poly& poly = poly_of(scene, scratch, f);
    t_real far = 0;
    for (const t_vec2& v : poly)
        far = std::max(far, hypot2(v[0] - cx, v[1] - cy));
    return {std::max(signed_distance(poly, fp.inv_edge, cx, cy), t_real(0)), far};
}

// The furthest distance of a footprint's points from (cx, cy).
t_real furthest(const t_poly& poly, t_real cx, t_real cy) {
    t_real far2 = 0;
    for (const t_vec2& v : poly)
        far2 = std::max(far2, (v[0] - cx) * (v[0] - cx) + (v[1] - cy) * (v[1] - cy));
    return std::sqrt(far2);
}

t_real furthest(const t_circle& circle, t_real cx, t_real cy) {
    const auto& [c, r] = circle;
    return hypot2(c[0] - cx, c[1] - cy) + r;
}

bool within(const std::array<t_real, 2>& limit, t_real angle) { return limit[0] <= angle && angle <= limit[1]; }

bool monotonic(const std::vector<t_real>& v) {
    for (t_real a : v)
        if (!std::isfinite(a))
            return false;
    return std::is_sorted(v.begin(), v.end()) || std::is_sorted(v.rbegin(), v.rend());
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void ConfigSpaceBlockStats::Add(const ConfigSpaceBlockStats& o) {
    pixels += o.pixels;
    in_limits += o.in_limits;
    pixel_checks += o.pixel_checks;
    unbounded_checks += o.unbounded_checks;
    pair_checks.resize(std::max(pair_checks.size(), o.pair_checks.size()));
    for (std::size_t i = 0; i < o.pair_checks.size(); ++i)
        pair_checks[i] += o.pair_checks[i];
    blocks += o.blocks;
    pair_bounds += o.pair_bounds;
    seconds += o.seconds;
    pixel_seconds += o.pixel_seconds;
    row_seconds += o.row_seconds;
}

// ----------------------------------------------------------------------------
// the plan: what every band reads
// ----------------------------------------------------------------------------

struct ConfigSpaceBlocks::Plan {
    const collision::Scene* scene = nullptr;
    ConfigSpaceAxes axes;
    std::vector<t_real> a4, a2;
    ConfigSpaceBlockOptions options;
    collision::Pose base;
    bool per_pixel_only = false;

    // Angular limits, exactly as the pixel test compares them: per column (the sample), per row
    // (the moving crystal) and once (the incoming angles and the fixed crystal).
    std::vector<std::uint8_t> col_ok, row_ok;
    std::vector<std::uint8_t> col_mask;       // 0xff where col_ok
    std::vector<std::size_t> cols_ok_before;  // ok columns left of x
    bool const_ok = false;

    std::vector<Footprint> footprints;
    std::vector<Pair> pairs;
    std::size_t words = 0;  // of a row's pair mask
    t_real margin = 0;
    bool local_a2 = false;  // a2 turns about the monochromator: its bound uses reaches in the block
    t_real pivot_x = 0, pivot_y = 0;

    Plan(const collision::Scene& sc, const ConfigSpaceAxes& ax, std::vector<t_real> col_angles,
         std::vector<t_real> row_angles, const ConfigSpaceBlockOptions& opt);
    void Limits();
    // Every footprint with its motions, and the margin of the bounds from their scale.
    void Footprints();
    // The motions of a footprint of axis a, side s, at most `own` from its axis.
    std::array<Motion, 2> Motions(std::size_t a, std::size_t s, t_real own) const;
    // The footprints of the axes' objects, and the largest distance of one from its axis.
    t_real AxisFootprints();
    // The footprints of the walls, and the largest distance of one from the origin.
    t_real WallFootprints();
    // Marks the polygons too thin for their clearance to be trusted, and readies the others.
    void CheckShapes(t_real scale);
    void Pairs();
};

ConfigSpaceBlocks::Plan::Plan(const collision::Scene& sc, const ConfigSpaceAxes& ax, std::vector<t_real> col_angles,
                              std::vector<t_real> row_angles, const ConfigSpaceBlockOptions& opt)
    : scene(&sc), axes(ax), a4(std::move(col_angles)), a2(std::move(row_angles)), options(opt), base(sc.GetPose()) {
    options.top_block = std::max<std::size_t>(options.top_block, 1);
    options.band_rows = std::max<std::size_t>(options.band_rows, 1);
    options.min_block = std::clamp<std::size_t>(options.min_block, 1, options.top_block);
    Limits();

    bool placeable = std::isfinite(axes.fixed_angle) && monotonic(a4) && monotonic(a2);
    for (std::size_t a = 0; a < 3; ++a) {
        const auto& axis = scene->GetAxes()[a];
        placeable = placeable && std::isfinite(base.in[a]) && std::isfinite(axis.zero_x) && std::isfinite(axis.zero_y);
    }
    per_pixel_only = !placeable;
    if (per_pixel_only)
        return;
    Footprints();
    Pairs();
}

void ConfigSpaceBlocks::Plan::Limits() {
    const auto& lim = scene->GetLimits();
    const std::size_t moving = axes.mono_moves ? 0 : 2, fixed = axes.mono_moves ? 2 : 0;
    const_ok = within(lim[fixed][1], 0.5 * axes.fixed_angle) && within(lim[fixed][2], axes.fixed_angle);
    for (std::size_t a = 0; a < 3; ++a)
        const_ok = const_ok && within(lim[a][0], base.in[a]);

    col_ok.resize(a4.size());
    col_mask.resize(a4.size());
    cols_ok_before.assign(a4.size() + 1, 0);
    for (std::size_t x = 0; x < a4.size(); ++x) {
        col_ok[x] = within(lim[1][1], 0.5 * a4[x]) && within(lim[1][2], a4[x]);
        col_mask[x] = col_ok[x] ? 0xff : 0;
        cols_ok_before[x + 1] = cols_ok_before[x] + col_ok[x];
    }
    row_ok.resize(a2.size());
    for (std::size_t y = 0; y < a2.size(); ++y)
        row_ok[y] = const_ok && within(lim[moving][1], 0.5 * a2[y]) && within(lim[moving][2], a2[y]);
}

void ConfigSpaceBlocks::Plan::Footprints() {
    const auto& ax = scene->GetAxes();
    const t_real zs = hypot2(ax[1].zero_x, ax[1].zero_y), za = hypot2(ax[2].zero_x, ax[2].zero_y);
    t_real scale = hypot2(ax[0].zero_x, ax[0].zero_y) + zs + za;
    const t_real own_max = AxisFootprints();
    const t_real wall_max = WallFootprints();
    scale += own_max + wall_max;
    // far above the rounding of footprints and of the kernel's tests (whose tangent tolerance
    // is absolute), far below any clearance that matters
    margin = 1e-7 * (1 + scale);
    CheckShapes(scale);

    local_a2 = axes.mono_moves;
    pivot_x = ax[0].zero_x;
    pivot_y = ax[0].zero_y;
    const auto& walls = scene->GetWalls();
    for (Footprint& f : footprints) {
        const Motion& m = f.motion[A4];
        f.a4_sweep = m.rate == 0 ? 0 : m.rate * m.radius;
        if (f.ref.axis == FootprintRef::WALL)
            f.fixed_reach = f.ref.is_poly ? furthest(walls[f.ref.index].poly, pivot_x, pivot_y)
                                          : furthest(walls[f.ref.index].circle, pivot_x, pivot_y);
    }
}

std::array<Motion, 2> ConfigSpaceBlocks::Plan::Motions(std::size_t a, std::size_t s, t_real own) const {
    const auto& ax = scene->GetAxes();
    const t_real zs = hypot2(ax[1].zero_x, ax[1].zero_y), za = hypot2(ax[2].zero_x, ax[2].zero_y);
    constexpr std::array<t_real, 3> side_rate{0, 0.5, 1};
    std::array<Motion, 2> m{};
    if (a == 1)
        m[A4] = {side_rate[s], own};
    else if (a == 2)
        m[A4] = {1, za + own};
    if (axes.mono_moves) {
        if (a == 0)
            m[A2] = {side_rate[s], own};
        else
            m[A2] = {1, zs + (a == 2 ? za : 0) + own};
    } else if (a == 2) {
        m[A2] = {side_rate[s], own};
    }
    for (Motion& mo : m)
        if (mo.rate == 0)
            mo.radius = inf;
    return m;
}

t_real ConfigSpaceBlocks::Plan::AxisFootprints() {
    const auto& ax = scene->GetAxes();
    t_real own_max = 0;
    for (std::uint8_t a = 0; a < 3; ++a) {
        const auto& axis = ax[a];
        for (std::uint8_t s = 0; s < 3; ++s) {
            for (std::size_t i = axis.box_start[s]; i < axis.box_start[s + 1]; ++i) {
                const t_poly local = local_box(axis.boxes[i]);
                const t_real own = max_norm(local);
                Footprint f{{a, true, std::uint32_t(i), s, s}, Motions(a, s, own), false};
                f.covered = finite(local) && width_of(local) > 0;  // thresholds checked below, with the scale
                footprints.push_back(f);
                if (std::isfinite(own))
                    own_max = std::max(own_max, own);
            }
            for (std::size_t i = axis.circle_start[s]; i < axis.circle_start[s + 1]; ++i) {
                const auto& circle = axis.circles[i];
                const t_real own = hypot2(circle.rows[3], circle.rows[7]) + circle.radius;
                Footprint f{{a, false, std::uint32_t(i), s, s}, Motions(a, s, own), false};
                f.covered = std::isfinite(own) && circle.radius >= 0;
                footprints.push_back(f);
                if (std::isfinite(own))
                    own_max = std::max(own_max, own);
            }
        }
    }
    return own_max;
}

t_real ConfigSpaceBlocks::Plan::WallFootprints() {
    const auto& walls = scene->GetWalls();
    t_real wall_max = 0;
    for (std::uint32_t w = 0; w < walls.size(); ++w) {
        Footprint f{{FootprintRef::WALL, walls[w].is_poly, w, 0, 0}, {}, false};
        t_real extent = 0;
        if (walls[w].is_poly) {
            f.covered = finite(walls[w].poly) && width_of(walls[w].poly) > 0;
            extent = max_norm(walls[w].poly);
        } else {
            const auto& [c, r] = walls[w].circle;
            extent = hypot2(c[0], c[1]) + r;
            f.covered = std::isfinite(extent) && r >= 0;
        }
        footprints.push_back(f);
        if (std::isfinite(extent))
            wall_max = std::max(wall_max, extent);
    }
    return wall_max;
}

void ConfigSpaceBlocks::Plan::CheckShapes(t_real scale) {
    const auto& ax = scene->GetAxes();
    const auto& walls = scene->GetWalls();
    // shapes too thin for the clearance to mean what the pair test decides: pixel by pixel
    for (Footprint& f : footprints) {
        if (!f.covered || !f.ref.is_poly)
            continue;
        t_poly poly =
            f.ref.axis == FootprintRef::WALL ? walls[f.ref.index].poly : local_box(ax[f.ref.axis].boxes[f.ref.index]);
        f.covered = width_of(poly) > 1e-6 * (1 + scale);
        // the kernel lists a footprint counter-clockwise; turning the axes keeps that order
        if (orientation(poly) < 0)
            std::swap(poly[1], poly[3]);
        f.covered = f.covered && orientation(poly) > 0;
        f.inv_edge = inverse_edges(poly);
        const t_real cx = 0.5 * (poly[0][0] + poly[2][0]), cy = 0.5 * (poly[0][1] + poly[2][1]);
        for (const t_vec2& v : poly)
            f.circum = std::max(f.circum, hypot2(v[0] - cx, v[1] - cy) * (1 + 1e-12));
    }
}

void ConfigSpaceBlocks::Plan::Pairs() {
    // footprint index by reference: [axis or wall][circle or polygon][index]
    std::array<std::array<std::vector<std::uint32_t>, 2>, 4> index_of;
    for (std::uint32_t i = 0; i < footprints.size(); ++i) {
        const FootprintRef& f = footprints[i].ref;
        auto& indices = index_of[f.axis][f.is_poly];
        if (indices.size() <= f.index)
            indices.resize(f.index + 1);
        indices[f.index] = i;
    }
    auto find = [&index_of](const FootprintRef& r) { return index_of[r.axis][r.is_poly][r.index]; };
    const int method = scene->GetPolyIntersectionMethod();
    for (const TestedPair& t : collision::tested_pairs(*scene)) {
        Pair p;
        p.tested = t;
        p.a = find(t.a);
        p.b = find(t.b);
        const Footprint &fa = footprints[p.a], &fb = footprints[p.b];
        // the polygon clearance describes the edge test and the area test of method 1 only
        p.covered = fa.covered && fb.covered && (method == 1 || !(t.a.is_poly && t.b.is_poly));
        for (std::size_t k : {A4, A2}) {
            const Motion &ma = fa.motion[k], &mb = fb.motion[k];
            p.rate[k] = ma.rate == mb.rate ? 0 : std::abs(ma.rate - mb.rate) * std::min(ma.radius, mb.radius);
        }
        p.a2_turn = std::abs(fa.motion[A2].rate - fb.motion[A2].rate);
        p.a4_turn = std::abs(fa.motion[A4].rate - fb.motion[A4].rate);
        p.turns_together_in_row = fa.motion[A4].rate == fb.motion[A4].rate;
        for (const FootprintRef* f : {&t.a, &t.b})
            if (f->axis != FootprintRef::WALL)
                for (std::size_t side = f->first_side; side <= f->last_side; ++side)
                    p.sides |= std::uint16_t(1u << (3 * f->axis + side));
        // a footprint's reference holds its own side only; a pair without bounds needs none
        for (const Footprint* f : {&fa, &fb})
            if (p.covered && f->ref.axis != FootprintRef::WALL)
                p.own_sides |= std::uint16_t(1u << (3 * f->ref.axis + f->ref.first_side));
        if (p.covered && !p.turns_together_in_row)
            footprints[p.a].needs_ring = footprints[p.b].needs_ring = true;
        pairs.push_back(p);
    }
    words = (pairs.size() + 63) / 64;
}

// ----------------------------------------------------------------------------
// one call: a band of rows after the other
// ----------------------------------------------------------------------------

namespace {

struct Workspace {
    using Plan = ConfigSpaceBlocks::Plan;
    const Plan& p;
    const collision::Scene& scene;
    std::uint8_t* rows;     // the caller's rows
    std::size_t first_row;  // the row rows[0..width) holds
    std::size_t band_start = 0;
    std::size_t width;
    ConfigSpaceBlockStats stats;
    bool timed;

    collision::Scratch centre_scratch, pixel_scratch;
    collision::Pose pose;
    std::vector<std::uint64_t> masks;       // per band row: the pairs not settled as apart in that row
    std::vector<std::uint8_t> row_hit;      // per band row: a pair overlaps at every pixel of it
    std::vector<std::uint32_t> lists;       // per level the pairs still undecided
    std::vector<t_ring> wide_rings, rings;  // per footprint, for the row; rings only where asked
    std::vector<std::size_t> ring_row;      // the row (+ 1) each exact ring is for

    Workspace(const Plan& plan, std::uint8_t* out, std::size_t first, bool time)
        : p(plan),
          scene(*plan.scene),
          rows(out),
          first_row(first),
          width(plan.a4.size()),
          timed(time),
          pose(plan.base) {
        const std::size_t band = p.options.band_rows;
        masks.resize(band * p.words);
        row_hit.resize(band);
        std::size_t levels = 2;
        for (std::size_t s = std::max(band, p.options.top_block); s > p.options.min_block; s = (s + 1) / 2)
            ++levels;
        lists.resize((levels + 1) * std::max<std::size_t>(p.pairs.size(), 1));
        wide_rings.resize(p.footprints.size());
        rings.resize(p.footprints.size());
        ring_row.resize(p.footprints.size());
        if (timed)
            stats.pair_checks.resize(p.pairs.size());
    }

    std::uint8_t* Row(std::size_t y) { return rows + (y - first_row) * width; }
    bool Live(std::size_t y) const { return p.row_ok[y]; }
    bool InMask(std::size_t y, std::uint32_t pair) const {
        return (masks[(y - band_start) * p.words + pair / 64] >> (pair % 64)) & 1;
    }

    void Band(std::size_t y0, std::size_t y1);
    void RowPass(std::size_t y0, std::size_t y1);
    void Block(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, std::size_t level, std::size_t n);
    void Fill(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, std::uint8_t value);
    // The bound of the pair's clearance change per radian of a2 within a block of a4 half-extent
    // h4 whose centre is placed in centre_scratch.
    t_real A2Rate(const Pair& pair, t_real h4) const;
    t_real Reach(std::uint32_t f, t_real h4) const;
    // The same per radian of a4, with the sample's centre at (sx, sy).
    t_real A4Rate(const Pair& pair, t_real sx, t_real sy) const;
    t_real Furthest(std::uint32_t f, t_real cx, t_real cy) const;
    // Where the sample's centre stands after the last placement in centre_scratch.
    std::pair<t_real, t_real> SampleCentre() const;
    void Pixels(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, const std::uint32_t* list,
                std::size_t n);
};

void Workspace::Band(std::size_t y0, std::size_t y1) {
    band_start = y0;
    const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    RowPass(y0, y1);
    if (timed)
        stats.row_seconds += seconds_since(start);

    // the first blocks start with every pair that some row of the band left open
    std::uint32_t* list = lists.data();
    std::size_t n = 0;
    for (std::uint32_t j = 0; j < p.pairs.size(); ++j)
        for (std::size_t y = y0; y < y1; ++y)
            if (InMask(y, j)) {
                list[n++] = j;
                break;
            }
    const std::size_t top = p.options.top_block;
    for (std::size_t x0 = 0; x0 < width; x0 += top)
        Block(x0, std::min(x0 + top, width), y0, y1, 0, n);
}

void Workspace::RowPass(std::size_t y0, std::size_t y1) {
    std::fill(masks.begin(), masks.end(), 0);
    std::fill(row_hit.begin(), row_hit.end(), 0);
    for (std::size_t y = y0; y < y1; ++y) {
        if (!Live(y))
            continue;
        std::uint64_t* mask = masks.data() + (y - y0) * p.words;
        set_config_space_pose(pose, p.axes, p.a4[width / 2], p.a2[y]);
        collision::place(scene, pose, centre_scratch);
        const auto& sample = centre_scratch.sides[1][0].frame;  // the sample's incoming frame: its centre
        for (std::size_t f = 0; f < p.footprints.size(); ++f)
            if (p.footprints[f].needs_ring)
                wide_rings[f] = wide_ring_of(scene, centre_scratch, p.footprints[f], sample.x, sample.y);
        auto ring = [&](std::uint32_t f) -> const t_ring& {
            if (ring_row[f] != y + 1) {
                rings[f] = ring_of(scene, centre_scratch, p.footprints[f], sample.x, sample.y);
                ring_row[f] = y + 1;
            }
            return rings[f];
        };

        for (std::uint32_t j = 0; j < p.pairs.size(); ++j) {
            const Pair& pair = p.pairs[j];
            bool open = true;  // a shape the clearances do not describe stays open
            if (pair.covered && pair.turns_together_in_row) {
                const t_real g =
                    clearance(scene, centre_scratch, pair.tested, p.footprints[pair.a], p.footprints[pair.b]);
                if (g < -p.margin) {
                    row_hit[y - y0] = 1;
                    break;
                }
                open = g <= p.margin;
            } else if (pair.covered) {
                open = !apart(wide_rings[pair.a], wide_rings[pair.b], p.margin) &&
                       !apart(ring(pair.a), ring(pair.b), p.margin);
            }
            if (open)
                mask[j / 64] |= std::uint64_t(1) << (j % 64);
        }
        if (row_hit[y - y0])
            std::fill(mask, mask + p.words, 0);
    }
}

void Workspace::Fill(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, std::uint8_t value) {
    for (std::size_t y = y0; y < y1; ++y) {
        std::uint8_t* row = Row(y);
        if (!Live(y)) {
            std::fill(row + x0, row + x1, FORBIDDEN);
            continue;
        }
        const std::uint8_t v = row_hit[y - band_start] ? COLLISION : value;
        const std::size_t ok = p.cols_ok_before[x1] - p.cols_ok_before[x0];
        if (ok == x1 - x0 || ok == 0) {
            std::fill(row + x0, row + x1, ok ? v : FORBIDDEN);
            continue;
        }
        const std::uint8_t* mask = p.col_mask.data();
        for (std::size_t x = x0; x < x1; ++x)
            row[x] = std::uint8_t((v & mask[x]) | (FORBIDDEN & ~mask[x]));
    }
}

t_real Workspace::Furthest(std::uint32_t f, t_real cx, t_real cy) const {
    const FootprintRef& ref = p.footprints[f].ref;
    return ref.is_poly ? furthest(poly_of(scene, centre_scratch, ref), cx, cy)
                       : furthest(circle_of(scene, centre_scratch, ref), cx, cy);
}

t_real Workspace::Reach(std::uint32_t f, t_real h4) const {
    const Footprint& fp = p.footprints[f];
    if (fp.fixed_reach >= 0)
        return fp.fixed_reach;
    return Furthest(f, p.pivot_x, p.pivot_y) + fp.a4_sweep * h4;
}

t_real Workspace::A4Rate(const Pair& pair, t_real sx, t_real sy) const {
    if (pair.rate[A4] == 0)
        return 0;
    return std::min(pair.rate[A4], pair.a4_turn * std::min(Furthest(pair.a, sx, sy), Furthest(pair.b, sx, sy)));
}

// The frames of the kernel composed the same way: the monochromator's outgoing frame, then the
// sample's offset in it.
std::pair<t_real, t_real> Workspace::SampleCentre() const {
    const auto& in = centre_scratch.angles[0][0];
    const auto& out = centre_scratch.angles[0][2];
    const auto& ax = scene.GetAxes();
    const t_real c = in.c * out.c - in.s * out.s, s = in.s * out.c + in.c * out.s;
    return {(c * ax[1].zero_x - s * ax[1].zero_y) + ax[0].zero_x, (s * ax[1].zero_x + c * ax[1].zero_y) + ax[0].zero_y};
}

t_real Workspace::A2Rate(const Pair& pair, t_real h4) const {
    if (!p.local_a2 || pair.rate[A2] == 0)
        return pair.rate[A2];
    // a NaN reach leaves the bound over all poses
    return std::min(pair.rate[A2], pair.a2_turn * std::min(Reach(pair.a, h4), Reach(pair.b, h4)));
}

void Workspace::Block(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, std::size_t level,
                      std::size_t n) {
    // limits first: a block without a pixel within them, or whose live rows all collide, is done
    bool open_rows = false;
    for (std::size_t y = y0; y < y1 && !open_rows; ++y)
        open_rows = Live(y) && !row_hit[y - band_start];
    if (n == 0 || !open_rows || p.cols_ok_before[x1] == p.cols_ok_before[x0]) {
        Fill(x0, x1, y0, y1, FREE);
        return;
    }

    // the block's angular extent from its end pixels; the centre need not be a pixel
    auto extent = [](t_real first, t_real last) {
        const t_real lo = std::min(first, last), hi = std::max(first, last);
        const t_real centre = lo + 0.5 * (hi - lo);
        return std::pair{centre, 0.5 * (hi - lo) + 1e-15 * (std::abs(lo) + std::abs(hi))};
    };
    // named copies of the half extents: a lambda below captures them, which older clang cannot do
    // with structured bindings
    const auto [c4, half4] = extent(p.a4[x0], p.a4[x1 - 1]);
    const auto [c2, half2] = extent(p.a2[y0], p.a2[y1 - 1]);
    const t_real h4 = half4, h2 = half2;
    const std::size_t stride = std::max<std::size_t>(p.pairs.size(), 1);
    const std::uint32_t* list = lists.data() + level * stride;
    // the block reads only the clearances: the footprints themselves, not the boxes of their sets
    std::uint16_t sides = 0;
    for (std::size_t i = 0; i < n; ++i)
        sides |= p.pairs[list[i]].own_sides;
    set_config_space_pose(pose, p.axes, c4, c2);
    collision::place(scene, pose, centre_scratch, sides);
    ++stats.blocks;

    std::uint32_t* open = lists.data() + (level + 1) * stride;
    const auto bound_of = [&](t_real rate4, t_real rate2) {
        return (rate4 * h4 + rate2 * h2) * p.options.bound_scale + p.margin;
    };
    std::optional<std::pair<t_real, t_real>> sample;
    std::size_t m = 0;
    bool bounds_help = false;  // some open pair would profit from a smaller block
    for (std::size_t i = 0; i < n; ++i) {
        const Pair& pair = p.pairs[list[i]];
        if (!pair.covered) {
            open[m++] = list[i];
            continue;
        }
        ++stats.pair_bounds;
        const t_real g = clearance(scene, centre_scratch, pair.tested, p.footprints[pair.a], p.footprints[pair.b]);
        t_real bound = bound_of(pair.rate[A4], pair.rate[A2]);
        // the bound of this block is no larger but dearer: only where the one of all poses is not enough
        if (std::abs(g) <= bound) {
            if (!sample)
                sample = SampleCentre();
            bound = bound_of(A4Rate(pair, sample->first, sample->second), A2Rate(pair, h4));
        }
        if (g < -bound) {
            Fill(x0, x1, y0, y1, COLLISION);
            return;
        }
        if (g <= bound) {
            open[m++] = list[i];
            bounds_help = true;
        }
    }
    if (m == 0) {
        Fill(x0, x1, y0, y1, FREE);
        return;
    }

    const std::size_t w = x1 - x0, h = y1 - y0, min = p.options.min_block;
    if (!bounds_help || (w <= min && h <= min)) {
        const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        Pixels(x0, x1, y0, y1, open, m);
        if (timed)
            stats.pixel_seconds += seconds_since(start);
        return;
    }
    const std::size_t xm = w > min ? x0 + (w + 1) / 2 : x1, ym = h > min ? y0 + (h + 1) / 2 : y1;
    for (const auto& [ya, yb] : {std::pair{y0, ym}, std::pair{ym, y1}})
        for (const auto& [xa, xb] : {std::pair{x0, xm}, std::pair{xm, x1}})
            if (xa < xb && ya < yb)
                Block(xa, xb, ya, yb, level + 1, m);
}

void Workspace::Pixels(std::size_t x0, std::size_t x1, std::size_t y0, std::size_t y1, const std::uint32_t* list,
                       std::size_t n) {
    std::uint16_t sides = 0;
    for (std::size_t i = 0; i < n; ++i)
        sides |= p.pairs[list[i]].sides;
    const std::size_t checks_before = stats.pixel_checks;
    for (std::size_t y = y0; y < y1; ++y) {
        std::uint8_t* row = Row(y);
        if (!Live(y) || row_hit[y - band_start]) {
            Fill(x0, x1, y, y + 1, COLLISION);
            continue;
        }
        for (std::size_t x = x0; x < x1; ++x) {
            if (!p.col_ok[x]) {
                row[x] = FORBIDDEN;
                continue;
            }
            set_config_space_pose(pose, p.axes, p.a4[x], p.a2[y]);
            collision::place(scene, pose, pixel_scratch, sides);
            ++stats.pixel_checks;
            bool hit = false;
            for (std::size_t i = 0; i < n && !hit; ++i)
                hit = InMask(y, list[i]) && collision::pair_collides(scene, pixel_scratch, p.pairs[list[i]].tested);
            row[x] = hit ? COLLISION : FREE;
        }
    }
    if (!timed)
        return;
    const std::size_t checks = stats.pixel_checks - checks_before;
    bool unbounded = false;
    for (std::size_t i = 0; i < n; ++i) {
        stats.pair_checks[list[i]] += checks;
        unbounded = unbounded || !p.pairs[list[i]].covered;
    }
    stats.unbounded_checks += unbounded ? checks : 0;
}

}  // namespace

// ----------------------------------------------------------------------------
// interface
// ----------------------------------------------------------------------------

ConfigSpaceBlocks::ConfigSpaceBlocks(const collision::Scene& scene, const ConfigSpaceAxes& axes, std::vector<t_real> a4,
                                     std::vector<t_real> a2, const ConfigSpaceBlockOptions& options)
    : m_plan(std::make_unique<const Plan>(scene, axes, std::move(a4), std::move(a2), options)) {}

ConfigSpaceBlocks::~ConfigSpaceBlocks() = default;

std::size_t ConfigSpaceBlocks::GetWidth() const { return m_plan->a4.size(); }
std::size_t ConfigSpaceBlocks::GetHeight() const { return m_plan->a2.size(); }
std::size_t ConfigSpaceBlocks::GetBandRows() const { return m_plan->options.band_rows; }
bool ConfigSpaceBlocks::IsPerPixelOnly() const { return m_plan->per_pixel_only; }

void ConfigSpaceBlocks::ComputeRows(std::size_t first, std::size_t end, std::uint8_t* rows,
                                    ConfigSpaceBlockStats* stats) const {
    const Plan& p = *m_plan;
    const auto start = std::chrono::steady_clock::now();
    end = std::min(end, p.a2.size());
    if (first >= end || p.a4.empty())
        return;
    const std::size_t width = p.a4.size();

    ConfigSpaceBlockStats local;
    if (p.per_pixel_only) {
        config_space_rows_per_pixel(*p.scene, p.axes, p.a4, p.a2, first, end, rows);
        local.pixel_checks = local.unbounded_checks = (end - first) * width;
    } else {
        Workspace ws(p, rows, first, stats != nullptr);
        for (std::size_t y = first; y < end; y += p.options.band_rows)
            ws.Band(y, std::min(y + p.options.band_rows, end));
        local = ws.stats;
    }
    if (!stats)
        return;
    local.pixels = (end - first) * width;
    for (std::size_t y = first; y < end; ++y)
        local.in_limits += p.row_ok[y] ? p.cols_ok_before[width] : 0;
    local.seconds = seconds_since(start);
    stats->Add(local);
}
