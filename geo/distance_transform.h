// Exact Euclidean distance transform of a raster: for every pixel the squared distance to the
// nearest feature pixel, by the lower envelope of parabolas, one pass along the columns and one
// along the rows (Felzenszwalb and Huttenlocher; in integers after Meijster, Roerdink and
// Hesselink), in time linear in the number of pixels.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace geo {

namespace detail {

// The number of bands for `items` of work: one per `least` items, at least one and at most
// num_threads (a few items are not worth a thread).
inline std::size_t bands_for(std::size_t items, std::size_t least, unsigned num_threads) {
    return std::clamp<std::size_t>(items / least, 1, std::max(num_threads, 1u));
}

// Runs task(band, first, end) for num_bands consecutive bands of [0, n), the calling thread
// taking the first and a thread of its own each other one; a band whose thread cannot be
// started runs on the calling thread. Band edges but the last are multiples of `align`, so that
// bands of columns share no cache line. The task must not throw.
template <class t_task>
void run_in_bands(std::size_t n, std::size_t num_bands, std::size_t align, const t_task& task) {
    num_bands = std::max<std::size_t>(num_bands, 1);
    auto edge = [n, num_bands, align](std::size_t b) {
        return b >= num_bands ? n : (b * n / num_bands) / align * align;
    };
    std::vector<std::thread> threads;
    threads.reserve(num_bands - 1);
    for (std::size_t b = 1; b < num_bands; ++b) {
        try {
            threads.emplace_back([&task, b, first = edge(b), end = edge(b + 1)] { task(b, first, end); });
        } catch (const std::system_error&) {
            task(b, edge(b), edge(b + 1));
        }
    }
    task(std::size_t(0), edge(0), edge(1));
    for (std::thread& thread : threads)
        thread.join();
}

// The squared distances along one row: row[u] becomes min over i of (u - i)^2 + g[i]^2, g the
// distances within the columns (`none` for a column without features), by the lower envelope
// of the parabolas of the columns with features; `none` stays where the row has none. Work
// arrays of n entries are the caller's.
inline void squared_distances_along_row(std::uint32_t* row, std::size_t n, std::uint32_t none, std::int64_t* g2,
                                        std::int64_t* s, std::int64_t* t) {
    const auto len = std::int64_t(n);
    // A feature between two others on the row (-2) is nearest only to itself: the neighbour on
    // either side is nearer to every other pixel. Its parabola is left out of the envelope and
    // its 0 written at the end; the values are integers, so the rest come out the same.
    constexpr std::int64_t inner_feature = -2;
    for (std::int64_t u = 0; u < len; ++u) {
        if (row[u] == none)
            g2[u] = -1;
        else if (row[u] == 0 && u > 0 && u + 1 < len && row[u - 1] == 0 && row[u + 1] == 0)
            g2[u] = inner_feature;
        else
            g2[u] = std::int64_t(row[u]) * std::int64_t(row[u]);
    }
    auto f = [g2](std::int64_t x, std::int64_t i) { return (x - i) * (x - i) + g2[i]; };
    // s[0..q]: the columns whose parabolas make the envelope, t[k] where s[k]'s part begins
    std::int64_t q = -1;
    for (std::int64_t u = 0; u < len; ++u) {
        if (g2[u] < 0)
            continue;
        while (q >= 0 && f(t[q], s[q]) > f(t[q], u))
            --q;
        if (q < 0) {
            q = 0;
            s[0] = u;
            t[0] = 0;
            continue;
        }
        // from here on u's parabola lies below s[q]'s; s[q]'s lies no higher at t[q] >= 0, so
        // the quotient is not negative and the division rounds down
        const std::int64_t i = s[q];
        const std::int64_t from = 1 + (u * u - i * i + g2[u] - g2[i]) / (2 * (u - i));
        if (from < len) {
            ++q;
            s[q] = u;
            t[q] = from;
        }
    }
    if (q < 0)
        return;  // no feature in any column: the row stays `none`
    for (std::int64_t u = len - 1; u >= 0; --u) {
        row[u] = g2[u] == inner_feature ? 0 : std::uint32_t(f(u, s[q]));
        if (u == t[q])
            --q;
    }
}

// A squared distance as the distance rounded down to a float, so that a distance read from it
// is never more than the true one; infinity for `none` and above.
inline float distance_rounded_down(double d2, double none) {
    if (d2 >= none)
        return std::numeric_limits<float>::infinity();
    const double d = std::sqrt(d2);
    const float r = float(d);
    // one step toward 0 where the conversion rounded up: for a positive float (or infinity, which
    // becomes the largest float) the next lower one has the bits one less; without a branch, as
    // it goes either way at random
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(r) - std::uint32_t(double(r) > d));
}

