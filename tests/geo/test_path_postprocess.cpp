// Post-processing of vertex lists: tables of small paths, and the property that matters most:
// every move of a result is a move of the input or a join the collision predicate called free.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geo/lines.h"
#include "geo/path_postprocess.h"

namespace {

using t_path = std::vector<t_vec2>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

t_path pts(std::initializer_list<std::pair<t_real, t_real>> list) {
    t_path p;
    for (const auto& [x, y] : list)
        p.push_back(v2(x, y));
    return p;
}

std::string str(const t_path& p) {
    std::ostringstream out;
    for (const auto& v : p)
        out << "(" << v[0] << ", " << v[1] << ") ";
    return out.str();
}

::testing::AssertionResult same_path(const t_path& a, const t_path& b, t_real tol = 1e-12) {
    bool ok = a.size() == b.size();
    for (std::size_t i = 0; ok && i < a.size(); ++i)
        ok = std::abs(a[i][0] - b[i][0]) <= tol && std::abs(a[i][1] - b[i][1]) <= tol;
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << str(a) << "vs " << str(b);
}

// Moves that cross the wall segment from (wx0, wy0) to (wx1, wy1) collide.
struct Wall {
    t_vec2 a, b;
    bool operator()(const t_vec2& p, const t_vec2& q) const {
        return geo::intersect_lines(p, q, a, b, true, 1e-12, true, false).first;
    }
};

// A path, the wall its moves must not cross, and the path expected back.
struct WalledCase {
    std::string name;
    t_path in;
    Wall wall;
    t_path expected;
};
const Wall nowhere{v2(1000, 1000), v2(1001, 1000)};

TEST(SimplifyPath, Table) {
    const std::vector<WalledCase> cases{
        {"empty", {}, nowhere, {}},
        {"two points", pts({{0, 0}, {5, 0}}), nowhere, pts({{0, 0}, {5, 0}})},
        {"front detour", pts({{0, 0}, {5, 0}, {1, 0}, {9, 0}}), nowhere, pts({{0, 0}, {1, 0}, {9, 0}})},
        {"neighbour is the nearest", pts({{0, 0}, {1, 0}, {5, 0}, {9, 0}}), nowhere,
         pts({{0, 0}, {1, 0}, {5, 0}, {9, 0}})},
        // (3, 0) and (0, 3) lie equally near: the earlier one wins.
        {"equally near: the first", pts({{0, 0}, {5, 5}, {3, 0}, {0, 3}, {9, 9}}), nowhere,
         pts({{0, 0}, {3, 0}, {0, 3}, {9, 9}})},
        // As near as the neighbour is not nearer: nothing goes.
        {"as near as the neighbour", pts({{0, 0}, {2, 0}, {7, 7}, {0, 2}, {0, 5}}), nowhere,
         pts({{0, 0}, {2, 0}, {7, 7}, {0, 2}, {0, 5}})},
        {"end detour", pts({{0, 0}, {1, 0}, {9, 0}, {4, 0}, {8, 0}, {5, 0}}), nowhere,
         pts({{0, 0}, {1, 0}, {9, 0}, {4, 0}, {5, 0}})},
        // (10, 1) and (10, -1) lie equally near the end: the one nearer the end in the list wins.
        {"end detour, equally near: the latest", pts({{0, 0}, {1, 0}, {20, 0}, {10, 1}, {10, -1}, {15, 0}, {10, 0}}),
         nowhere, pts({{0, 0}, {1, 0}, {20, 0}, {10, 1}, {10, -1}, {10, 0}})},
        {"both ends", pts({{0, 0}, {-3, 0}, {-3, 3}, {1, 1}, {5, 5}, {9, 12}, {9, 9}, {6, 6}}), nowhere,
         pts({{0, 0}, {1, 1}, {5, 5}, {6, 6}})},
        // The target itself is nearest to the start: a straight move, if free.
        {"down to the direct move", pts({{0, 0}, {5, 5}, {5, -5}, {1, 0}}), nowhere, pts({{0, 0}, {1, 0}})},
        // A wall right of the start blocks (1, 0) and (1, -2): the next nearest, (2, 2), passes
        // above it.
        {"blocked shortcut falls back to the next nearest", pts({{0, 0}, {6, 6}, {2, 2}, {6, 0}, {1, 0}, {1, -2}}),
         Wall{v2(0.5, -3), v2(0.5, 0.3)}, pts({{0, 0}, {2, 2}, {6, 0}, {1, 0}, {1, -2}})},
        {"every shortcut blocked", pts({{0, 0}, {0, 6}, {2, 0}, {1, 0}, {1, -2}}), Wall{v2(0.5, -3), v2(0.5, 0.5)},
         pts({{0, 0}, {0, 6}, {2, 0}, {1, 0}, {1, -2}})},
        {"blocked end shortcut", pts({{0, 0}, {1, 0}, {9, 0}, {4, 0}, {8, 0}, {5, 0}}), Wall{v2(4.5, -1), v2(4.5, 1)},
         pts({{0, 0}, {1, 0}, {9, 0}, {4, 0}, {8, 0}, {5, 0}})},
    };
    for (const WalledCase& c : cases)
        EXPECT_TRUE(same_path(geo::simplify_path(c.in, c.wall), c.expected)) << c.name;
}

TEST(ShortenPath, Table) {
    const std::vector<WalledCase> cases{
        {"empty", {}, nowhere, {}},
        {"one point", pts({{1, 2}}), nowhere, pts({{1, 2}})},
        {"two points", pts({{0, 0}, {5, 0}}), nowhere, pts({{0, 0}, {5, 0}})},
        {"zig-zag in the open: one move", pts({{0, 0}, {1, 1}, {2, -1}, {3, 1}, {4, 0}}), nowhere,
         pts({{0, 0}, {4, 0}})},
        // the wall x + y = 5 between (0.5, 4.5) and (4.5, 0.5) hides every later point from the
        // first two but the corner (0, 5)
        {"corner round a wall stays", pts({{0, 0}, {0, 2.5}, {0, 5}, {2.5, 5}, {5, 5}}),
         Wall{v2(0.5, 4.5), v2(4.5, 0.5)}, pts({{0, 0}, {0, 5}, {5, 5}})},
        // from (0, 0) the points up to (5, 1) are in sight, (5, 2) and beyond behind the wall at
        // x = 4: the doubling overshoots to (5, 3), the bisection comes back to (5, 1)
        {"farthest point in sight",
         pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}}),
         Wall{v2(4, 0.9), v2(4, 10)}, pts({{0, 0}, {5, 1}, {5, 5}})},
        // the wall at x = 0.5 crosses the input's own first move: that move stays, as it is
        {"the move to the next point stays", pts({{0, 0}, {1, 0}, {2, 0}}), Wall{v2(0.5, -1), v2(0.5, 1)},
         pts({{0, 0}, {1, 0}, {2, 0}})},
        {"last point reached from the first", pts({{0, 0}, {3, 3}, {0, 6}, {-3, 3}, {0, 1}}), nowhere,
         pts({{0, 0}, {0, 1}})},
    };
    for (const WalledCase& c : cases)
        EXPECT_TRUE(same_path(geo::shorten_path(c.in, c.wall), c.expected)) << c.name;
}

