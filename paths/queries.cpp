// Read-only queries on the mesh: move lengths, distances to the nearest wall pixel, and
// whether a position or a straight move touches a forbidden pixel.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include <boost/iterator/function_output_iterator.hpp>

#include "geo/distance_transform.h"
#include "geo/pixel_walk.h"
#include "geo/shortest_path.h"
#include "paths/paths_builder.h"

namespace {

// A pixel coordinate truncated toward zero; values beyond the integer range (and NaN) land
// outside every image.
t_int to_pixel(t_real x) {
    if (std::isnan(x))
        return std::numeric_limits<t_int>::lowest();
    return t_int(
        std::clamp(x, t_real(std::numeric_limits<t_int>::lowest()), t_real(std::numeric_limits<t_int>::max())));
}

}  // namespace

t_real PathsBuilder::GetPathLength(const t_vec2& delta) const {
    if (!m_use_motor_speeds || !m_instrspace)
        return std::hypot(delta[0], delta[1]);

    const Instrument& instr = m_instrspace->GetInstrument();
    const Axis& crystal = IsMonochromatorMoving() ? instr.GetMonochromator() : instr.GetAnalyser();
    const t_real t_a = delta[1] / crystal.GetAxisAngleOutSpeed();
    const t_real t_s = delta[0] / instr.GetSample().GetAxisAngleOutSpeed();
    return std::sqrt(t_a * t_a + t_s * t_s);
}

