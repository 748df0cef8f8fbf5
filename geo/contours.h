// Obstacle contours of a raster image: boundary tracing, simplification of the traced pixel
// chains, and the split of a contour into convex pieces.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "geo/image.h"
#include "geo/lines.h"
#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace geo {

namespace detail {

// The eight neighbours in tracing order, (dx, dy) with y growing downward.
inline constexpr std::array<std::array<int, 2>, 8> next_dirs{
    {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}}};

template <class t_image>
bool is_obstacle(const t_image& img, long x, long y) {
    if (x < 0 || y < 0 || std::size_t(x) >= img.GetWidth() || std::size_t(y) >= img.GetHeight())
        return false;
    return img.GetPixel(std::size_t(x), std::size_t(y)) != 0;
}

// The first pixel of row[x, n) that is an obstacle (or, for false, free); n for none. Runs of
// one kind make most of a row: over byte pixels it steps a machine word at a time.
template <bool obstacle, class t_pixel>
std::size_t find_pixel(const t_pixel* row, std::size_t x, std::size_t n) {
    if constexpr (sizeof(t_pixel) == 1) {
        constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
        for (; x + 8 <= n; x += 8) {
            std::uint64_t word;
            std::memcpy(&word, row + x, 8);
            // a non-zero byte, or (exact as a whole, not per byte) a zero one
            if (obstacle ? word != 0 : ((word - ones) & ~word & highs) != 0)
                break;
        }
    }
    while (x < n && (row[x] != 0) != obstacle)
        ++x;
    return x;
}

inline std::size_t dir_index(int dx, int dy) {
    for (std::size_t i = 0; i < next_dirs.size(); ++i)
        if (next_dirs[i][0] == dx && next_dirs[i][1] == dy)
            return i;
    return 0;
}

// Angle of a difference vector in [0, 2 pi).
template <class t_vec>
double angle_of(const t_vec& v) {
    constexpr double two_pi = 2 * std::numbers::pi;
    double a = std::fmod(std::atan2(double(v[1]), double(v[0])), two_pi);
    if (a < 0)
        a += two_pi;
    return a;
}

template <class t_vec>
t_vec diff(const t_vec& a, const t_vec& b) {
    t_vec d = a;
    d[0] -= b[0];
    d[1] -= b[1];
    return d;
}

template <class t_vec, class T>
bool equals(const t_vec& a, const t_vec& b, T eps) {
    return std::abs(double(a[0]) - double(b[0])) <= double(eps) && std::abs(double(a[1]) - double(b[1])) <= double(eps);
}

template <class t_vec>
t_vec2 to_real(const t_vec& v) {
    t_vec2 r;
    r[0] = t_real(v[0]);
    r[1] = t_real(v[1]);
    return r;
}

}  // namespace detail