TEST(SubdivideLines, Table) {
    struct Case {
        std::string name;
        t_path in;
        t_real len;
        t_path expected;
    };
    const std::vector<Case> cases{
        {"empty", {}, 0.1, {}},
        {"one point", pts({{1, 2}}), 0.1, pts({{1, 2}})},
        {"quarters", pts({{0, 0}, {0.35, 0}}), 0.1, pts({{0, 0}, {0.0875, 0}, {0.175, 0}, {0.2625, 0}, {0.35, 0}})},
        {"move as long as the step", pts({{0, 0}, {0, 0.5}}), 0.5, pts({{0, 0}, {0, 0.5}})},
        {"move a little longer than the step", pts({{0, 0}, {0, 0.5 + 1e-9}}), 0.5,
         pts({{0, 0}, {0, 0.25 + 5e-10}, {0, 0.5 + 1e-9}})},
        // Ten steps of 0.1: adding up 1/10 ten times falls short of 1; no eleventh point on b.
        {"whole number of steps", pts({{0, 0}, {1, 0}}), 0.1,
         pts({{0, 0},
              {0.1, 0},
              {0.2, 0},
              {0.3, 0},
              {0.4, 0},
              {0.5, 0},
              {0.6, 0},
              {0.7, 0},
              {0.8, 0},
              {0.9, 0},
              {1, 0}})},
        {"diagonal", pts({{0, 0}, {3, 4}}), 2, pts({{0, 0}, {1, 4. / 3}, {2, 8. / 3}, {3, 4}})},
        {"several moves", pts({{0, 0}, {1, 0}, {1, 0.2}, {1, 0.2}}), 0.5,
         pts({{0, 0}, {0.5, 0}, {1, 0}, {1, 0.2}, {1, 0.2}})},
        {"zero step leaves the path", pts({{0, 0}, {1, 0}}), 0, pts({{0, 0}, {1, 0}})},
        {"negative step leaves the path", pts({{0, 0}, {1, 0}}), -0.1, pts({{0, 0}, {1, 0}})},
        {"not-a-number step leaves the path", pts({{0, 0}, {1, 0}}), std::nan(""), pts({{0, 0}, {1, 0}})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same_path(geo::subdivide_lines(c.in, c.len), c.expected)) << c.name;
}

TEST(RemoveCloseVertices, Table) {
    struct Case {
        std::string name;
        t_path in;
        t_real min_dist;
        Wall wall;
        t_path expected;
    };
    const std::vector<Case> cases{
        {"two points", pts({{0, 0}, {0.01, 0}}), 0.1, nowhere, pts({{0, 0}, {0.01, 0}})},
        {"last point always stays", pts({{0, 0}, {0.05, 0}, {0.2, 0}, {0.21, 0}}), 0.1, nowhere,
         pts({{0, 0}, {0.2, 0}, {0.21, 0}})},
        {"at the limit stays", pts({{0, 0}, {0.5, 0}, {1, 0}}), 0.5, nowhere, pts({{0, 0}, {0.5, 0}, {1, 0}})},
        {"just below the limit goes", pts({{0, 0}, {0.5 - 1e-9, 0}, {1, 0}}), 0.5, nowhere, pts({{0, 0}, {1, 0}})},
        // Distances count from the last point kept, not from the dropped one.
        {"run of close points", pts({{0, 0}, {0.04, 0}, {0.08, 0}, {0.12, 0}, {0.16, 0}, {1, 0}}), 0.1, nowhere,
         pts({{0, 0}, {0.12, 0}, {1, 0}})},
        // (0.05, 0.05) is a corner round the end of a wall: cutting it would cross the wall.
        {"close corner round a wall stays", pts({{0, 0}, {0.05, 0.05}, {0.1, 0}, {2, 0}}), 0.1,
         Wall{v2(0.05, -1), v2(0.05, 0.04)}, pts({{0, 0}, {0.05, 0.05}, {2, 0}})},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same_path(geo::remove_close_vertices(c.in, c.min_dist, c.wall), c.expected)) << c.name;
}

// Whether the move p -> q is a move of the input.
bool is_input_move(const t_path& in, const t_vec2& p, const t_vec2& q) {
    for (std::size_t i = 0; i + 1 < in.size(); ++i)
        if (in[i] == p && in[i + 1] == q)
            return true;
    return false;
}

// Random zig-zag paths among random wall segments, with a predicate that records every move it
// called free: every move of each step's result must be an input move or such a move, the ends
// must stay, and the remaining points must keep their order.
TEST(PathPostprocess, EveryNewMoveWasChecked) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<t_real> coord(0., 10.), small(-0.3, 0.3);
    for (int round = 0; round < 300; ++round) {
        std::vector<Wall> walls;
        for (int w = 0; w < 4; ++w) {
            const t_vec2 a = v2(coord(rng), coord(rng));
            walls.push_back({a, v2(a[0] + small(rng) * 10, a[1] + small(rng) * 10)});
        }
        t_path in{v2(coord(rng), coord(rng))};
        for (int k = 0; k < 30; ++k) {
            const bool tiny = k % 3 == 0;  // close points for remove_close_vertices
            const t_real s = tiny ? 0.1 : 10.;
            in.push_back(v2(in.back()[0] + small(rng) * s, in.back()[1] + small(rng) * s));
        }

        std::set<std::pair<std::pair<t_real, t_real>, std::pair<t_real, t_real>>> checked_free;
        const auto collides = [&](const t_vec2& p, const t_vec2& q) {
            for (const Wall& w : walls)
                if (w(p, q))
                    return true;
            checked_free.insert({{p[0], p[1]}, {q[0], q[1]}});
            return false;
        };
        const auto check = [&](const t_path& out, const char* what) {
            ASSERT_GE(out.size(), 2u) << what;
            ASSERT_EQ(out.front(), in.front()) << what;
            ASSERT_EQ(out.back(), in.back()) << what;
            std::size_t pos = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                while (pos < in.size() && !(in[pos] == out[i]))
                    ++pos;
                ASSERT_LT(pos, in.size()) << what << ": point " << i << " is new or out of order";
                if (i + 1 < out.size()) {
                    const bool ok = is_input_move(in, out[i], out[i + 1]) ||
                                    checked_free.count({{out[i][0], out[i][1]}, {out[i + 1][0], out[i + 1][1]}});
                    ASSERT_TRUE(ok) << what << ", round " << round << ": unchecked move " << i;
                }
            }
        };
        checked_free.clear();
        check(geo::simplify_path(in, collides), "simplify_path");
        checked_free.clear();
        check(geo::remove_close_vertices(in, 0.2, collides), "remove_close_vertices");
        checked_free.clear();
        const t_path shortened = geo::shorten_path(in, collides);
        check(shortened, "shorten_path");
        // a join replaces the moves it spans by a straight one: never longer
        ASSERT_LE(geo::path_length(shortened), geo::path_length(in) * (1 + 1e-12)) << "round " << round;
    }
}

// Subdivision adds points on the moves only: the result covers the same polyline, with pieces no
// longer than the step.
TEST(SubdivideLines, KeepsThePolyline) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<t_real> coord(-5., 5.), step(0.05, 2.);
    for (int round = 0; round < 200; ++round) {
        t_path in;
        for (int k = 0; k < 6; ++k)
            in.push_back(v2(coord(rng), coord(rng)));
        const t_real len = step(rng);
        const t_path out = geo::subdivide_lines(in, len);
        ASSERT_NEAR(geo::path_length(out), geo::path_length(in), 1e-9) << round;
        for (std::size_t i = 0; i + 1 < out.size(); ++i)
            ASSERT_LE(std::hypot(out[i + 1][0] - out[i][0], out[i + 1][1] - out[i][1]), len * (1 + 1e-12));
        ASSERT_EQ(out.front(), in.front());
        ASSERT_EQ(out.back(), in.back());
    }
}

}  // namespace
