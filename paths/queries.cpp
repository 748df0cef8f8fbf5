// Read-only queries on the mesh: move lengths, distances to the nearest wall pixel, and
// whether a position or a straight move touches a forbidden pixel.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <boost/iterator/function_output_iterator.hpp>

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

t_real PathsBuilder::GetDistToNearestWall(const t_vec2& pix) const {
    constexpr t_real none = std::numeric_limits<t_real>::max();
    if (m_wallsindextree.empty())
        return none;

    const t_int ix = to_pixel(pix[0]), iy = to_pixel(pix[1]);
    t_vec2 wall;
    if (ix >= 0 && iy >= 0 && m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0) {
        // the index holds only the obstacle pixels next to free space; this one is its own nearest
        wall[0] = ix;
        wall[1] = iy;
    } else {
        std::optional<t_wall_point> nearest;
        m_wallsindextree.query(
            boost::geometry::index::nearest(t_wall_point(ix, iy), 1),
            boost::make_function_output_iterator([&nearest](const t_wall_point& p) { nearest = p; }));
        if (!nearest)
            return none;
        wall[0] = nearest->get<0>();
        wall[1] = nearest->get<1>();
    }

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
        if (check_wall_dist) {
            t_vec2 p;
            p[0] = ix;
            p[1] = iy;
            if (GetDistToNearestWall(p) < m_min_angular_dist_to_walls)
                return true;
        }
        return false;
    };

    // Every pixel the straight move passes through, in order, not only those a sampling of it
    // lands in: a move that clips the corner of an obstacle pixel collides. Where the move
    // runs exactly through a pixel corner, both pixels beside the corner count as touched.
    const t_real dx = pix2[0] - pix1[0], dy = pix2[1] - pix1[1];
    t_int ix = t_int(std::floor(pix1[0])), iy = t_int(std::floor(pix1[1]));
    const t_int end_x = t_int(std::floor(pix2[0])), end_y = t_int(std::floor(pix2[1]));
    const t_int step_x = dx > 0 ? 1 : -1, step_y = dy > 0 ? 1 : -1;
    constexpr t_real never = std::numeric_limits<t_real>::infinity();
    // move parameter at the next column and row boundary, and between boundaries
    t_real next_x = dx != 0 ? (t_real(dx > 0 ? ix + 1 : ix) - pix1[0]) / dx : never;
    t_real next_y = dy != 0 ? (t_real(dy > 0 ? iy + 1 : iy) - pix1[1]) / dy : never;
    const t_real delta_x = dx != 0 ? 1 / std::abs(dx) : never, delta_y = dy != 0 ? 1 / std::abs(dy) : never;

    if (collides_at(ix, iy))
        return true;
    while (ix != end_x || iy != end_y) {
        const bool x_done = ix == end_x, y_done = iy == end_y;
        if (!x_done && !y_done && next_x == next_y) {
            if (collides_at(ix + step_x, iy) || collides_at(ix, iy + step_y))
                return true;
            ix += step_x;
            iy += step_y;
            next_x += delta_x;
            next_y += delta_y;
        } else if (!x_done && (y_done || next_x < next_y)) {
            ix += step_x;
            next_x += delta_x;
        } else {
            iy += step_y;
            next_y += delta_y;
        }
        if (collides_at(ix, iy))
            return true;
    }
    return false;
}

bool PathsBuilder::DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg,
                                         bool check_wall_dist) const {
    return DoesDirectPathCollidePixel(AngleToPixel(angles1, deg, false), AngleToPixel(angles2, deg, false),
                                      check_wall_dist);
}