// Traces the outer boundary of every 8-connected obstacle area (non-zero pixels), scanning
// rows top to bottom for a pixel whose left neighbour is free and that no contour holds yet.
// Each contour lists the boundary pixels in tracing order, its start pixel last. A pixel
// without obstacle neighbours becomes a contour of its own. Traced pixels are marked with 255
// in the marking image when one is given (it must have the image's size).
template <class t_contourvec, class t_image>
std::vector<std::vector<t_contourvec>> trace_boundary(const t_image& img, t_image* marking = nullptr) {
    using detail::is_obstacle;
    using detail::next_dirs;
    const std::size_t w = img.GetWidth(), h = img.GetHeight();

    std::vector<std::vector<t_contourvec>> contours;
    // pixels that are a vertex of a contour found so far, for the start-pixel test
    std::vector<bool> traced(w * h, false);
    auto mark = [&](long x, long y) {
        traced[std::size_t(y) * w + std::size_t(x)] = true;
        if (marking)
            marking->SetPixel(std::size_t(x), std::size_t(y), 255);
    };

    // a boundary is visited at most once from each of its eight sides
    const std::size_t max_steps = 8 * w * h + 8;
    // The scan goes on where the last contour started: tracing only marks pixels, so no pixel
    // before that start has become one since.
    std::size_t row = 0, col = 0;
    while (true) {
        std::optional<std::array<long, 2>> start;
        for (std::size_t y = row; y < h && !start; ++y, col = 0) {
            const auto* const pixels = img.GetData() + y * w;
            for (std::size_t x = col; x < w;) {
                // a start pixel begins a run of obstacle pixels
                if (x > 0 && pixels[x - 1] != 0)
                    x = detail::find_pixel<false>(pixels, x, w);
                x = detail::find_pixel<true>(pixels, x, w);
                if (x == w)
                    break;
                if (!traced[y * w + x]) {
                    start = {long(x), long(y)};
                    break;
                }
                ++x;
            }
        }
        if (!start)
            return contours;

        const auto [sx, sy] = *start;
        row = std::size_t(sy);
        col = std::size_t(sx);
        std::vector<t_contourvec> contour;
        long px = sx, py = sy;
        int bx = -1, by = 0;
        for (std::size_t step = 0; step < max_steps; ++step) {
            const std::size_t l = detail::dir_index(bx, by);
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

namespace detail {

// The vertices of a contour as a circular doubly linked list, so that a removal is constant
// time; head is the vertex that the vector would hold first.
struct VertexRing {
    std::vector<std::size_t> next, prev;
    std::size_t head = 0, size = 0;

    explicit VertexRing(std::size_t n) : next(n), prev(n), size(n) {
        for (std::size_t i = 0; i < n; ++i) {
            next[i] = i + 1 == n ? 0 : i + 1;
            prev[i] = i == 0 ? n - 1 : i - 1;
        }
    }

    void remove(std::size_t v) {
        next[prev[v]] = next[v];
        prev[next[v]] = prev[v];
        if (v == head)
            head = next[v];
        --size;
    }
};

// Axis-aligned box of a segment in the real coordinates that intersect_lines compares.
struct SegmentBox {
    double x0, y0, x1, y1;

    template <class t_vec>
    SegmentBox(const t_vec& a, const t_vec& b)
        : x0(std::min(double(a[0]), double(b[0]))),
          y0(std::min(double(a[1]), double(b[1]))),
          x1(std::max(double(a[0]), double(b[0]))),
          y1(std::max(double(a[1]), double(b[1]))) {}

    // the rejection of intersect_lines with only_segments, which has no tolerance
    bool meets(const SegmentBox& o) const { return !(x1 < o.x0 || o.x1 < x0 || y1 < o.y0 || o.y1 < y0); }
};

// Grids of doubling cell size over a contour's edges, each cell of a level covering four of
// the level below. The edge (v, next v) is listed under its start vertex in the finest level
// where its box meets at most two cells along each axis, in every cell it meets there; each
// cell counts the listings in its area at its own and the finer levels, so that a query skips
// what holds nothing. Edges whose boxes meet a shortcut's box share a cell with it, and any
// other edge fails the box test of intersect_lines, which has no tolerance.
class EdgeGrid {
public:
    using t_index = std::uint32_t;
    static constexpr t_index none = t_index(-1);

    // cells of the finest level at least two pixels wide, about sixteen per vertex
    template <class t_vec>
    EdgeGrid(const std::vector<t_vec>& pts, const VertexRing& ring) {
        if (4 * pts.size() >= std::size_t(none))
            throw std::length_error("Contour too long to simplify.");
        double x0 = double(pts[0][0]), y0 = double(pts[0][1]), x1 = x0, y1 = y0;
        for (const t_vec& p : pts) {
            x0 = std::min(x0, double(p[0]));
            y0 = std::min(y0, double(p[1]));
            x1 = std::max(x1, double(p[0]));
            y1 = std::max(y1, double(p[1]));
        }
        const double n = double(ring.size);
        m_cell = std::max(
            {2., std::sqrt((x1 - x0 + 1) * (y1 - y0 + 1) / (16. * n)), (x1 - x0) / (16. * n), (y1 - y0) / (16. * n)});
        m_origin_x = x0;
        m_origin_y = y0;
        // one cell where the extent overflows
        auto cells = [this](double extent) {
            const double k = std::floor(extent / m_cell) + 1;
            return k >= 1 && k <= 1e8 ? std::size_t(k) : std::size_t(1);
        };
        std::size_t nx = cells(x1 - x0), ny = cells(y1 - y0), total = 0;
        m_levels.reserve(64);
        for (std::size_t shift = 0;; ++shift) {
            const std::size_t lx = ((nx - 1) >> shift) + 1, ly = ((ny - 1) >> shift) + 1;
            m_levels.push_back({lx, ly, total});
            total += lx * ly;
            if (lx <= 2 && ly <= 2)
                break;
        }
        m_head.assign(total, none);
        m_count.assign(total, 0);
        m_entries.assign(4 * pts.size(), Entry{});
        m_listed.assign(pts.size(), 0);
        std::size_t v = ring.head;
        for (std::size_t i = 0; i < ring.size; ++i, v = ring.next[v])
            list(v, SegmentBox(pts[v], pts[ring.next[v]]));
    }

    // lists v again for its new edge
    void edge_changed(std::size_t v, const SegmentBox& edge) {
        unlist(v);
        list(v, edge);
    }

    // unlists v from every cell
    void unlist(std::size_t v) {
        for (std::size_t j = 0; j < m_listed[v]; ++j) {
            const t_index e = t_index(4 * v + j);
            const Entry& en = m_entries[e];
            if (en.prev == none)
                m_head[en.cell] = en.next;
            else
                m_entries[en.prev].next = en.next;
            if (en.next != none)
                m_entries[en.next].prev = en.prev;
            count_up(en.level, en.x, en.y, -1);
        }
        m_listed[v] = 0;
    }

    // Whether test(v) holds for an edge start v whose edge box meets the box; each such v is
    // tested once, in the cell of the lower corner of the two boxes' overlap.
    template <class t_vec, class t_test>
    bool any_edge(const SegmentBox& box, const std::vector<t_vec>& pts, const VertexRing& ring, t_test&& test) const {
        const Range q = range(box);
        const std::size_t top = m_levels.size() - 1;
        for (std::size_t y = q.y0 >> top; y <= q.y1 >> top; ++y)
            for (std::size_t x = q.x0 >> top; x <= q.x1 >> top; ++x)
                if (any_in_cell(top, x, y, q, box, pts, ring, test))
                    return true;
        return false;
    }

private:
    // cells of the finest level, inclusive
    struct Range {
        std::size_t x0, y0, x1, y1;
    };
    struct Level {
        std::size_t nx, ny, offset;
    };
    // a listing of vertex e / 4 in one cell, linked in the cell's list
    struct Entry {
        t_index cell = none, next = none, prev = none;
        std::uint32_t x = 0, y = 0;
        std::uint8_t level = 0;
    };

    // finest-level cell column or row of a coordinate; monotonic, so overlapping boxes give
    // overlapping ranges on every level
    std::size_t cell_of(double c, double origin, std::size_t n) const {
        const double f = (c - origin) / m_cell;
        if (!(f > 0))
            return 0;
        return f >= double(n - 1) ? n - 1 : std::size_t(f);
    }

    Range range(const SegmentBox& b) const {
        const std::size_t nx = m_levels[0].nx, ny = m_levels[0].ny;
        return {cell_of(b.x0, m_origin_x, nx), cell_of(b.y0, m_origin_y, ny), cell_of(b.x1, m_origin_x, nx),
                cell_of(b.y1, m_origin_y, ny)};
    }

    void count_up(std::size_t level, std::size_t x, std::size_t y, int delta) {
        for (std::size_t l = level; l < m_levels.size(); ++l, x >>= 1, y >>= 1)
            m_count[m_levels[l].offset + y * m_levels[l].nx + x] += std::uint32_t(delta);
    }

    void list(std::size_t v, const SegmentBox& edge) {
        const Range r = range(edge);
        std::size_t l = 0;
        while ((r.x1 >> l) - (r.x0 >> l) > 1 || (r.y1 >> l) - (r.y0 >> l) > 1)
            ++l;
        for (std::size_t y = r.y0 >> l; y <= r.y1 >> l; ++y)
            for (std::size_t x = r.x0 >> l; x <= r.x1 >> l; ++x) {
                const t_index e = t_index(4 * v + m_listed[v]++);
                const t_index cell = t_index(m_levels[l].offset + y * m_levels[l].nx + x);
                m_entries[e] = {cell, m_head[cell], none, std::uint32_t(x), std::uint32_t(y), std::uint8_t(l)};
                if (m_head[cell] != none)
                    m_entries[m_head[cell]].prev = e;
                m_head[cell] = e;
                count_up(l, x, y, 1);
            }
    }

    template <class t_vec, class t_test>
    bool any_in_cell(std::size_t l, std::size_t x, std::size_t y, const Range& q, const SegmentBox& box,
                     const std::vector<t_vec>& pts, const VertexRing& ring, t_test& test) const {
        const std::size_t cell = m_levels[l].offset + y * m_levels[l].nx + x;
        if (m_count[cell] == 0)
            return false;
        for (t_index e = m_head[cell]; e != none; e = m_entries[e].next) {
            const std::size_t v = e / 4;
            const SegmentBox edge(pts[v], pts[ring.next[v]]);
            if (!edge.meets(box))
                continue;
            const std::size_t nx = m_levels[0].nx, ny = m_levels[0].ny;
            if (cell_of(std::max(edge.x0, box.x0), m_origin_x, nx) >> l != x ||
                cell_of(std::max(edge.y0, box.y0), m_origin_y, ny) >> l != y)
                continue;
            if (test(v))
                return true;
        }
        if (l == 0)
            return false;
        const std::size_t s = l - 1;
        for (std::size_t cy = std::max(2 * y, q.y0 >> s); cy <= std::min(2 * y + 1, q.y1 >> s); ++cy)
            for (std::size_t cx = std::max(2 * x, q.x0 >> s); cx <= std::min(2 * x + 1, q.x1 >> s); ++cx)
                if (any_in_cell(s, cx, cy, q, box, pts, ring, test))
                    return true;
        return false;
    }

    double m_cell = 2, m_origin_x = 0, m_origin_y = 0;
    std::vector<Level> m_levels;
    std::vector<t_index> m_head;         // first entry of each cell, level after level
    std::vector<std::uint32_t> m_count;  // listings in each cell's area, this level and finer
    std::vector<Entry> m_entries;        // four slots per vertex
    std::vector<std::uint8_t> m_listed;  // used slots per vertex
};

}  // namespace detail

// Simplifies a traced contour in place: removes repeated vertices, one-pixel staircase steps
// between parallel runs that end at most dist apart, and vertices on straight or reversing
// runs whose removal does not make the contour cross itself. The passes walk a linked ring
// of the vertices, in the order and with the wrap-around of index arithmetic modulo the
// shrinking size, and the shortcut test asks a grid of the edges for the nearby ones only.
template <class t_contourvec, class T>
void simplify_contour(std::vector<t_contourvec>& contour, T dist, T angle_eps, T eps) {
    constexpr double pi = std::numbers::pi;
    if (contour.size() < 2)
        return;
    const std::vector<t_contourvec>& pts = contour;
    detail::VertexRing ring(contour.size());
    auto& next = ring.next;
    auto& prev = ring.prev;

    // repeated vertices; index i is vertex v, and a removal hands i to the next vertex
    for (std::size_t i = 0, v = ring.head; ring.size > 1 && i < ring.size + 1;) {
        const std::size_t w = next[v];
        if (detail::equals(pts[v], pts[w], eps))
            ring.remove(v);
        else
            ++i;
        v = w;
    }

    // one-pixel steps: p0 -> p1 and p2 -> p3 parallel, p1 -> p2 axis-aligned and across them.
    // Four vertices of one straight run are no step: removing p2 and p3 would join p1 to the
    // vertex after p3, and where p3 is a corner that cuts the corner off, leaving obstacle
    // pixels on the free side of the contour. The straight pass below removes them safely.
    for (std::size_t i = 0, v = ring.head; ring.size >= 4 && i < ring.size; ++i, v = next[v]) {
        const std::size_t v1 = next[v], v2 = next[v1], v3 = next[v2];
        const t_vec2 p0 = detail::to_real(pts[v]), p1 = detail::to_real(pts[v1]);
        const t_vec2 p2 = detail::to_real(pts[v2]), p3 = detail::to_real(pts[v3]);
        if (std::hypot(p3[0] - p0[0], p3[1] - p0[1]) > double(dist))
            continue;
        const double theta_m = detail::angle_of(detail::diff(p2, p1));
        bool axis_aligned = false;
        for (double axis : {0., pi / 2, pi, 3 * pi / 2})
            axis_aligned = axis_aligned || std::abs(theta_m - axis) <= double(angle_eps);
        if (!axis_aligned)
            continue;
        const double theta_a = detail::angle_of(detail::diff(p1, p0));
        const double theta_c = detail::angle_of(detail::diff(p3, p2));
        if (std::abs(theta_a - theta_c) > double(angle_eps))
            continue;
        const double turn = std::fmod(std::abs(theta_m - theta_a), pi);
        if (turn <= double(angle_eps) || pi - turn <= double(angle_eps))
            continue;
        // Removing index i + 3 and then i + 2 of the shortened contour: where i + 3 wraps
        // around, the second removal meets the vertex after p3, not p2. Either way the pass
        // ends there if it wrapped, the size having dropped below i + 1.
        const bool wraps = i + 3 >= ring.size;
        const std::size_t second = wraps ? next[v3] : v2;
        ring.remove(v3);
        ring.remove(second);
    }

    // straight and reversing vertices, where the shortcut stays clear of the contour
    if (ring.size < 2) {
        const t_contourvec last = pts[ring.head];
        contour.assign(1, last);
        return;
    }
    detail::EdgeGrid grid(pts, ring);
    auto shortcut_free = [&](std::size_t pv, std::size_t cv, std::size_t nv) {
        const t_contourvec &p = pts[pv], &c = pts[cv], &n = pts[nv];
        const t_vec2 a = detail::to_real(p), b = detail::to_real(n);
        return !grid.any_edge(detail::SegmentBox(a, b), pts, ring, [&](std::size_t v) {
            const t_contourvec& e0 = pts[v];
            const t_contourvec& e1 = pts[next[v]];
            if (detail::equals(e0, p, eps) || detail::equals(e0, c, eps) || detail::equals(e1, c, eps) ||
                detail::equals(e1, n, eps))
                return false;
            return intersect_lines(a, b, detail::to_real(e0), detail::to_real(e1), true, t_real(eps), false, true)
                .first;
        });
    };
    // index k is vertex v; past the first lap (k >= size) a removal shifts k % size on by one
    // more, as the erasing loop's index did
    for (std::size_t k = 1, v = next[ring.head]; k + 1 < 2 * ring.size;) {
        const std::size_t pv = prev[v], nv = next[v];
        const t_contourvec &p = pts[pv], &c = pts[v], &n = pts[nv];
        const double in = std::atan2(double(c[1]) - double(p[1]), double(c[0]) - double(p[0]));
        const double out = std::atan2(double(n[1]) - double(c[1]), double(n[0]) - double(c[0]));
        double d = std::fmod(out - in, 2 * pi);
        if (d < 0)
            d += 2 * pi;
        const double t = d > pi ? std::abs(d - 2 * pi) : std::abs(d);
        if ((t < double(angle_eps) || std::abs(t - pi) <= double(angle_eps)) && shortcut_free(pv, v, nv)) {
            const bool second_lap = k >= ring.size;
            ring.remove(v);
            grid.unlist(v);
            grid.edge_changed(pv, detail::SegmentBox(p, n));
            v = second_lap ? next[nv] : nv;
        } else {
            ++k;
            v = nv;
        }
    }

    std::vector<t_contourvec> kept;
    kept.reserve(ring.size);
    for (std::size_t i = 0, v = ring.head; i < ring.size; ++i, v = next[v])
        kept.push_back(pts[v]);
    contour = std::move(kept);
}

// Splits a contour at its reflex vertices into convex pieces; empty when it is convex already
// or no split is possible. Throws std::logic_error when a split would leave a degenerate piece.
template <class t_contourvec, class T>
std::vector<std::vector<t_contourvec>> convex_split(const std::vector<t_contourvec>& poly, T eps,
                                                    std::size_t depth = 0) {
    constexpr double pi = std::numbers::pi;
    const std::size_t n = poly.size();
    std::vector<std::vector<t_contourvec>> pieces;
    if (n <= 3)
        return pieces;
    // every split straightens a reflex vertex; a chain deeper than the vertex count means
    // the pieces no longer shrink
    if (depth > 2 * n + 64)
        throw std::logic_error("Invalid split polygon. Intersecting edges?");

    auto at = [&poly, n](std::size_t i) -> const t_contourvec& { return poly[i % n]; };

    std::vector<std::pair<double, std::size_t>> reflex;
    for (std::size_t j = 0; j < n; ++j) {
        const t_contourvec &a = at(j), &r = at(j + 1), &t = at(j + 2);
        const double ang_out = std::atan2(double(t[1]) - double(r[1]), double(t[0]) - double(r[0]));
        const double ang_in = std::atan2(double(r[1]) - double(a[1]), double(r[0]) - double(a[0]));
        double e = std::fmod(pi - (ang_out - ang_in), 2 * pi);
        if (e < 0)
            e += 2 * pi;
        if (e > pi + double(eps))
            reflex.emplace_back(e, j);
    }
    std::stable_sort(reflex.begin(), reflex.end(), [](const auto& x, const auto& y) { return x.first > y.first; });

    for (const auto& [e, j] : reflex) {
        const t_contourvec &a = at(j), &r = at(j + 1), &t = at(j + 2);
        const t_contourvec dir = detail::diff(r, a);

        std::optional<std::pair<std::size_t, t_contourvec>> best;
        double best_dist = 0;
        for (std::size_t step = 2; step < n; ++step) {
            const std::size_t k = (j + step) % n;
            const t_contourvec &v0 = at(k), &v1 = at(k + 1);
            const auto [p1, p2, valid, dist, t1, t2] =
                numx::intersect_line_line(a, dir, v0, detail::diff(v1, v0), t_real(eps));
            if (!valid || t2 < 0 || t2 > 1 || t1 < 0 || !detail::equals(p1, p2, eps))
                continue;
            if (detail::equals(v1, a, eps) || detail::equals(v1, r, eps) || detail::equals(v1, t, eps))
                continue;
            const double dx = double(p1[0]) - double(r[0]), dy = double(p1[1]) - double(r[1]);
            const double d2 = dx * dx + dy * dy;
            if (!best || d2 < best_dist) {
                best = std::pair{(k + 1) % n, p1};
                best_dist = d2;
            }
        }
        if (!best)
            continue;

        const auto& [u, X] = *best;
        std::vector<t_contourvec> piece1, piece2;
        if (!detail::equals(X, at(u), eps))
            piece1.push_back(X);
        for (std::size_t i = u;; ++i) {
            piece1.push_back(at(i));
            if (i % n == (j + 1) % n)
                break;
        }
        for (std::size_t i = j + 1;; ++i) {
            piece2.push_back(at(i));
            if (i % n == u)
                break;
        }
        if (piece2.size() >= 2 && detail::equals(piece2[piece2.size() - 2], X, eps))
            piece2.pop_back();
        else
            piece2.back() = X;

        if (piece1.size() < 3 || piece2.size() < 3)
            throw std::logic_error("Invalid split polygon. Intersecting edges?");

        for (auto* piece : {&piece1, &piece2}) {
            auto sub = convex_split(*piece, eps, depth + 1);
            if (sub.empty())
                pieces.push_back(*piece);
            else
                pieces.insert(pieces.end(), sub.begin(), sub.end());
        }
        return pieces;
    }
    return pieces;
}

}  // namespace geo
