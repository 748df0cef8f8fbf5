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
    return t_int(std::clamp(x, t_real(std::numeric_limits<t_int>::lowest()), t_real(std::numeric_limits<t_int>::max())));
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
        m_wallsindextree.query(boost::geometry::index::nearest(t_wall_point(ix, iy), 1),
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
    // The parameter step is the angular epsilon, but never more than half a pixel along the
    // move, so that a long move cannot step over a thin obstacle.
    const t_real len = std::max(std::abs(pix2[0] - pix1[0]), std::abs(pix2[1] - pix1[1]));
    t_real step = m_eps_angular;
    if (len > 0)
        step = std::min(step, 0.5 / len);
    if (!(step > 0))
        step = len > 0 ? 0.5 / len : 1.;

    t_int prev_x = -1, prev_y = -1;
    auto collides_at = [&](t_real t) {
        t_vec2 pt;
        pt[0] = std::lerp(pix1[0], pix2[0], t);
        pt[1] = std::lerp(pix1[1], pix2[1], t);
        const t_int ix = to_pixel(pt[0]), iy = to_pixel(pt[1]);
        if (ix == prev_x && iy == prev_y)
            return false;
        if (ix < 0 || iy < 0 || std::size_t(ix) >= m_img.GetWidth() || std::size_t(iy) >= m_img.GetHeight())
            return true;
        if (m_img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0)
            return true;
        prev_x = ix;
        prev_y = iy;
        if (check_wall_dist) {
            t_vec2 p;
            p[0] = ix;
            p[1] = iy;
            if (GetDistToNearestWall(p) < m_min_angular_dist_to_walls)
                return true;
        }
        return false;
    };

    for (t_real t = 0; t <= 1; t += step)
        if (collides_at(t))
            return true;
    // the accumulated steps may pass over the end point
    return collides_at(1);
}

bool PathsBuilder::DoesDirectPathCollide(const t_vec2& angles1, const t_vec2& angles2, bool deg,
                                         bool check_wall_dist) const {
    return DoesDirectPathCollidePixel(AngleToPixel(angles1, deg, false), AngleToPixel(angles2, deg, false),
                                      check_wall_dist);
}
