// Sweep-line intersection search: hand-made cases for the rules that decide what is
// reported, and a brute-force pairwise comparison on random segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "geo/sweep.h"

namespace {

using t_seg = std::tuple<t_vec2, t_vec2, int>;
using t_segs = std::vector<t_seg>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }
t_seg seg(t_real x0, t_real y0, t_real x1, t_real y1, int group) { return {v2(x0, y0), v2(x1, y1), group}; }

constexpr t_real eps = 1e-6;

struct Expected {
    std::size_t i, j;  // unordered pair
    t_real x, y;
};

TEST(IntersectSweep, HandMadeCases) {
    struct Case {
        std::string name;
        t_segs segs;
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases{
        {"one crossing", {seg(0, 0, 2, 2, 0), seg(0, 2, 2, 0, 1)}, {{0, 1, 1, 1}}},
        {"crossing of reversed segments", {seg(2, 2, 0, 0, 0), seg(2, 0, 0, 2, 1)}, {{0, 1, 1, 1}}},
        {"same group is never reported", {seg(0, 0, 2, 2, 3), seg(0, 2, 2, 0, 3)}, {}},
        {"disjoint", {seg(0, 0, 1, 0, 0), seg(0, 1, 1, 1.5, 1)}, {}},
        {"common start point is not reported", {seg(0, 0, 1, 1, 0), seg(0, 0, 1, -1, 1)}, {}},
        // A steep segment meets a flat one 2e-7 (within eps), 2e-6 (past eps) and 0 beside its
        // own start in x. Only where they touch at its start are they level there.
        {"steep segment crossing within eps of its start",
         {seg(-1, -0.99, 1, -0.99, 0), seg(0, -1, 4e-5, 1, 1)},
         {{0, 1, 2e-7, -0.99}}},
        {"steep segment crossing past eps of its start",
         {seg(-1, -0.99, 1, -0.99, 0), seg(0, -1, 4e-4, 1, 1)},
         {{0, 1, 2e-6, -0.99}}},
        {"steep segment starting on the other is not reported",
         {seg(-1, -0.99, 1, -0.99, 0), seg(0, -0.99, 4e-5, 1.01, 1)},
         {}},
        {"end point on the other segment is not reported", {seg(0, 0, 1, 0.5, 0), seg(0, 1, 2, 0, 1)}, {}},
        {"parallel overlap is not reported", {seg(0, 0, 2, 1, 0), seg(1, 0.5, 3, 1.5, 1)}, {}},
        {"short segments cross", {seg(0, 0, 0.02, 0.02, 0), seg(0, 0.02, 0.02, 0, 1)}, {{0, 1, 0.01, 0.01}}},
        {"short parallel segments do not", {seg(0, 0, 0.02, 0.01, 0), seg(0, 0.001, 0.02, 0.011, 1)}, {}},
        // Vertical edges: the input is rotated for the sweep, the points come back unrotated.
        {"vertical against horizontal", {seg(1, -1, 1, 1, 0), seg(0, 0, 2, 0, 1)}, {{0, 1, 1, 0}}},
        {"cross of two axis-parallel rectangles' edges",
         {seg(0, 1, 3, 1, 0), seg(3, 1, 3, 2, 0), seg(3, 2, 0, 2, 0), seg(0, 2, 0, 1, 0), seg(1, 0, 2, 0, 1),
          seg(2, 0, 2, 3, 1), seg(2, 3, 1, 3, 1), seg(1, 3, 1, 0, 1)},
         {{0, 5, 2, 1}, {0, 7, 1, 1}, {2, 5, 2, 2}, {2, 7, 1, 2}}},
        // Three groups through one point: the first record wins, the later events are dropped.
        {"one record per point",
         {seg(-1, -1, 1, 1, 0), seg(-1, 1, 1, -1, 1), seg(-1, 0.1, 1, -0.1, 2)},
         {{0, 0, 0, 0}}},
        // The third segment meets the others 8e-8 apart: the leftmost crossing is kept.
        {"crossings within eps of a record are dropped",
         {seg(-1, -1, 1, 1, 0), seg(-1, 1, 1, -1, 1), seg(-1, 0.1 + 4e-8, 1, -0.1 + 4e-8, 2)},
         {{1, 2, -4e-8 / 0.9, 4e-8 / 0.9}}},
    };

    for (const Case& c : cases) {
        const auto res = geo::intersect_sweep(c.segs, eps);
        ASSERT_EQ(res.size(), c.expected.size()) << c.name;
        for (const Expected& e : c.expected) {
            const bool any_pair = (e.i == e.j);  // the pair is left open where any may win
            const auto it = std::find_if(res.begin(), res.end(), [&](const auto& r) {
                const auto [i, j, pt] = r;
                const bool pair_ok = any_pair || (std::min(i, j) == e.i && std::max(i, j) == e.j);
                return pair_ok && std::abs(pt[0] - e.x) < 1e-9 && std::abs(pt[1] - e.y) < 1e-9;
            });
            EXPECT_NE(it, res.end()) << c.name << ": no record for (" << e.x << ", " << e.y << ")";
        }
        for (const auto& [i, j, pt] : res) {
            EXPECT_NE(std::get<2>(c.segs[i]), std::get<2>(c.segs[j])) << c.name;
            (void)pt;
        }
    }
}

// The record names the lower segment first: the one below just left of the crossing.
TEST(IntersectSweep, RecordOrderIsLowerThenUpper) {
    const auto res = geo::intersect_sweep(t_segs{seg(0, 2, 2, 0, 0), seg(0, 0, 2, 2, 1)}, eps);
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(std::get<0>(res[0]), 1u);
    EXPECT_EQ(std::get<1>(res[0]), 0u);
}

// Proper crossing of two segments by orientation signs, independent of the sweep.
bool segments_cross(const t_seg& a, const t_seg& b) {
    auto orient = [](const t_vec2& p, const t_vec2& q, const t_vec2& r) {
        const t_real c = (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
        return (c > 0) - (c < 0);
    };
    const auto& [p, q, ga] = a;
    const auto& [r, s, gb] = b;
    return orient(p, q, r) * orient(p, q, s) < 0 && orient(r, s, p) * orient(r, s, q) < 0;
}

// Distance of the crossing of a and b from the nearest end point of the two; small values
// are left out, where the end-point rules rather than the crossing decide.
t_real crossing_margin(const t_segs& segs, std::size_t a, std::size_t b) {
    const auto& [p, q, ga] = segs[a];
    const auto& [r, s, gb] = segs[b];
    const t_real d0x = q[0] - p[0], d0y = q[1] - p[1], d1x = s[0] - r[0], d1y = s[1] - r[1];
    const t_real den = d0x * d1y - d0y * d1x;
    const t_real t = ((r[0] - p[0]) * d1y - (r[1] - p[1]) * d1x) / den;
    const t_real x = p[0] + t * d0x, y = p[1] + t * d0y;
    t_real m = std::numeric_limits<t_real>::max();
    for (const t_vec2* e : {&p, &q, &r, &s})
        m = std::min(m, std::hypot((*e)[0] - x, (*e)[1] - y));
    return m;
}

// Random segments in three groups, segments of one group pairwise disjoint (like the edges of
// the polygons the collision check passes), with and without vertical segments.
TEST(IntersectSweep, RandomSegmentsAgreeWithBruteForce) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<t_real> coord(0, 10), len(0.5, 4);
    std::uniform_int_distribution<int> count(2, 12), group(0, 2), vertical(0, 5);
    int total_pairs = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        t_segs segs;
        const int n = count(rng);
        int attempts = 0;
        while (int(segs.size()) < n && attempts++ < 200) {
            const t_real x = coord(rng), y = coord(rng);
            t_seg cand = (iter % 2 == 1 && vertical(rng) == 0) ? seg(x, y, x, y + len(rng), group(rng))
                                                               : seg(x, y, coord(rng), coord(rng), group(rng));
            bool ok = true;
            for (const t_seg& other : segs)
                if (std::get<2>(other) == std::get<2>(cand) && segments_cross(other, cand))
                    ok = false;
            if (ok)
                segs.push_back(cand);
        }

        std::set<std::pair<std::size_t, std::size_t>> expected;
        bool degenerate = false;
        for (std::size_t i = 0; i < segs.size(); ++i)
            for (std::size_t j = i + 1; j < segs.size(); ++j)
                if (std::get<2>(segs[i]) != std::get<2>(segs[j]) && segments_cross(segs[i], segs[j])) {
                    expected.emplace(i, j);
                    if (crossing_margin(segs, i, j) < 1e-4)
                        degenerate = true;
                }
        if (degenerate)
            continue;

        std::set<std::pair<std::size_t, std::size_t>> found;
        for (const auto& [i, j, pt] : geo::intersect_sweep(segs, eps)) {
            found.emplace(std::min(i, j), std::max(i, j));
            // the point lies on both segments
            for (std::size_t k : {i, j}) {
                const auto& [p, q, g] = segs[k];
                const t_real cr = (q[0] - p[0]) * (pt[1] - p[1]) - (q[1] - p[1]) * (pt[0] - p[0]);
                EXPECT_NEAR(cr / std::hypot(q[0] - p[0], q[1] - p[1]), 0, 1e-9) << "iteration " << iter;
            }
        }
        ASSERT_EQ(found, expected) << "iteration " << iter << " with " << segs.size() << " segments";
        total_pairs += int(expected.size());
    }
    EXPECT_GT(total_pairs, 3000);
}

