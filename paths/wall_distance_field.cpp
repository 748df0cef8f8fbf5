#include "paths/wall_distance_field.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <boost/iterator/function_output_iterator.hpp>

#include "geo/distance_transform.h"
#include "paths/tolerances.h"

namespace {

// node capacity 8, minimum fill 2, 2 re-inserted entries, overlap-cost threshold 32
boost::geometry::index::dynamic_rstar index_parameters() { return boost::geometry::index::dynamic_rstar(8, 2, 2, 32); }

// Below this many pixels per band a thread of its own costs more than it saves.
constexpr std::size_t min_band_pixels = std::size_t(1) << 18;

std::size_t bands_of(std::size_t w, std::size_t h, unsigned num_threads) {
    return geo::detail::bands_for(w * h, min_band_pixels, num_threads);
}

// The distance from pix to the wall pixel wall_pix in the metric; the largest real for none.
t_real distance_to(const std::optional<std::pair<t_int, t_int>>& wall_pix, const t_vec2& pix,
                   const PixelMetric& metric) {
    if (!wall_pix)
        return std::numeric_limits<t_real>::max();
    t_vec2 wall;
    wall[0] = wall_pix->first;
    wall[1] = wall_pix->second;
    return metric.Between(wall, pix);
}

// the index holds only the obstacle pixels next to free space; one that is not free is its own
// nearest
bool on_obstacle(t_int ix, t_int iy, const WallDistanceField::t_image& img) {
    return ix >= 0 && iy >= 0 && img.GetPixel(std::size_t(ix), std::size_t(iy)) != 0;
}

// Every field taken of an image has an id of its own; 0 is the field without walls.
std::atomic<std::uint64_t> g_last_id{0};

// Marks the obstacle pixels of the rows [y0, y1) that have a free or outside 4-neighbour.
void mark_border_rows(const std::uint8_t* pix, std::size_t w, std::size_t h, std::size_t y0, std::size_t y1,
                      std::uint8_t* border) {
    for (std::size_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = pix + y * w;
        std::uint8_t* out = border + y * w;
        if (y == 0 || y + 1 == h) {
            for (std::size_t x = 0; x < w; ++x)
                out[x] = row[x] != 0;
            continue;
        }
        const std::uint8_t *above = row - w, *below = row + w;
        out[0] = row[0] != 0;
        // bitwise, not short-circuit, so that the row vectorises
        for (std::size_t x = 1; x + 1 < w; ++x)
            out[x] = std::uint8_t((row[x] != 0) &
                                  ((row[x - 1] == 0) | (row[x + 1] == 0) | (above[x] == 0) | (below[x] == 0)));
        if (w > 1)
            out[w - 1] = row[w - 1] != 0;
    }
}

// The squared distance of every pixel of a w x h raster to the nearest of the points (row-major
// order, so each column's come top to bottom); the largest uint32 without points. Points are
// few next to pixels: rather than sweep the whole grid twice along the columns, each band of
// rows reads the vertical distances off each column's points as its rows pass them, and takes
// the rows' lower envelope of parabolas from there.
WallDistanceField::t_grid squared_distances_to(const std::vector<WallDistanceField::t_wall_point>& points,
                                               std::size_t w, std::size_t h, std::size_t bands) {
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    // every column's rows, in the order of the points
    std::vector<std::size_t> column_begin(w + 1, 0);
    for (const auto& p : points)
        ++column_begin[std::size_t(p.get<0>()) + 1];
    for (std::size_t x = 0; x < w; ++x)
        column_begin[x + 1] += column_begin[x];
    std::vector<std::uint32_t> column_rows(points.size());
    {
        std::vector<std::size_t> fill(column_begin.begin(), column_begin.end() - 1);
        for (const auto& p : points)
            column_rows[fill[std::size_t(p.get<0>())]++] = std::uint32_t(p.get<1>());
    }

    // every pixel is written by its band: no clearing pass, and the pages are first touched
    // by the thread that fills them
    WallDistanceField::t_grid grid(w * h);
    // work arrays of each band, taken before the threads start
    std::vector<std::int64_t> g2(bands * w), s(bands * w), t(bands * w), above(bands * w), below(bands * w);
    std::vector<std::size_t> at(bands * w);
    // beyond every row: a distance to it exceeds the uint32 range, and so stands for none
    constexpr std::int64_t far = std::int64_t(1) << 33;
    geo::detail::run_in_bands(h, bands, 1, [&](std::size_t band, std::size_t y0, std::size_t y1) {
        const std::size_t off = band * w;
        std::size_t* const next = at.data() + off;
        std::int64_t *const up = above.data() + off, *const down = below.data() + off;
        // each column's nearest points at or above and at or below the band's first row
        for (std::size_t x = 0; x < w; ++x) {
            const auto first = column_rows.begin() + std::ptrdiff_t(column_begin[x]),
                       last = column_rows.begin() + std::ptrdiff_t(column_begin[x + 1]);
            const auto k = std::lower_bound(first, last, std::uint32_t(y0));
            next[x] = std::size_t(k - column_rows.begin());
            down[x] = k < last ? std::int64_t(*k) : far;
            up[x] = k > first ? std::int64_t(k[-1]) : -far;
        }
        for (std::size_t y = y0; y < y1; ++y) {
            std::uint32_t* const row = grid.data() + y * w;
            const auto yy = std::int64_t(y);
            for (std::size_t x = 0; x < w; ++x) {
                if (down[x] < yy) {
                    // past the column's next point: it is the one above now
                    std::size_t k = next[x];
                    const std::size_t end = column_begin[x + 1];
                    while (k < end && std::int64_t(column_rows[k]) < yy)
                        ++k;
                    next[x] = k;
                    up[x] = std::int64_t(column_rows[k - 1]);
                    down[x] = k < end ? std::int64_t(column_rows[k]) : far;
                }
                const std::int64_t g = std::min(down[x] - yy, yy - up[x]);
                row[x] = g < std::int64_t(none) ? std::uint32_t(g) : none;
            }
            geo::detail::squared_distances_along_row(row, w, none, g2.data() + off, s.data() + off, t.data() + off);
        }
    });
    return grid;
}

}  // namespace

