// Read-only queries on the mesh: move lengths, distances to the nearest wall pixel, and
// whether a position or a straight move touches a forbidden pixel.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <boost/iterator/function_output_iterator.hpp>

#include "geo/pixel_walk.h"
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

t_real PathsBuilder::GetDistToNearestWall(const t_vec2& pix) const {
    const auto wall_pix = NearestWallPixel(to_pixel(pix[0]), to_pixel(pix[1]));
    if (!wall_pix)
        return std::numeric_limits<t_real>::max();

    t_vec2 wall;
    wall[0] = wall_pix->first;
    wall[1] = wall_pix->second;
    const t_vec2 a = PixelToAngle(wall, false, false);
    const t_vec2 b = PixelToAngle(pix, false, false);
    t_vec2 delta;
    delta[0] = a[0] - b[0];
    delta[1] = a[1] - b[1];
    return GetPathLength(delta);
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

bool PathsBuilder::DoesDirectPathCollidePixel(const t_vec2& pix1, const t_vec2& pix2, bool check_wall_dist) const {
    // Pixels are found by truncation toward zero: the strip (-1, 0) belongs to pixel 0, and a
    // move reaching -1 or the far edge leaves the image.
    const t_real w = t_real(m_img.GetWidth()), h = t_real(m_img.GetHeight());
    if (!(std::min(pix1[0], pix2[0]) > -1 && std::max(pix1[0], pix2[0]) < w && std::min(pix1[1], pix2[1]) > -1 &&
          std::max(pix1[1], pix2[1]) < h))
        return true;

    // The wall distance of a pixel q is at least s * (e - |q - p|) for a pixel p whose nearest wall
    // pixel lies e pixels away, s being the shortest length GetPathLength gives a pixel step. So
    // after a query at p the pixels less than e - m / s from it keep the minimum distance m and
    // need no query of their own; the margins make up for rounding.
    t_real scale = 0;
    if (check_wall_dist) {
        const t_vec2 origin = PixelToAngle(0, 0, false, false), corner = PixelToAngle(1, 1, false, false);
        t_vec2 step_x, step_y;
        step_x[0] = corner[0] - origin[0];
        step_x[1] = 0;
        step_y[0] = 0;
        step_y[1] = corner[1] - origin[1];
        scale = std::min(GetPathLength(step_x), GetPathLength(step_y));
    }
    const bool use_bound = scale > 0 && std::isfinite(scale);
    const t_real reach = use_bound ? (m_min_angular_dist_to_walls * (1 + 1e-9) + 1e-12) / scale + 1e-9 : 0;  // pixels
    t_int clear_x = 0, clear_y = 0;
    t_real clear_radius = -1;  // pixels around (clear_x, clear_y) known to keep the distance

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
        const t_real off_x = t_real(ix - clear_x), off_y = t_real(iy - clear_y);
        if (clear_radius > 0 && off_x * off_x + off_y * off_y < clear_radius * clear_radius)
            return false;
        const auto wall_pix = NearestWallPixel(ix, iy);
        if (!wall_pix)
            return false;  // no walls: every distance is the largest
        t_vec2 wall, p;
        wall[0] = wall_pix->first;
        wall[1] = wall_pix->second;
        p[0] = ix;
        p[1] = iy;
        const t_vec2 a = PixelToAngle(wall, false, false), b = PixelToAngle(p, false, false);
        t_vec2 delta;
        delta[0] = a[0] - b[0];
        delta[1] = a[1] - b[1];
        if (GetPathLength(delta) < m_min_angular_dist_to_walls)
            return true;
        if (use_bound) {
            clear_x = ix;
            clear_y = iy;
            clear_radius = std::hypot(wall[0] - p[0], wall[1] - p[1]) - reach;
        }
        return false;
    };

    return geo::walk_pixels(pix1[0], pix1[1], pix2[0], pix2[1], collides_at);
}

bool PathsBuilder::DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg,
                                         bool check_wall_dist) const {
    return DoesDirectPathCollidePixel(AngleToPixel(angles1, deg, false), AngleToPixel(angles2, deg, false),
                                      check_wall_dist);
}
