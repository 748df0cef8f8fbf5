// The vertex lists of paths made by hand on a drawn roadmap: which points of each bisector a
// path walks through, for curved bisectors run with and against the order of their samples,
// and for paths whose two ends join bisectors of different kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_vec2 plus(const t_vec2& a, const t_vec2& b) { return v2(a[0] + b[0], a[1] + b[1]); }

// The point t of the way from a to b.
t_vec2 between(const t_vec2& a, const t_vec2& b, t_real t) {
    return v2(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t);
}

// Points nearer than eps to the one before (a curve's end sample and the vertex it ends at)
// count as one.
std::vector<t_vec2> merged(const std::vector<t_vec2>& pts, t_real eps) {
    std::vector<t_vec2> out;
    for (const t_vec2& p : pts)
        if (out.empty() || std::hypot(p[0] - out.back()[0], p[1] - out.back()[1]) > eps)
            out.push_back(p);
    return out;
}

// A room with a block in its middle, one degree per pixel. The roadmap rings the block: a
// straight bisector along each of its faces and two curved ones around each of its corners,
// which meet halfway at the diagonal that runs into the room's corner.
std::vector<std::string> block_in_a_room() {
    const std::size_t w = 40, h = 30;
    std::vector<std::string> rows;
    for (std::size_t y = 0; y < h; ++y) {
        std::string row(w, '.');
        for (std::size_t x = 0; x < w; ++x)
            if (x == 0 || y == 0 || x + 1 == w || y + 1 == h || (x >= 15 && x < 25 && y >= 11 && y < 19))
                row[x] = '#';
        rows.push_back(row);
    }
    return rows;
}

struct Roadmap {
    InstrumentSpace space;
    PathsBuilder builder;

    Roadmap() {
        const auto rows = block_in_a_room();
        builder.SetInstrumentSpace(&space);
        builder.SetConfigSpace(testing_images::draw(rows), 0, t_real(rows.size()) * deg, 0,
                               t_real(rows[0].size()) * deg);
        builder.SetUseMotorSpeeds(false);
        builder.SetMinDistToWalls(2 * deg);
        // the list as the walk gives it: no shortcuts over loops
        builder.SetTryDirectPath(false);
        EXPECT_TRUE(builder.CalculateWallsIndexTree());
        EXPECT_TRUE(builder.CalculateWallContours(true, false));
        EXPECT_TRUE(builder.CalculateLineSegments(false));
        EXPECT_TRUE(builder.CalculateVoronoi(true, VoronoiBackend::BOOST, true));
    }
    Roadmap(const Roadmap&) = delete;

    const PathsBuilder::t_voronoi_results& voro() const { return builder.GetVoronoiResults(); }

    // The roadmap vertex at a pixel position, which the test names by where it lies.
    std::size_t vertex_at(t_real x, t_real y) const {
        const auto& V = voro().vertices;
        for (std::size_t i = 0; i < V.size(); ++i)
            if (std::abs(V[i][0] - x) < 0.01 && std::abs(V[i][1] - y) < 0.01)
                return i;
        ADD_FAILURE() << "no roadmap vertex at (" << x << ", " << y << ")";
        return V.size();
    }

    // The samples of the curved bisector a-b, in the order the roadmap stores them.
    const std::vector<t_vec2>& samples(std::size_t a, std::size_t b) const {
        static const std::vector<t_vec2> none;
        const auto it = voro().parabolic_edge_map.find({a, b});
        if (it == voro().parabolic_edge_map.end()) {
            ADD_FAILURE() << "no curved bisector " << a << "-" << b;
            return none;
        }
        return it->second;
    }

    // The vertex list of the path in pixel positions, points within the roadmap's epsilon merged.
    std::vector<t_vec2> walk(const InstrumentPath& path) const {
        std::vector<t_vec2> out;
        for (const t_vec2& a : builder.GetPathVertices(path, false, false))
            out.push_back(builder.AngleToPixel(a, false, false));
        return merged(out, builder.GetEpsilon());
    }
    // The same of an expected list.
    std::vector<t_vec2> walk(const std::vector<t_vec2>& pts) const { return merged(pts, builder.GetEpsilon()); }
};