WallDistanceField::WallDistanceField()
    : m_index(std::make_shared<const t_walls_tree>(index_parameters())),
      m_points(std::make_shared<const std::vector<t_wall_point>>()) {}

WallDistanceField::WallDistanceField(const t_image& img, unsigned num_threads)
    : WallDistanceField(img, num_threads, true) {}

WallDistanceField WallDistanceField::IndexOnly(const t_image& img, unsigned num_threads) {
    return WallDistanceField(img, num_threads, false);
}

WallDistanceField::WallDistanceField(const t_image& img, unsigned num_threads, bool with_distances)
    : m_id(++g_last_id), m_width(img.GetWidth()), m_height(img.GetHeight()) {
    const std::size_t w = m_width, h = m_height;
    const std::size_t bands = bands_of(w, h, num_threads);
    // The nearest obstacle pixel to any point is one with a free or outside 4-neighbour:
    // from any other, the step towards the point lands on an obstacle pixel that is nearer.
    // Storing only those gives the same nearest distances at a fraction of the points; the
    // distance query handles a position on an obstacle pixel itself.
    std::vector<std::uint8_t, geo::unset_allocator<std::uint8_t>> border(w * h);
    if (w > 0 && h > 0)
        geo::detail::run_in_bands(h, bands, 1, [&](std::size_t, std::size_t y0, std::size_t y1) {
            mark_border_rows(img.GetData(), w, h, y0, y1, border.data());
        });

    // in row-major order, as the bulk loading has always been given them: the tree, and so the
    // pixel it gives among equally near ones, stays the same
    auto points = std::make_shared<std::vector<t_wall_point>>();
    const std::uint8_t *const first = border.data(), *const end = first + border.size();
    for (const std::uint8_t* at = first; at < end; ++at) {
        // few pixels are marked: jump to the next
        at = static_cast<const std::uint8_t*>(std::memchr(at, 1, std::size_t(end - at)));
        if (!at)
            break;
        const auto i = std::size_t(at - first);
        points->emplace_back(t_int(i % w), t_int(i / w));
    }

    // bulk loading: the same nearest answers as point-by-point insertion, much faster
    m_index = std::make_shared<const t_walls_tree>(points->begin(), points->end(), index_parameters());
    m_points = std::move(points);
    // the distance of every pixel to the nearest of these points, for bounds that spare the
    // straight-move tests most index queries
    if (with_distances)
        m_dist2 = TakeDistances(num_threads);
}

WallDistanceField::t_grid WallDistanceField::TakeDistances(unsigned num_threads) const {
    return squared_distances_to(*m_points, m_width, m_height, bands_of(m_width, m_height, num_threads));
}

WallDistanceField WallDistanceField::WithDistances(t_grid dist2) const {
    WallDistanceField field = *this;
    field.m_dist2 = std::move(dist2);
    return field;
}

std::optional<std::uint32_t> WallDistanceField::SquaredPixelDistance(const t_vec2& pix, const t_image& img) const {
    const t_int ix = pixel_of(pix[0]), iy = pixel_of(pix[1]);
    if (!Covers(img) || ix < 0 || iy < 0 || std::size_t(ix) >= m_width || std::size_t(iy) >= m_height)
        return std::nullopt;
    // the transform measures to the pixels that border free space; inside an obstacle the wall
    // is the pixel itself
    if (on_obstacle(ix, iy, img))
        return 0;
    return SquaredPixelDistanceAt(ix, iy);
}