// The distances along one row: out[i] becomes the rounded-down square root of min over j of
// w2 (i - j)^2 + f[j], by the lower envelope of the parabolas of the entries below `none`
// (infinity everywhere without one). Work arrays of n + 1 and n + 2 entries are the caller's.
inline void scaled_distances_along_row(const double* f, std::size_t n, double none, double w2, std::size_t* v,
                                       double* z, float* out) {
    // A feature (0) between two others on the row is nearest only to itself: its parabola lies
    // above theirs everywhere else, would never be popped off the envelope, and would meet its
    // neighbours' half a pixel either side. Leaving it out keeps every other parabola's meeting
    // points bit for bit, so only its own 0 is written apart.
    auto inner_feature = [f, n](std::size_t q) {
        return f[q] == 0 && q > 0 && q + 1 < n && f[q - 1] == 0 && f[q + 1] == 0;
    };
    std::size_t k = 0;
    bool any = false;
    for (std::size_t q = 0; q < n; ++q) {
        if (f[q] >= none || inner_feature(q))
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
    if (!any) {
        std::fill(out, out + n, std::numeric_limits<float>::infinity());
        return;
    }
    std::size_t j = 0;
    for (std::size_t q = 0; q < n; ++q) {
        while (z[j + 1] < double(q))
            ++j;
        if (inner_feature(q)) {
            out[q] = 0.f;
            continue;
        }
        const double d = double(q) - double(v[j]);
        out[q] = distance_rounded_down(w2 * d * d + f[v[j]], none);
    }
}

// Along the columns of the rows [y0, y1) of a raster, in place: the distance in pixels to the
// nearest feature above, then below, within those rows, as a float (exact up to 2^24 pixels);
// infinity in a column without features there. Without branches, so that the rows vectorise.
template <class t_is_feature>
void column_distances(float* grid, std::size_t width, std::size_t y0, std::size_t y1, const t_is_feature& is_feature) {
    constexpr float none = std::numeric_limits<float>::infinity();
    for (std::size_t y = y0; y < y1; ++y) {
        float* row = grid + y * width;
        const float* above = y > y0 ? row - width : nullptr;
        for (std::size_t x = 0; x < width; ++x)
            row[x] = is_feature(x, y) ? 0.f : (above ? above[x] + 1.f : none);
    }
    for (std::size_t y = y1; y-- > y0 + 1;) {
        const float* below = grid + y * width;
        float* row = grid + (y - 1) * width;
        for (std::size_t x = 0; x < width; ++x)
            row[x] = std::min(row[x], below[x] + 1.f);
    }
}

// Between bands of rows whose column_distances are taken, the distance in pixels from each
// band's first row to the nearest feature above the band (`above`) and from its last row to the
// nearest below it (`below`), per column, bands[b] the rows [first, end) of band b.
inline void carry_between_bands(const float* grid, std::size_t width,
                                const std::vector<std::pair<std::size_t, std::size_t>>& bands, float* above,
                                float* below) {
    constexpr float none = std::numeric_limits<float>::infinity();
    std::vector<float> carry(width, none);
    for (std::size_t b = 0; b < bands.size(); ++b) {
        const auto [first, end] = bands[b];
        if (first == end)
            continue;
        const float* last = grid + (end - 1) * width;
        const auto rows = float(end - first);
        for (std::size_t x = 0; x < width; ++x) {
            above[b * width + x] = carry[x];
            carry[x] = std::min(last[x] + 1.f, carry[x] + rows);
        }
    }
    std::fill(carry.begin(), carry.end(), none);
    for (std::size_t b = bands.size(); b-- > 0;) {
        const auto [first, end] = bands[b];
        if (first == end)
            continue;
        const float* top = grid + first * width;
        const auto rows = float(end - first);
        for (std::size_t x = 0; x < width; ++x) {
            below[b * width + x] = carry[x];
            carry[x] = std::min(top[x] + 1.f, carry[x] + rows);
        }
    }
}

}  // namespace detail

