// The pixels a straight move passes through, in order: the traversal that the straight-move
// tests of the configuration space run.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace geo {

// Calls visit(ix, iy) for every pixel (i, j), covering [i, i + 1) x [j, j + 1), that the move from
// (x1, y1) to (x2, y2) passes through, from the first to the last, until visit returns true; not
// only those a sampling of it lands in, so a move that clips a pixel's corner visits it. Where the
// move runs exactly through a pixel corner, both pixels beside the corner are visited. Returns
// whether a visit returned true. The ends must be finite and within the range of t_int.
template <class t_int = std::int32_t, class t_real, class t_visit>
bool walk_pixels(t_real x1, t_real y1, t_real x2, t_real y2, t_visit&& visit) {
    const t_real dx = x2 - x1, dy = y2 - y1;
    t_int ix = t_int(std::floor(x1)), iy = t_int(std::floor(y1));
    const t_int end_x = t_int(std::floor(x2)), end_y = t_int(std::floor(y2));
    const t_int step_x = dx > 0 ? 1 : -1, step_y = dy > 0 ? 1 : -1;
    constexpr t_real never = std::numeric_limits<t_real>::infinity();
    // move parameter at the next column and row boundary, and between boundaries
    t_real next_x = dx != 0 ? (t_real(dx > 0 ? ix + 1 : ix) - x1) / dx : never;
    t_real next_y = dy != 0 ? (t_real(dy > 0 ? iy + 1 : iy) - y1) / dy : never;
    const t_real delta_x = dx != 0 ? 1 / std::abs(dx) : never, delta_y = dy != 0 ? 1 / std::abs(dy) : never;

    if (visit(ix, iy))
        return true;
    while (ix != end_x || iy != end_y) {
        const bool x_done = ix == end_x, y_done = iy == end_y;
        if (!x_done && !y_done && next_x == next_y) {
            if (visit(t_int(ix + step_x), iy) || visit(ix, t_int(iy + step_y)))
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
        if (visit(ix, iy))
            return true;
    }
    return false;
}

}  // namespace geo