std::optional<std::pair<t_int, t_int>> WallDistanceField::NearestWallPixel(t_int ix, t_int iy,
                                                                           const t_image& img) const {
    if (m_index->empty())
        return std::nullopt;
    if (on_obstacle(ix, iy, img))
        return std::pair{ix, iy};
    return NearestIndexed(ix, iy);
}

std::optional<std::pair<t_int, t_int>> WallDistanceField::NearestIndexed(t_int ix, t_int iy) const {
    // The index compares squared distances in 64-bit integers: a position as far as the whole
    // integer range would overflow them, and nothing that far has a nearer wall than from 2^30.
    constexpr t_int far = t_int(1) << 30;
    ix = std::clamp(ix, -far, far);
    iy = std::clamp(iy, -far, far);
    std::optional<std::pair<t_int, t_int>> nearest;
    m_index->query(boost::geometry::index::nearest(t_wall_point(ix, iy), 1),
                   boost::make_function_output_iterator([&nearest](const t_wall_point& p) {
                       nearest = std::pair{p.get<0>(), p.get<1>()};
                   }));
    return nearest;
}

t_real WallDistanceField::Distance(const t_vec2& pix, const t_image& img, const PixelMetric& metric) const {
    return distance_to(NearestWallPixel(pixel_of(pix[0]), pixel_of(pix[1]), img), pix, metric);
}

t_real WallDistanceField::Distance(const t_vec2& pix, const std::pair<t_int, t_int>& indexed, const t_image& img,
                                   const PixelMetric& metric) const {
    if (m_index->empty())
        return std::numeric_limits<t_real>::max();
    const t_int ix = pixel_of(pix[0]), iy = pixel_of(pix[1]);
    return distance_to(on_obstacle(ix, iy, img) ? std::pair{ix, iy} : indexed, pix, metric);
}

t_real WallDistanceField::LowerBound(const t_vec2& pix, const t_image& img, t_real s_min) const {
    const std::optional<std::uint32_t> e2 = s_min > 0 ? SquaredPixelDistance(pix, img) : std::nullopt;
    if (!e2)
        return 0;
    if (*e2 == std::numeric_limits<std::uint32_t>::max())
        return std::numeric_limits<t_real>::max();
    // the position lies within a pixel diagonal of the pixel that the index is asked for
    const t_real e = std::sqrt(t_real(*e2)) - std::sqrt(t_real(2));
    return e > 0 ? s_min * e * (1 - tolerances::wall_bound_margin) : 0;
}

bool WallDistanceField::IsAtLeast(const t_vec2& pix, t_real dist, const t_image& img, const PixelMetric& metric,
                                  t_real s_min, t_real s_max) const {
    const std::optional<std::uint32_t> e2 =
        s_min > 0 && std::isfinite(s_max) ? SquaredPixelDistance(pix, img) : std::nullopt;
    if (e2 && *e2 != std::numeric_limits<std::uint32_t>::max()) {
        // the position lies within a pixel diagonal of the pixel that the index is asked for
        const t_real e = std::sqrt(t_real(*e2)), diagonal = std::sqrt(t_real(2));
        if (e > diagonal && s_min * (e - diagonal) * (1 - tolerances::wall_bound_margin) >= dist)
            return true;
        if (s_max * (e + diagonal) * (1 + tolerances::wall_bound_margin) < dist)
            return false;
    }
    return Distance(pix, img, metric) >= dist;
}

template <class t_visit>
bool WallDistanceField::ForEachNearestWall(t_int ix, t_int iy, std::uint32_t e2, t_visit&& visit) const {
    auto at = [&](std::int64_t x, std::int64_t y) {
        if (x < 0 || y < 0 || std::uint64_t(x) >= m_width || std::uint64_t(y) >= m_height ||
            m_dist2[std::size_t(y) * m_width + std::size_t(x)] != 0)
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

std::optional<bool> WallDistanceField::NearestWallsVerdict(t_int ix, t_int iy, std::uint32_t e2, t_real min_dist,
                                                           const PixelMetric& metric) const {
    t_vec2 p;
    p[0] = ix;
    p[1] = iy;
    std::optional<bool> verdict;
    const bool agree = ForEachNearestWall(ix, iy, e2, [&](const t_vec2& wall) {
        const bool too_near = metric.Between(wall, p) < min_dist;
        if (verdict && *verdict != too_near)
            return false;  // the tied pixels disagree
        verdict = too_near;
        return true;
    });
    if (!agree)
        return std::nullopt;
    return verdict;
}