std::optional<std::pair<t_int, t_int>> PathsBuilder::NearestWallPixel(t_int ix, t_int iy) const {
    if (m_wallsindextree.empty())
        return std::nullopt;
    // the index holds only the obstacle pixels next to free space; this one is its own nearest
    if (ix >= 0 && iy >= 0 && m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
        return std::pair{ix, iy};
    std::optional<std::pair<t_int, t_int>> nearest;
    m_wallsindextree.query(boost::geometry::index::nearest(t_wall_point(ix, iy), 1),
                           boost::make_function_output_iterator([&nearest](const t_wall_point& p) {
                               nearest = std::pair{p.get<0>(), p.get<1>()};
                           }));
    return nearest;
}

t_real PathsBuilder::PixelsPathLength(const t_vec2& pix1, const t_vec2& pix2) const {
    const t_vec2 a = PixelToAngle(pix1, false, false), b = PixelToAngle(pix2, false, false);
    t_vec2 delta;
    delta[0] = a[0] - b[0];
    delta[1] = a[1] - b[1];
    return GetPathLength(delta);
}

t_real PathsBuilder::GetDistToNearestWall(const t_vec2& pix) const {
    const auto wall_pix = NearestWallPixel(to_pixel(pix[0]), to_pixel(pix[1]));
    if (!wall_pix)
        return std::numeric_limits<t_real>::max();

    t_vec2 wall;
    wall[0] = wall_pix->first;
    wall[1] = wall_pix->second;
    return PixelsPathLength(wall, pix);
}

std::vector<t_real> PathsBuilder::GetDistancesToNearestWall(const std::vector<t_vec2>& angles, bool deg) const {
    std::vector<t_real> dists;
    dists.reserve(angles.size());
    for (const t_vec2& angle : angles)
        dists.push_back(GetDistToNearestWall(AngleToPixel(angle, deg, false)));
    return dists;
}

bool PathsBuilder::DoesPositionCollide(const t_vec2& angles, bool deg) const {
    const t_vec2 pix = AngleToPixel(angles, deg, false);
    const t_int ix = to_pixel(pix[0]), iy = to_pixel(pix[1]);
    if (ix < 0 || iy < 0 || std::size_t(ix) >= m_img.GetWidth() || std::size_t(iy) >= m_img.GetHeight())
        return true;
    return m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0;
}

std::pair<t_real, t_real> PathsBuilder::PixelStepLengthsXY() const {
    const t_vec2 origin = PixelToAngle(0, 0, false, false), corner = PixelToAngle(1, 1, false, false);
    t_vec2 step_x, step_y;
    step_x[0] = corner[0] - origin[0];
    step_x[1] = 0;
    step_y[0] = 0;
    step_y[1] = corner[1] - origin[1];
    return {GetPathLength(step_x), GetPathLength(step_y)};
}

std::pair<t_real, t_real> PathsBuilder::PixelStepLengths() const {
    const auto [len_x, len_y] = PixelStepLengthsXY();
    return {std::min(len_x, len_y), std::max(len_x, len_y)};
}

bool PathsBuilder::HasWallDistanceField() const {
    return m_wall_dist2_width == m_img.GetWidth() && m_wall_dist2_height == m_img.GetHeight() &&
           m_wall_dist2.size() == m_wall_dist2_width * m_wall_dist2_height;
}

std::optional<std::uint32_t> PathsBuilder::SquaredWallPixelDistance(const t_vec2& pix) const {
    const t_int ix = to_pixel(pix[0]), iy = to_pixel(pix[1]);
    if (!HasWallDistanceField() || ix < 0 || iy < 0 || std::size_t(ix) >= m_wall_dist2_width ||
        std::size_t(iy) >= m_wall_dist2_height)
        return std::nullopt;
    return m_wall_dist2[std::size_t(iy) * m_wall_dist2_width + std::size_t(ix)];
}

t_real PathsBuilder::WallDistanceLowerBound(const t_vec2& pix, t_real s_min) const {
    const std::optional<std::uint32_t> e2 = s_min > 0 ? SquaredWallPixelDistance(pix) : std::nullopt;
    if (!e2)
        return 0;
    if (*e2 == std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<t_real>::max();
    // the position lies within a pixel diagonal of the pixel that the index is asked for
    const t_real e = std::sqrt(t_real(*e2)) - std::sqrt(t_real(2));
    return e > 0 ? s_min * e * (1 - 1e-9) : 0;
}

bool PathsBuilder::IsWallDistanceAtLeast(const t_vec2& pix, t_real dist, t_real s_min, t_real s_max) const {
    const std::optional<std::uint32_t> e2 =
        s_min > 0 && std::isfinite(s_max) ? SquaredWallPixelDistance(pix) : std::nullopt;
    if (e2 && *e2 != std::numeric_limits<std::uint32_t>::max()) {
        // the position lies within a pixel diagonal of the pixel that the index is asked for
        const t_real e = std::sqrt(t_real(*e2)), diagonal = std::sqrt(t_real(2));
        if (e > diagonal && s_min * (e - diagonal) * (1 - 1e-9) >= dist)
            return true;
        if (s_max * (e + diagonal) * (1 + 1e-9) < dist)
            return false;
    }
    return GetDistToNearestWall(pix) >= dist;
}

template <class t_visit>
bool PathsBuilder::ForEachNearestWall(t_int ix, t_int iy, std::uint32_t e2, t_visit&& visit) const {
    auto at = [&](std::int64_t x, std::int64_t y) {
        if (x < 0 || y < 0 || std::uint64_t(x) >= m_wall_dist2_width || std::uint64_t(y) >= m_wall_dist2_height ||
            m_wall_dist2[std::size_t(y) * m_wall_dist2_width + std::size_t(x)] != 0)
            return true;
        t_vec2 wall;
        wall[0] = t_real(x);
        wall[1] = t_real(y);
        return bool(visit(wall));
    };
    // the lattice points (dx, dy) with dx^2 + dy^2 = e2: dy falls as dx grows
    const auto r2 = std::int64_t(e2);
    auto dy = std::int64_t(std::sqrt(double(r2)));
    while (dy * dy > r2)
        --dy;
    while ((dy + 1) * (dy + 1) <= r2)
        ++dy;
    for (std::int64_t dx = 0; dy >= 0; ++dx) {
        while (dy >= 0 && dx * dx + dy * dy > r2)
            --dy;
        if (dy < 0 || dx * dx + dy * dy != r2)
            continue;
        for (const std::int64_t sx : {1, -1})
            for (const std::int64_t sy : {1, -1}) {
                if ((dx == 0 && sx < 0) || (dy == 0 && sy < 0))
                    continue;
                if (!at(ix + sx * dx, iy + sy * dy))
                    return false;
            }
    }
    return true;
}

std::optional<bool> PathsBuilder::NearestWallsVerdict(t_int ix, t_int iy, std::uint32_t e2, t_real min_dist) const {
    t_vec2 p;
    p[0] = ix;
    p[1] = iy;
    std::optional<bool> verdict;
    const bool agree = ForEachNearestWall(ix, iy, e2, [&](const t_vec2& wall) {
        const bool too_near = PixelsPathLength(wall, p) < min_dist;
        if (verdict && *verdict != too_near)
            return false;  // the tied pixels disagree
        verdict = too_near;
        return true;
    });
    if (!agree)
        return std::nullopt;
    return verdict;
}

bool PathsBuilder::DoesDirectPathCollidePixel(const t_vec2& pix1, const t_vec2& pix2, bool check_wall_dist) const {
    return DirectPathCollides(pix1, pix2,
                              check_wall_dist ? std::optional<t_real>(m_min_angular_dist_to_walls) : std::nullopt);
}

bool PathsBuilder::DirectPathCollides(const t_vec2& pix1, const t_vec2& pix2, std::optional<t_real> keep,
                                      bool by_clearance) const {
    const bool check_wall_dist = keep.has_value();
    const t_real min_dist = keep.value_or(0);
    // Pixels are found by truncation toward zero: the strip (-1, 0) belongs to pixel 0, and a
    // move reaching -1 or the far edge leaves the image.
    const t_real w = t_real(m_img.GetWidth()), h = t_real(m_img.GetHeight());
    if (!(std::min(pix1[0], pix2[0]) > -1 && std::max(pix1[0], pix2[0]) < w && std::min(pix1[1], pix2[1]) > -1 &&
          std::max(pix1[1], pix2[1]) < h))
        return true;

    // A pixel whose nearest wall pixel lies e pixels away has a wall distance between s_min * e and
    // s_max * e, the shortest and the longest length GetPathLength gives a pixel step; the
    // distance transform of the walls gives e at once, so only pixels whose bounds straddle the
    // distance to keep ask the index. The margins make up for rounding.
    // plain variables, not a structured binding: the lambda below captures them
    const std::pair<t_real, t_real> steps = check_wall_dist ? PixelStepLengths() : std::pair<t_real, t_real>{0, 0};
    const t_real s_min = steps.first, s_max = steps.second;
    const bool use_bounds = s_min > 0 && std::isfinite(s_max) && HasWallDistanceField();
    const t_real keeps = min_dist * (1 + 1e-9) + 1e-12, too_near = min_dist * (1 - 1e-9) - 1e-12;

    t_int prev_x = -1, prev_y = -1;
    auto collides_at = [&](t_int ix, t_int iy) {
        ix = std::max(ix, t_int(0));
        iy = std::max(iy, t_int(0));
        if (ix == prev_x && iy == prev_y)
            return false;
        prev_x = ix;
        prev_y = iy;
        if (m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
            return true;
        if (!check_wall_dist)
            return false;
        if (by_clearance)
            return PixelClearance(ix, iy) < too_near;
        if (use_bounds) {
            const std::uint32_t e2 = m_wall_dist2[std::size_t(iy) * m_wall_dist2_width + std::size_t(ix)];
            if (e2 == std::numeric_limits<std::uint32_t>::max())
                return false;  // no walls: every distance is the largest
            const t_real e = std::sqrt(t_real(e2));
            if (s_min * e >= keeps)
                return false;
            if (s_max * e < too_near)
                return true;
            // Between the bounds: the index answers with one of the wall pixels at exactly e, and
            // those are the pixels on that circle whose own distance is 0; if they all give the
            // same verdict, it is the index's.
            if (const std::optional<bool> verdict = NearestWallsVerdict(ix, iy, e2, min_dist))
                return *verdict;
        }
        // no walls: the distance is the largest, never too near
        t_vec2 p;
        p[0] = ix;
        p[1] = iy;
        return GetDistToNearestWall(p) < min_dist;
    };

    return geo::walk_pixels(pix1[0], pix1[1], pix2[0], pix2[1], collides_at);
}

bool PathsBuilder::DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg,
                                         bool check_wall_dist) const {
    return DoesDirectPathCollidePixel(AngleToPixel(angles1, deg, false), AngleToPixel(angles2, deg, false),
                                      check_wall_dist);
}

t_real PathsBuilder::LineClearance(const t_vec2& pix1, const t_vec2& pix2) const {
    const t_real w = t_real(m_img.GetWidth()), h = t_real(m_img.GetHeight());
    if (!(std::min(pix1[0], pix2[0]) > -1 && std::max(pix1[0], pix2[0]) < w && std::min(pix1[1], pix2[1]) > -1 &&
          std::max(pix1[1], pix2[1]) < h))
        return 0;
    t_real least = std::numeric_limits<t_real>::max();
    const bool blocked = geo::walk_pixels(pix1[0], pix1[1], pix2[0], pix2[1], [&](t_int ix, t_int iy) {
        const t_real c = PixelClearance(std::max(ix, t_int(0)), std::max(iy, t_int(0)));
        least = std::min(least, c);
        return !(c > 0);
    });
    return blocked ? 0 : least;
}

t_real PathsBuilder::PixelClearance(t_int ix, t_int iy) const {
    if (ix < 0 || iy < 0 || std::size_t(ix) >= m_img.GetWidth() || std::size_t(iy) >= m_img.GetHeight() ||
        m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
        return 0;
    if (m_wall_clearance.size() != m_img.GetWidth() * m_img.GetHeight())
        return 0;
    const float c = m_wall_clearance[std::size_t(iy) * m_img.GetWidth() + std::size_t(ix)];
    return std::isinf(c) ? std::numeric_limits<t_real>::max() : t_real(c);
}

std::optional<t_real> PathsBuilder::GetBisectorClearance(std::size_t idx1, std::size_t idx2) const {
    const auto it = m_bisector_clearance.find({idx1, idx2});
    if (it == m_bisector_clearance.end())
        return std::nullopt;
    return it->second;
}

void PathsBuilder::MeasureBisectorClearances() {
    m_bisector_clearance.clear();
    // the distance of every pixel to the nearest obstacle pixel, in the metric of the wall
    // distances (its pixel steps scaled by the step lengths along each axis)
    const auto [len_x, len_y] = PixelStepLengthsXY();
    const std::size_t w = m_img.GetWidth(), h = m_img.GetHeight();
    m_wall_clearance = geo::scaled_distance_transform(
        w, h, len_x, len_y, [this](std::size_t x, std::size_t y) { return m_img.GetPixel(x, y) != 0; });

    const auto& voro = m_voronoi_results;
    const auto& verts = voro.vertices;
    const std::size_t n = std::min(verts.size(), voro.graph.GetNumVertices());
    // every pixel that the straight piece crosses, as a move along it crosses them
    auto least_on = [&](const t_vec2& a, const t_vec2& b, t_real least) {
        return std::min(least, LineClearance(a, b));
    };
    for (std::size_t u = 0; u < n; ++u)
        geo::detail::for_each_out_neighbour(voro.graph, u, [&](std::size_t v) {
            if (v >= n || m_bisector_clearance.contains({u, v}))
                return;
            t_real least = std::numeric_limits<t_real>::max();
            // a curved bisector is followed through its samples, a straight one (or one without
            // samples) as the segment between its vertices
            const auto curved = voro.parabolic_edge_map.find({u, v});
            if (curved != voro.parabolic_edge_map.end() && curved->second.size() >= 2) {
                const auto& samples = curved->second;
                for (std::size_t k = 0; k + 1 < samples.size(); ++k)
                    least = least_on(samples[k], samples[k + 1], least);
                least = least_on(verts[u], verts[u], least);
                least = least_on(verts[v], verts[v], least);
            } else {
                least = least_on(verts[u], verts[v], least);
            }
            m_bisector_clearance.emplace(geo::t_bisector_key{u, v}, least);
        });
}
