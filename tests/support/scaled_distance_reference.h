// The scaled distance transform as it was first written, kept as the oracle of the threaded one:
// the squared distances in a double grid of the whole raster, one pass of parabolas along each
// column and one along each row on one thread, then every square root rounded down to a float.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace reference {

// In place: f[i] becomes min over j of w2 (i - j)^2 + f[j]; entries of `none` are no feature.
// Work arrays are the caller's, of at least n and n + 1 entries.
inline void distance_transform_1d(double* f, std::size_t n, double none, std::vector<std::size_t>& v,
                                  std::vector<double>& z, std::vector<double>& out, double w2 = 1) {
    std::size_t k = 0;
    bool any = false;
    for (std::size_t q = 0; q < n; ++q) {
        if (f[q] >= none)
            continue;
        const double fq = f[q] + w2 * double(q) * double(q);
        if (!any) {
            v[0] = q;
            z[0] = -std::numeric_limits<double>::infinity();
            z[1] = std::numeric_limits<double>::infinity();
            any = true;
            continue;
        }
        double s;
        for (;;) {
            const std::size_t p = v[k];
            s = (fq - (f[p] + w2 * double(p) * double(p))) / (w2 * (2 * double(q) - 2 * double(p)));
            if (s > z[k])
                break;
            --k;
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = std::numeric_limits<double>::infinity();
    }
    if (!any)
        return;
    std::size_t j = 0;
    for (std::size_t q = 0; q < n; ++q) {
        while (z[j + 1] < double(q))
            ++j;
        const double d = double(q) - double(v[j]);
        out[q] = w2 * d * d + f[v[j]];
    }
    for (std::size_t q = 0; q < n; ++q)
        f[q] = out[q];
}

template <class t_is_feature>
std::vector<double> squared_distances(std::size_t width, std::size_t height, double wx2, double wy2, double none,
                                      const t_is_feature& is_feature) {
    std::vector<double> grid(width * height, none);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            if (is_feature(x, y))
                grid[y * width + x] = 0;

    const std::size_t n = std::max(width, height);
    std::vector<std::size_t> v(n + 1);
    std::vector<double> z(n + 2), out(n), line(n);
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t y = 0; y < height; ++y)
            line[y] = grid[y * width + x];
        distance_transform_1d(line.data(), height, none, v, z, out, wy2);
        for (std::size_t y = 0; y < height; ++y)
            grid[y * width + x] = line[y];
    }
    for (std::size_t y = 0; y < height; ++y)
        distance_transform_1d(grid.data() + y * width, width, none, v, z, out, wx2);
    return grid;
}

template <class t_is_feature>
std::vector<float> scaled_distance_transform(std::size_t width, std::size_t height, double wx, double wy,
                                             const t_is_feature& is_feature) {
    const double none = std::numeric_limits<double>::max();
    const std::vector<double> grid = squared_distances(width, height, wx * wx, wy * wy, none, is_feature);
    std::vector<float> result(width * height);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (grid[i] >= none) {
            result[i] = std::numeric_limits<float>::infinity();
        } else {
            const double d = std::sqrt(grid[i]);
            result[i] = float(d);
            if (double(result[i]) > d)
                result[i] = std::nextafter(result[i], 0.f);
        }
    }
    return result;
}

}  // namespace reference
