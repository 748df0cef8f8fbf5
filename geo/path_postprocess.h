// Post-processing of a path given as a list of vertices: shortcuts near its ends, subdivision of
// long moves and removal of crowded vertices.
//
// A step that drops vertices joins their neighbours by a straight move that the input did not
// contain. Such a step takes the caller's predicate collides(a, b) -> bool, true when the straight
// move from a to b is not safe, and makes a join only where the predicate calls it free; every
// other move of its result is a move of its input.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace geo {

namespace detail {

template <class t_vec>
typename t_vec::value_type dist2(const t_vec& a, const t_vec& b) {
    typename t_vec::value_type sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += (b[i] - a[i]) * (b[i] - a[i]);
    return sum;
}

// The position among pts[first, last) (step +1 or -1 from first) nearest to anchor whose straight
// join from the anchor is free, provided it is strictly nearer than pts[first]; else first.
template <class t_vec, class t_collides>
std::size_t nearest_free_shortcut(const std::vector<t_vec>& pts, std::size_t anchor, std::size_t first,
                                  std::size_t last, bool forward, const t_collides& collides) {
    std::vector<std::size_t> order;
    const auto d_first = dist2(pts[anchor], pts[first]);
    for (std::size_t i = first; i != last; i = forward ? i + 1 : i - 1)
        if (dist2(pts[anchor], pts[i]) < d_first)
            order.push_back(i);

    // nearest first; among equals the one met first from the anchor's neighbour on
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return dist2(pts[anchor], pts[a]) < dist2(pts[anchor], pts[b]);
    });
    for (std::size_t i : order) {
        // asked in travel direction: a check need not be symmetric
        const bool blocked = forward ? collides(pts[anchor], pts[i]) : collides(pts[i], pts[anchor]);
        if (!blocked)
            return i;
    }
    return first;
}

}  // namespace detail

// Drops the detour at each end of a path: the points between the first point and the later point
// nearest to it, then, on what is left, the points between the last point and the earlier point
// nearest to it. Where the straight join to the nearest point is blocked, the next nearest point
// that is still nearer than the end's own neighbour is tried; with none free, that end stays as
// it is. The first and the last point and the order of the rest stay.
template <class t_vec, class t_collides>
std::vector<t_vec> simplify_path(const std::vector<t_vec>& pts, const t_collides& collides) {
    if (pts.size() <= 2)
        return pts;

    std::vector<t_vec> front;
    front.reserve(pts.size());
    const std::size_t l = detail::nearest_free_shortcut(pts, 0, 1, pts.size(), true, collides);
    front.push_back(pts[0]);
    front.insert(front.end(), pts.begin() + std::ptrdiff_t(l), pts.end());
    if (front.size() <= 2)
        return front;

    const std::size_t n = front.size();
    const std::size_t m = detail::nearest_free_shortcut(front, n - 1, n - 2, std::size_t(-1), false, collides);
    std::vector<t_vec> result(front.begin(), front.begin() + std::ptrdiff_t(m) + 1);
    result.push_back(front.back());
    return result;
}

// Pulls the path taut: from the first point straight on to a later point that the join reaches
// freely, from there on to the next, and so on to the last point. From each point the join is
// tried to ever farther points, doubling the step until one is blocked, then bisecting between
// the last free and the first blocked one; the join to the next point is always kept, it is a
// move of the input. The first and the last point stay, and the points kept keep their order.
template <class t_vec, class t_collides>
std::vector<t_vec> shorten_path(const std::vector<t_vec>& pts, const t_collides& collides) {
    if (pts.size() <= 2)
        return pts;

    std::vector<t_vec> result;
    result.reserve(pts.size());
    const std::size_t last = pts.size() - 1;
    for (std::size_t i = 0; i < last;) {
        result.push_back(pts[i]);
        std::size_t free = i + 1;  // farthest point known to be reached
        std::size_t blocked = pts.size();
        for (std::size_t step = 1; free < last;) {
            const std::size_t j = std::min(last, free + step);
            if (collides(pts[i], pts[j])) {
                blocked = j;
                break;
            }
            free = j;
            step *= 2;
        }
        while (blocked - free > 1 && blocked != pts.size()) {
            const std::size_t j = free + (blocked - free) / 2;
            if (collides(pts[i], pts[j]))
                blocked = j;
            else
                free = j;
        }
        i = free;
    }
    result.push_back(pts[last]);
    return result;
}

// Puts points on every move longer than len, evenly, so that no piece is longer than len.
// A non-positive (or not-a-number) len leaves the path as it is.
template <class t_vec, class t_real>
std::vector<t_vec> subdivide_lines(const std::vector<t_vec>& pts, t_real len) {
    std::vector<t_vec> result;
    if (pts.empty())
        return result;
    if (!(len > t_real(0)))
        return pts;

    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const t_vec& a = pts[i];
        const t_vec& b = pts[i + 1];
        result.push_back(a);
        const t_real d = std::sqrt(detail::dist2(a, b));
        if (!(len < d))
            continue;
        // Whole-numbered steps: a sum of fractions 1/c can fall short of 1 and add a point on b.
        const auto c = static_cast<std::size_t>(std::ceil(d / len));
        for (std::size_t k = 1; k < c; ++k) {
            const t_real t = t_real(k) / t_real(c);
            t_vec p = a;
            for (std::size_t j = 0; j < p.size(); ++j)
                p[j] = a[j] + (b[j] - a[j]) * t;
            result.push_back(p);
        }
    }
    result.push_back(pts.back());
    return result;
}

// Leaves out the points closer than min_dist to the previous point kept. A point is left out only
// if the straight join from the previous point kept to the point after it is free. The first and
// the last point always stay.
template <class t_vec, class t_real, class t_collides>
std::vector<t_vec> remove_close_vertices(const std::vector<t_vec>& pts, t_real min_dist, const t_collides& collides) {
    if (pts.size() <= 2)
        return pts;

    std::vector<t_vec> result;
    result.reserve(pts.size());
    result.push_back(pts[0]);
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        const t_vec& last = result.back();
        const bool close = std::sqrt(detail::dist2(last, pts[i])) < min_dist;
        if (!close || collides(last, pts[i + 1]))
            result.push_back(pts[i]);
    }
    result.push_back(pts.back());
    return result;
}

}  // namespace geo
