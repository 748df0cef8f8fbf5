// The first boundary tracing, which scanned every pixel for the next start, kept as the oracle
// of the tests.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "geo/contours.h"

namespace reference {

// geo::trace_boundary as it was first written: the search for the next start pixel tests every
// pixel from the start of the row of the last one. The faster scan must give the same contours
// in the same order.
template <class t_contourvec, class t_image>
std::vector<std::vector<t_contourvec>> trace_boundary_by_scan(const t_image& img) {
    using geo::detail::is_obstacle;
    using geo::detail::next_dirs;
    const std::size_t w = img.GetWidth(), h = img.GetHeight();

    std::vector<std::vector<t_contourvec>> contours;
    std::vector<bool> traced(w * h, false);
    auto mark = [&](long x, long y) { traced[std::size_t(y) * w + std::size_t(x)] = true; };

    // a boundary is visited at most once from each of its eight sides
    const std::size_t max_steps = 8 * w * h + 8;
    std::size_t row = 0;
    while (true) {
        std::optional<std::array<long, 2>> start;
        for (std::size_t y = row; y < h && !start; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const long lx = long(x), ly = long(y);
                if (is_obstacle(img, lx, ly) && !is_obstacle(img, lx - 1, ly) && !traced[y * w + x]) {
                    start = {lx, ly};
                    break;
                }
            }
        if (!start)
            return contours;

        const auto [sx, sy] = *start;
        row = std::size_t(sy);
        std::vector<t_contourvec> contour;
        long px = sx, py = sy;
        int bx = -1, by = 0;
        for (std::size_t step = 0; step < max_steps; ++step) {
            const std::size_t l = geo::detail::dir_index(bx, by);
            bool found = false;
            for (std::size_t i = 0; i < next_dirs.size(); ++i) {
                const auto& d = next_dirs[(l + 1 + i) % next_dirs.size()];
                if (!is_obstacle(img, px + d[0], py + d[1]))
                    continue;
                px += d[0];
                py += d[1];
                bx = -d[0];
                by = -d[1];
                t_contourvec v;
                v[0] = typename t_contourvec::value_type(px);
                v[1] = typename t_contourvec::value_type(py);
                contour.push_back(v);
                mark(px, py);
                found = true;
                break;
            }
            if (!found || (px == sx && py == sy))
                break;
        }

        if (contour.empty()) {
            t_contourvec v;
            v[0] = typename t_contourvec::value_type(sx);
            v[1] = typename t_contourvec::value_type(sy);
            contour.push_back(v);
            mark(sx, sy);
        }
        contours.emplace_back(std::move(contour));
    }
}

}  // namespace reference