namespace detail {

// A buffer of this many bytes or more is taken in huge pages where the system grants them.
constexpr std::size_t huge_buffer_bytes = std::size_t(8) << 20;
constexpr std::size_t huge_page_bytes = std::size_t(2) << 20;

// Memory for a buffer of a whole image's pixels, which is written once and freed with the mesh:
// asked for in huge pages, where the kernel maps it with one fault per 2 MB instead of one per
// 4 kB (at 0.05 deg a field of 13 million pixels takes some 13000 faults, which the threads that
// fill it queue for). Freed by free_huge_buffer.
inline void* allocate_huge_buffer(std::size_t bytes) {
    const std::size_t rounded = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    void* p = std::aligned_alloc(huge_page_bytes, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // only advice: without huge pages the buffer works as well
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}
inline void free_huge_buffer(void* p) { std::free(p); }

}  // namespace detail

// An allocator that leaves new elements default-initialised (a number unset), for a buffer whose
// writers set every element on their own threads, instead of a clearing pass before them; a
// buffer the size of an image comes in huge pages.
template <class t_elem>
struct unset_allocator : std::allocator<t_elem> {
    template <class t_other>
    struct rebind {
        using other = unset_allocator<t_other>;
    };
    unset_allocator() = default;
    template <class t_other>
    unset_allocator(const unset_allocator<t_other>&) noexcept {}
    t_elem* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(t_elem))
            throw std::bad_array_new_length();
        if (n * sizeof(t_elem) < detail::huge_buffer_bytes)
            return std::allocator<t_elem>::allocate(n);
        return static_cast<t_elem*>(detail::allocate_huge_buffer(n * sizeof(t_elem)));
    }
    void deallocate(t_elem* p, std::size_t n) noexcept {
        if (n * sizeof(t_elem) < detail::huge_buffer_bytes)
            std::allocator<t_elem>::deallocate(p, n);
        else
            detail::free_huge_buffer(p);
    }
    template <class t_other>
    void construct(t_other* p) noexcept(std::is_nothrow_default_constructible_v<t_other>) {
        ::new (static_cast<void*>(p)) t_other;
    }
    template <class t_other, class... t_args>
    void construct(t_other* p, t_args&&... args) {
        ::new (static_cast<void*>(p)) t_other(std::forward<t_args>(args)...);
    }
};

