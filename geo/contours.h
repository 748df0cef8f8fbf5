// Obstacle contours of a raster image: boundary tracing, simplification of the traced pixel
// chains, and the split of a contour into convex pieces.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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

// Simplifies a traced contour in place: removes repeated vertices, one-pixel staircase steps
// between parallel runs that end at most dist apart, and vertices on straight or reversing
// runs whose removal does not make the contour cross itself.
template <class t_contourvec, class T>
void simplify_contour(std::vector<t_contourvec>& contour, T dist, T angle_eps, T eps) {
    constexpr double pi = std::numbers::pi;
    auto at = [&contour](std::size_t i) -> const t_contourvec& { return contour[i % contour.size()]; };
    auto erase = [&contour](std::size_t i) { contour.erase(contour.begin() + std::ptrdiff_t(i % contour.size())); };

    // repeated vertices
    for (std::size_t i = 0; contour.size() > 1 && i < contour.size() + 1;) {
        if (detail::equals(at(i), at(i + 1), eps))
            erase(i);
        else
            ++i;
    }

    // one-pixel steps: p0 -> p1 and p2 -> p3 parallel, p1 -> p2 axis-aligned and across them.
    // Four vertices of one straight run are no step: removing p2 and p3 would join p1 to the
    // vertex after p3, and where p3 is a corner that cuts the corner off, leaving obstacle
    // pixels on the free side of the contour. The straight pass below removes them safely.
    for (std::size_t i = 0; contour.size() >= 4 && i + 1 < contour.size() + 1; ++i) {
        const t_vec2 p0 = detail::to_real(at(i)), p1 = detail::to_real(at(i + 1));
        const t_vec2 p2 = detail::to_real(at(i + 2)), p3 = detail::to_real(at(i + 3));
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
        erase(i + 3);
        erase(i + 2);
    }

    // straight and reversing vertices, where the shortcut stays clear of the contour
    auto shortcut_free = [&](const t_contourvec& prev, const t_contourvec& cur, const t_contourvec& next) {
        const t_vec2 a = detail::to_real(prev), b = detail::to_real(next);
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const t_contourvec& e0 = at(i);
            const t_contourvec& e1 = at(i + 1);
            if (detail::equals(e0, prev, eps) || detail::equals(e0, cur, eps) || detail::equals(e1, cur, eps) ||
                detail::equals(e1, next, eps))
                continue;
            if (intersect_lines(a, b, detail::to_real(e0), detail::to_real(e1), true, t_real(eps), false, true).first)
                return false;
        }
        return true;
    };
    for (std::size_t k = 1; k + 1 < 2 * contour.size();) {
        const t_contourvec prev = at(k - 1), cur = at(k), next = at(k + 1);
        const double in = std::atan2(double(cur[1]) - double(prev[1]), double(cur[0]) - double(prev[0]));
        const double out = std::atan2(double(next[1]) - double(cur[1]), double(next[0]) - double(cur[0]));
        double d = std::fmod(out - in, 2 * pi);
        if (d < 0)
            d += 2 * pi;
        const double t = d > pi ? std::abs(d - 2 * pi) : std::abs(d);
        if ((t < double(angle_eps) || std::abs(t - pi) <= double(angle_eps)) && shortcut_free(prev, cur, next))
            erase(k);
        else
            ++k;
    }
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