std::string text(const std::vector<t_vec2>& pts) {
    std::ostringstream out;
    for (const t_vec2& p : pts)
        out << " (" << p[0] << ", " << p[1] << ")";
    return out.str();
}

::testing::AssertionResult same_points(const std::vector<t_vec2>& got, const std::vector<t_vec2>& want) {
    bool same = got.size() == want.size();
    for (std::size_t i = 0; same && i < got.size(); ++i)
        same = std::abs(got[i][0] - want[i][0]) < 1e-9 && std::abs(got[i][1] - want[i][1]) < 1e-9;
    if (same)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\n  got: " << text(got) << "\n want: " << text(want);
}

// Positions a little off the points where the path joins and leaves the roadmap: near enough
// that the list's end points stay its nearest ones, far enough to be points of their own.
const t_vec2 g_off_start = v2(-0.2, -0.3), g_off_target = v2(0.25, -0.2);

InstrumentPath hand_made(std::vector<std::size_t> indices, bool linear_i, t_real param_i, bool linear_f, t_real param_f,
                         const t_vec2& start, const t_vec2& target) {
    InstrumentPath path;
    path.ok = true;
    path.voronoi_indices = std::move(indices);
    path.is_linear_i = linear_i;
    path.is_linear_f = linear_f;
    path.param_i = param_i;
    path.param_f = param_f;
    path.vec_i = start;
    path.vec_f = target;
    return path;
}

}  // namespace

// The block's lower left corner, seen in the image: the curved bisector from the vertex below the
// corner (c) to the one at the diagonal (d) stores its samples from c to d. A path from d to c
// runs against that order; the straight bisector along the block's lower face leads on from c
// to e. Joined at the parameter of a sample, the path passes through that sample and every one
// after it up to c, then leaves the straight one; the reverse path (start and target swapped)
// walks the same points the other way.
TEST(PathVertices, CurvedBisectorAgainstItsSampleOrder) {
    Roadmap m;
    const std::size_t c = m.vertex_at(15.5, 6), d = m.vertex_at(8.334, 8.334), e = m.vertex_at(24.5, 6);
    const auto& S = m.samples(c, d);
    ASSERT_EQ(S.size(), 9u);
    // stored from c to d, which is what makes the path from d against the order
    ASSERT_NEAR(S.front()[0], 15.5, 1e-3);
    ASSERT_NEAR(S.back()[0], 8.334, 1e-3);
    ASSERT_EQ(m.voro().linear_edge_map.count({c, e}), 1u);

    const t_real leave = 0.4;  // along c-e
    const auto& V = m.voro().vertices;
    const t_vec2 left = between(V[c], V[e], leave);
    struct Case {
        t_real param_i;           // from d (0) to c (1)
        std::size_t first_index;  // of the sample the path joins at
    };
    const Case cases[] = {
        {0, 8},        // at d itself: all samples
        {1. / 8, 7},   // the second sample from d
        {3. / 8, 5},   // the fourth
        {7. / 8, 1},   // the last sample before c, and c's
        {1, 0},        // at c: only c's
        {3.2 / 8, 5},  // between samples, nearest to the fourth
    };
    for (const Case& k : cases) {
        const std::string what = "joined at " + std::to_string(k.param_i);
        const t_vec2 start = plus(S[k.first_index], g_off_start), target = plus(left, g_off_target);

        std::vector<t_vec2> want{start};
        for (std::size_t i = k.first_index + 1; i-- > 0;)
            want.push_back(S[i]);
        want.push_back(left);
        want.push_back(target);

        const InstrumentPath path = hand_made({d, c, e}, false, k.param_i, true, leave, start, target);
        EXPECT_TRUE(same_points(m.walk(path), m.walk(want))) << what;

        // swapped: joined on c-e where the other left it, left on c-d where the other joined it
        const InstrumentPath back = hand_made({e, c, d}, true, 1 - leave, false, 1 - k.param_i, target, start);
        const std::vector<t_vec2> want_back(want.rbegin(), want.rend());
        EXPECT_TRUE(same_points(m.walk(back), m.walk(want_back))) << what << ", swapped";
    }
}