// Squared distance from every pixel (x, y) of a width x height raster, row-major, to the nearest
// pixel for which is_feature(x, y) holds, measured between pixel coordinates; the largest
// uint32 where there is no feature at all. Exact for rasters up to 46340 pixels on a side.
// Bands of columns, then of rows, go to up to num_threads threads, which call is_feature at
// once: it must only read.
template <class t_is_feature>
std::vector<std::uint32_t> squared_distance_transform(std::size_t width, std::size_t height,
                                                      const t_is_feature& is_feature, unsigned num_threads = 1) {
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> grid(width * height);
    const std::size_t bands = std::max<std::size_t>(num_threads, 1);
    // Along the columns: the distance to the nearest feature above, then below, a whole row of
    // a band at a time.
    detail::run_in_bands(width, bands, 16, [&](std::size_t, std::size_t x0, std::size_t x1) {
        for (std::size_t y = 0; y < height; ++y) {
            std::uint32_t* row = grid.data() + y * width;
            const std::uint32_t* above = y > 0 ? row - width : nullptr;
            for (std::size_t x = x0; x < x1; ++x)
                row[x] = is_feature(x, y) ? 0 : (!above || above[x] == none ? none : above[x] + 1);
        }
        for (std::size_t y = height; y-- > 1;) {
            const std::uint32_t* below = grid.data() + y * width;
            std::uint32_t* row = grid.data() + (y - 1) * width;
            for (std::size_t x = x0; x < x1; ++x)
                if (below[x] != none && below[x] + 1 < row[x])
                    row[x] = below[x] + 1;
        }
    });
    // Along the rows, each with work arrays of its band's own, taken before the threads start.
    std::vector<std::int64_t> g2(bands * width), s(bands * width), t(bands * width);
    detail::run_in_bands(height, bands, 1, [&](std::size_t band, std::size_t y0, std::size_t y1) {
        const std::size_t at = band * width;
        for (std::size_t y = y0; y < y1; ++y)
            detail::squared_distances_along_row(grid.data() + y * width, width, none, g2.data() + at, s.data() + at,
                                                t.data() + at);
    });
    return grid;
}

// Distances per pixel of a raster, row-major, as scaled_distance_transform gives them.
using t_scaled_distances = std::vector<float, unset_allocator<float>>;

// The distance from every pixel (x, y) of a width x height raster, row-major, to the nearest
// pixel for which is_feature(x, y) holds, where a step of one pixel along x has the length wx and
// along y the length wy (a scaled Euclidean metric), rounded down to a float; infinity where there
// is no feature. Bands of rows go to up to num_threads threads, which call is_feature at once: it
// must only read.
template <class t_is_feature>
t_scaled_distances scaled_distance_transform(std::size_t width, std::size_t height, double wx, double wy,
                                             const t_is_feature& is_feature, unsigned num_threads = 1) {
    const double none = std::numeric_limits<double>::max();
    const double wx2 = wx * wx, wy2 = wy * wy;
    constexpr float no_feature = std::numeric_limits<float>::infinity();
    // The column distances are kept in the result itself, as floats (exact up to 2^24 pixels), so
    // that no grid of its own is taken; each band's thread is the first to touch its rows, and
    // reads each row before it overwrites it.
    t_scaled_distances result(width * height);
    const std::size_t num_bands = std::max<std::size_t>(num_threads, 1);
    std::vector<std::pair<std::size_t, std::size_t>> bands(num_bands);
    detail::run_in_bands(height, num_bands, 1, [&](std::size_t band, std::size_t y0, std::size_t y1) {
        bands[band] = {y0, y1};
        detail::column_distances(result.data(), width, y0, y1, is_feature);
    });
    std::vector<float> above(num_bands * width), below(num_bands * width);
    detail::carry_between_bands(result.data(), width, bands, above.data(), below.data());
    // Along the rows: the parabola of a column with features has the height wy2 d^2, d the
    // distance within the column, the same double that a pass of parabolas along the column gives
    // for features of height 0 (it picks the nearest feature, or one of two as near). Work arrays
    // per band, taken before the threads start.
    std::vector<double> f(num_bands * width), z(num_bands * (width + 2));
    std::vector<std::size_t> v(num_bands * (width + 1));
    detail::run_in_bands(height, num_bands, 1, [&](std::size_t band, std::size_t y0, std::size_t y1) {
        double* const line = f.data() + band * width;
        const float* const up = above.data() + band * width;
        const float* const down = below.data() + band * width;
        for (std::size_t y = y0; y < y1; ++y) {
            float* const row = result.data() + y * width;
            const auto from_first = float(y - y0), from_last = float(y1 - 1 - y);
            for (std::size_t x = 0; x < width; ++x) {
                const double d = std::min(row[x], std::min(up[x] + from_first, down[x] + from_last));
                line[x] = d == no_feature ? none : wy2 * d * d;
            }
            detail::scaled_distances_along_row(line, width, none, wx2, v.data() + band * (width + 1),
                                               z.data() + band * (width + 2), row);
        }
    });
    return result;
}

}  // namespace geo