// Segments in two groups that also cross within their group. Each such crossing still turns
// the order of the status, and must do so once, however often the pair becomes neighbours.
TEST(IntersectSweep, SameGroupCrossingsKeepTheStatusInOrder) {
    std::mt19937 rng(777);
    std::uniform_real_distribution<t_real> coord(0, 10);
    std::uniform_int_distribution<int> count(2, 12), group(0, 1);
    int compared = 0, total_pairs = 0;
    for (int iter = 0; iter < 5000; ++iter) {
        t_segs segs;
        const int n = count(rng);
        for (int i = 0; i < n; ++i)
            segs.push_back(seg(coord(rng), coord(rng), coord(rng), coord(rng), group(rng)));

        // Leave out near-degenerate inputs: crossings close to an end point or to each other.
        std::set<std::pair<std::size_t, std::size_t>> expected;
        std::vector<t_vec2> crossings;
        bool degenerate = false;
        for (std::size_t i = 0; i < segs.size(); ++i)
            for (std::size_t j = i + 1; j < segs.size(); ++j) {
                if (!segments_cross(segs[i], segs[j]))
                    continue;
                if (crossing_margin(segs, i, j) < 1e-3)
                    degenerate = true;
                const auto& [p, q, g] = segs[i];
                const auto& [r, s, h] = segs[j];
                const t_real d0x = q[0] - p[0], d0y = q[1] - p[1], d1x = s[0] - r[0], d1y = s[1] - r[1];
                const t_real t = ((r[0] - p[0]) * d1y - (r[1] - p[1]) * d1x) / (d0x * d1y - d0y * d1x);
                const t_vec2 x = v2(p[0] + t * d0x, p[1] + t * d0y);
                for (const t_vec2& other : crossings)
                    if (std::hypot(other[0] - x[0], other[1] - x[1]) < 1e-3)
                        degenerate = true;
                crossings.push_back(x);
                if (g != h)
                    expected.emplace(i, j);
            }
        if (degenerate)
            continue;

        std::set<std::pair<std::size_t, std::size_t>> found;
        for (const auto& [i, j, pt] : geo::intersect_sweep(segs, eps))
            found.emplace(std::min(i, j), std::max(i, j));
        ASSERT_EQ(found, expected) << "iteration " << iter << " with " << segs.size() << " segments";
        ++compared;
        total_pairs += int(expected.size());
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(total_pairs, 10000);
}

}  // namespace