// Each end's bisector is walked as the kind the end joined: a curved one through its samples, a
// straight one along its line, whichever end it is; a bisector between them by the roadmap's
// own kind. Around the block's lower left corner, from the lower face (straight, c-e) over the
// corner (curved, c-d and d-f) to the left face (straight, f-g).
TEST(PathVertices, EachEndWalksItsOwnKindOfBisector) {
    Roadmap m;
    const std::size_t c = m.vertex_at(15.5, 6), d = m.vertex_at(8.334, 8.334), e = m.vertex_at(24.5, 6),
                      f = m.vertex_at(8, 11.5), g = m.vertex_at(8, 18.5);
    const auto& Scd = m.samples(c, d);  // stored from c to d
    const auto& Sdf = m.samples(d, f);  // stored from d to f
    ASSERT_EQ(Scd.size(), 9u);
    ASSERT_EQ(Sdf.size(), 5u);
    ASSERT_NEAR(Sdf.front()[1], 8.334, 1e-3);
    ASSERT_EQ(m.voro().linear_edge_map.count({c, e}), 1u);
    ASSERT_EQ(m.voro().linear_edge_map.count({f, g}), 1u);

    // points on the straight bisectors, and the samples of the curved ones in a given order
    const auto& V = m.voro().vertices;
    const t_vec2 on_ce = between(V[e], V[c], 0.25), on_fg = between(V[f], V[g], 0.5);
    auto run = [](const std::vector<t_vec2>& S, std::size_t from, std::size_t to) {
        std::vector<t_vec2> out;
        for (std::size_t i = from;; from < to ? ++i : --i) {
            out.push_back(S[i]);
            if (i == to)
                break;
        }
        return out;
    };
    auto join = [](std::vector<std::vector<t_vec2>> parts) {
        std::vector<t_vec2> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };

    struct Case {
        std::string name;
        InstrumentPath path;
        std::vector<t_vec2> want;  // without start and target
    };
    const t_vec2 p0 = v2(0, 0);
    const std::vector<Case> cases = {
        // straight start (from e, a quarter along), curved target (on d-f, at its third sample)
        {"straight, then curved", hand_made({e, c, d, f}, true, 0.25, false, 2. / 4, p0, p0),
         join({{on_ce, V[c]}, run(Scd, 0, 8), run(Sdf, 1, 2)})},
        // curved start (on f-d at the sample before d), straight target (on f-g, half along)
        {"curved, then straight", hand_made({d, f, g}, false, 3. / 4, true, 0.5, p0, p0),
         join({run(Sdf, 3, 4), {on_fg}})},
        // the other way round along the same bisectors
        {"curved, then straight, reversed", hand_made({f, d, c, e}, false, 2. / 4, true, 0.75, p0, p0),
         join({run(Sdf, 2, 0), run(Scd, 7, 0), {on_ce}})},
        {"straight, then curved, reversed", hand_made({g, f, d}, true, 0.5, false, 1. / 4, p0, p0),
         join({{on_fg, V[f]}, run(Sdf, 4, 3)})},
        // both ends curved, and both straight with the curves between them
        {"curved, then curved", hand_made({c, d, f}, false, 2. / 8, false, 3. / 4, p0, p0),
         join({run(Scd, 2, 8), run(Sdf, 1, 3)})},
        {"straight, curves, straight", hand_made({e, c, d, f, g}, true, 0.25, true, 0.5, p0, p0),
         join({{on_ce, V[c]}, run(Scd, 0, 8), run(Sdf, 1, 4), {on_fg}})},
    };
    for (Case k : cases) {
        // start and target beside the first and the last point of the walk
        k.path.vec_i = plus(k.want.front(), g_off_start);
        k.path.vec_f = plus(k.want.back(), g_off_target);
        k.want.insert(k.want.begin(), k.path.vec_i);
        k.want.push_back(k.path.vec_f);
        EXPECT_TRUE(same_points(m.walk(k.path), m.walk(k.want))) << k.name;
    }
}
