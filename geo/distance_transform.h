// Exact Euclidean distance transform of a raster: for every pixel the squared distance to the
// nearest feature pixel, by the lower envelope of parabolas, one pass along the columns and one
// along the rows (Felzenszwalb and Huttenlocher), in time linear in the number of pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace geo {

namespace detail {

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
        // where it meets the parabola on top of the envelope; those it hides are dropped (z[0]
        // is minus infinity, so the first one always stays)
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

// The squared distances of every pixel of a width x height raster, row-major, to the nearest
// feature pixel, where a pixel step along x has the squared length wx2 and along y wy2: one pass
// along the columns, one along the rows; `none` where there is no feature at all.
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

}  // namespace detail

// Squared distance from every pixel (x, y) of a width x height raster, row-major, to the nearest
// pixel for which is_feature(x, y) holds, measured between pixel coordinates; the largest
// uint32 where there is no feature at all. Exact for rasters up to 46340 pixels on a side.
template <class t_is_feature>
std::vector<std::uint32_t> squared_distance_transform(std::size_t width, std::size_t height,
                                                      const t_is_feature& is_feature) {
    constexpr std::uint32_t no_feature = std::numeric_limits<std::uint32_t>::max();
    const double none = std::numeric_limits<double>::max();
    const std::vector<double> grid = detail::squared_distances(width, height, 1, 1, none, is_feature);
    std::vector<std::uint32_t> result(width * height);
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = grid[i] >= none ? no_feature : std::uint32_t(grid[i]);
    return result;
}

// The distance from every pixel (x, y) of a width x height raster, row-major, to the nearest
// pixel for which is_feature(x, y) holds, where a step of one pixel along x has the length wx and
// along y the length wy (a scaled Euclidean metric); infinity where there is no feature.
template <class t_is_feature>
std::vector<float> scaled_distance_transform(std::size_t width, std::size_t height, double wx, double wy,
                                             const t_is_feature& is_feature) {
    const double none = std::numeric_limits<double>::max();
    const std::vector<double> grid = detail::squared_distances(width, height, wx * wx, wy * wy, none, is_feature);
    std::vector<float> result(width * height);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (grid[i] >= none) {
            result[i] = std::numeric_limits<float>::infinity();
        } else {
            // rounded down, so that a distance read from the result is never more than the true one
            const double d = std::sqrt(grid[i]);
            result[i] = float(d);
            if (double(result[i]) > d)
                result[i] = std::nextafter(result[i], 0.f);
        }
    }
    return result;
}

}  // namespace geo
