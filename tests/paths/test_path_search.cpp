// Path search on drawn configuration-space images: every returned path is checked densely
// against the image, over many random start and target pairs, for both backends and both
// strategies; and the cases where a search must fail, with the reason it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "geo/lines.h"
#include "geo/pixel_walk.h"
#include "paths/paths_builder.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;
using t_image = PathsBuilder::t_image;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// An image with a frame and filled rectangles (x0, y0, x1, y1), half-open.
t_image boxes(std::size_t w, std::size_t h, const std::vector<std::array<std::size_t, 4>>& rects) {
    t_image img(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            img.SetPixel(x, y, (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ? 255 : 0);
    for (const auto& [x0, y0, x1, y1] : rects)
        for (std::size_t y = y0; y < y1 && y < h; ++y)
            for (std::size_t x = x0; x < x1 && x < w; ++x)
                img.SetPixel(x, y, 255);
    return img;
}

// The mesh of a builder on an image whose pixels are one degree wide, over an empty space, so
// that the image alone decides what is free.
struct Mesh {
    InstrumentSpace space;
    PathsBuilder builder;
    std::vector<std::string> messages;

    Mesh(const t_image& img, VoronoiBackend backend, bool filter_groups = true, bool widest = false) {
        builder.SetWidestPath(widest);
        builder.SetInstrumentSpace(&space);
        builder.SetConfigSpace(img, 0, t_real(img.GetHeight()) * deg, 0, t_real(img.GetWidth()) * deg);
        builder.SetUseMotorSpeeds(false);
        builder.AddProgressSlot([this](CalculationState state, t_real, const std::string& msg) {
            if (state == CalculationState::FAILED)
                messages.push_back(msg);
            return true;
        });
        EXPECT_TRUE(builder.CalculateWallsIndexTree());
        EXPECT_TRUE(builder.CalculateWallContours(true, false));
        EXPECT_TRUE(builder.CalculateLineSegments(false));
        EXPECT_TRUE(builder.CalculateVoronoi(filter_groups, backend, true));
        messages.clear();
    }
    Mesh(const Mesh&) = delete;

    bool free(t_real px, t_real py) const {
        const t_image& img = builder.GetImage();
        if (!(px >= 0 && py >= 0))
            return false;
        const auto x = std::size_t(px), y = std::size_t(py);
        return x < img.GetWidth() && y < img.GetHeight() && img.GetPixel(x, y) == 0;
    }

    // Whether every point of every move, at a twentieth of a pixel, lies on a free pixel.
    ::testing::AssertionResult all_moves_free(const std::vector<t_vec2>& verts) const {
        for (std::size_t i = 0; i < verts.size(); ++i) {
            const t_vec2 a = builder.AngleToPixel(verts[i], false, false);
            const t_vec2 b = builder.AngleToPixel(verts[i + 1 < verts.size() ? i + 1 : i], false, false);
            const t_real len = std::hypot(b[0] - a[0], b[1] - a[1]);
            const std::size_t steps = 1 + std::size_t(len * 20);
            for (std::size_t s = 0; s <= steps; ++s) {
                const t_real t = t_real(s) / t_real(steps);
                const t_real x = a[0] + (b[0] - a[0]) * t, y = a[1] + (b[1] - a[1]) * t;
                if (!free(x, y))
                    return ::testing::AssertionFailure()
                           << "move " << i << " from (" << a[0] << ", " << a[1] << ") to (" << b[0] << ", " << b[1]
                           << ") touches the pixel (" << x << ", " << y << ")";
            }
        }
        return ::testing::AssertionSuccess();
    }
};

// A free position at least `clearance` pixels from every obstacle pixel.
t_vec2 random_free(const Mesh& m, std::mt19937& rng, int clearance) {
    const t_image& img = m.builder.GetImage();
    std::uniform_real_distribution<t_real> ux(0, t_real(img.GetWidth())), uy(0, t_real(img.GetHeight()));
    for (;;) {
        const t_vec2 p = v2(ux(rng), uy(rng));
        bool ok = true;
        for (int dy = -clearance; ok && dy <= clearance; ++dy)
            for (int dx = -clearance; ok && dx <= clearance; ++dx)
                ok = m.free(p[0] + dx, p[1] + dy);
        if (ok)
            return p;
    }
}

struct Scene {
    std::string name;
    t_image img;
};

std::vector<Scene> scenes() {
    return {
        {"block in a room", boxes(120, 90, {{40, 30, 80, 60}})},
        {"two blocks", boxes(120, 90, {{25, 15, 50, 70}, {70, 20, 95, 75}})},
        {"wall with a wide gap", boxes(120, 90, {{58, 8, 64, 38}, {58, 58, 64, 82}})},
        {"U-shaped obstacle", boxes(120, 90, {{40, 20, 46, 70}, {40, 64, 85, 70}, {79, 20, 85, 70}})},
        {"scattered pillars", boxes(120, 90,
                                    {{20, 20, 28, 28},
                                     {50, 10, 58, 18},
                                     {85, 25, 95, 35},
                                     {30, 55, 40, 65},
                                     {65, 50, 72, 80},
                                     {95, 60, 105, 70}})},
    };
}

class PathSearchSafety : public ::testing::TestWithParam<VoronoiBackend> {};

// The property that matters most: a path that is returned never touches a forbidden pixel,
// starts at the start and ends at the target, also pulled taut by the opt-in shortening pass;
// and most queries between free positions with room around them give a path. Both strategies
// on each mesh.
TEST_P(PathSearchSafety, ReturnedPathsAreFree) {
    const VoronoiBackend backend = GetParam();
    std::mt19937 rng(1234);
    for (const Scene& scene : scenes()) {
        for (bool filter_groups : {true, false}) {
            Mesh m(scene.img, backend, filter_groups);
            ASSERT_FALSE(m.builder.GetVoronoiResults().vertices.empty()) << scene.name;
            for (PathStrategy strategy : {PathStrategy::SHORTEST, PathStrategy::PENALISE_WALLS}) {
                const std::string name = scene.name + (filter_groups ? "" : ", all bisectors") +
                                         (strategy == PathStrategy::SHORTEST ? ", shortest" : ", penalise walls");
                std::size_t found = 0, shorter = 0;
                const std::size_t asked = 25;
                for (std::size_t q = 0; q < asked; ++q) {
                    const t_vec2 s = random_free(m, rng, 6), t = random_free(m, rng, 6);
                    const t_vec2 sa = m.builder.PixelToAngle(s, false, false);
                    const t_vec2 ta = m.builder.PixelToAngle(t, false, false);
                    const InstrumentPath path = m.builder.FindPath(sa[1], sa[0], ta[1], ta[0], strategy);
                    if (!path.ok)
                        continue;
                    for (bool shorten : {false, true}) {
                        m.builder.SetShortenPath(shorten);
                        for (bool subdivide : {false, true}) {
                            const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, subdivide, false);
                            if (verts.empty())
                                continue;
                            const std::string what = name + ", query " + std::to_string(q) +
                                                     (shorten ? ", shortened" : "") + (subdivide ? ", subdivided" : "");
                            ASSERT_TRUE(m.all_moves_free(verts)) << what;
                            EXPECT_NEAR(verts.front()[0], sa[0], 1e-9) << what;
                            EXPECT_NEAR(verts.front()[1], sa[1], 1e-9) << what;
                            EXPECT_NEAR(verts.back()[0], ta[0], 1e-9) << what;
                            EXPECT_NEAR(verts.back()[1], ta[1], 1e-9) << what;
                            found += (subdivide || shorten) ? 0 : 1;
                        }
                    }
                    m.builder.SetShortenPath(false);

                    // The pass keeps points of the list in their order; each move it adds keeps the
                    // minimum wall distance all along, and the path gets no longer.
                    const std::vector<t_vec2> plain = m.builder.GetPathVertices(path, false, false);
                    m.builder.SetShortenPath(true);
                    const std::vector<t_vec2> taut = m.builder.GetPathVertices(path, false, false);
                    m.builder.SetShortenPath(false);
                    if (plain.empty())
                        continue;
                    const std::string what = name + ", query " + std::to_string(q) + ", shortened";
                    ASSERT_FALSE(taut.empty()) << what;
                    // the joins keep three quarters of the tightest vertex's clearance, and the minimum
                    t_real tightest = 1e300;
                    for (const t_vec2& v : plain)
                        tightest =
                            std::min(tightest, m.builder.GetDistToNearestWall(m.builder.AngleToPixel(v, false, false)));
                    const t_real keep = std::max(m.builder.GetMinDistToWalls(), 0.75 * tightest);
                    std::size_t pos = 0;
                    for (std::size_t i = 0; i < taut.size(); ++i) {
                        while (pos < plain.size() && !(plain[pos] == taut[i]))
                            ++pos;
                        ASSERT_LT(pos, plain.size()) << what << ": point " << i << " is new or out of order";
                        if (i + 1 < taut.size() && !(pos + 1 < plain.size() && plain[pos + 1] == taut[i + 1])) {
                            EXPECT_FALSE(m.builder.DoesDirectPathCollide(taut[i], taut[i + 1], false, true))
                                << what << ": move " << i << " comes nearer to a wall than the minimum distance";
                            const t_vec2 a = m.builder.AngleToPixel(taut[i], false, false);
                            const t_vec2 b = m.builder.AngleToPixel(taut[i + 1], false, false);
                            const bool near = geo::walk_pixels(a[0], a[1], b[0], b[1], [&](t_int ix, t_int iy) {
                                return m.builder.GetDistToNearestWall(v2(std::max(ix, 0), std::max(iy, 0))) < keep;
                            });
                            EXPECT_FALSE(near) << what << ": move " << i << " comes nearer to a wall than " << keep;
                        }
                    }
                    const t_real plain_len = geo::path_length(plain), taut_len = geo::path_length(taut);
                    EXPECT_LE(taut_len, plain_len * (1 + 1e-12)) << what;
                    shorter += taut_len < plain_len * (1 - 1e-9) ? 1 : 0;
                }
                EXPECT_GE(found * 10, asked * 9) << name << ": " << found << " of " << asked << " queries gave a path";
                // the roadmap's paths bend at its vertices: most of them have slack to take in
                EXPECT_GE(shorter * 2, found) << name << ": " << shorter << " of " << found << " paths shortened";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, PathSearchSafety, ::testing::Values(VoronoiBackend::BOOST, VoronoiBackend::CGAL));

// Out of the pocket of a U-shaped obstacle and into it: the roadmap leaves the pocket by its
// mouth, and the path's ends come back close to where they began, where a straight shortcut
// would cross the obstacle's arms.
TEST(FindPath, InAndOutOfAPocket) {
    const t_image img = scenes()[3].img;
    ASSERT_EQ(scenes()[3].name, "U-shaped obstacle");
    const std::vector<std::pair<t_vec2, t_vec2>> queries{
        {v2(70.5, 40.8), v2(92.5, 42.7)}, {v2(60.1, 52.2), v2(91.9, 39.4)}, {v2(110.0, 64.1), v2(70.8, 57.1)},
        {v2(52.7, 47.6), v2(29.6, 54.4)}, {v2(66.1, 52.3), v2(78.4, 82.9)}, {v2(44.5, 80.0), v2(63.7, 52.2)},
    };
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        Mesh m(img, backend);
        for (PathStrategy strategy : {PathStrategy::SHORTEST, PathStrategy::PENALISE_WALLS}) {
            for (const auto& [s, t] : queries) {
                const t_vec2 sa = m.builder.PixelToAngle(s, false, false), ta = m.builder.PixelToAngle(t, false, false);
                const InstrumentPath path = m.builder.FindPath(sa[1], sa[0], ta[1], ta[0], strategy);
                const std::string what = "from (" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ")" +
                                         (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL");
                ASSERT_TRUE(path.ok) << what;
                const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, true, false);
                ASSERT_FALSE(verts.empty()) << what;
                EXPECT_TRUE(m.all_moves_free(verts)) << what;
            }
        }
    }
}

// Two roadmaps searched in turn on one thread, each image's wall with its gap elsewhere (and a
// block in one, so that the roadmaps are no mirror images of each other): each search keeps to
// its own roadmap (the search lays a roadmap out once and must lay out the other one anew),
// finds the way through its own gap, and gives the same answer every time.
TEST(FindPath, RoadmapsSearchedInTurn) {
    struct Case {
        std::string name;
        t_image img;
        bool gap_above;
    };
    const std::vector<Case> cases{
        {"gap above", boxes(120, 90, {{58, 30, 64, 90}, {85, 62, 95, 72}}), true},
        {"gap below", boxes(120, 90, {{58, 0, 64, 60}}), false},
    };
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (const Case& c : cases)
        meshes.push_back(std::make_unique<Mesh>(c.img, VoronoiBackend::BOOST));
    std::vector<std::vector<std::size_t>> first_indices(cases.size());
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::string what = cases[k].name + ", round " + std::to_string(round);
            PathsBuilder& b = meshes[k]->builder;
            const t_vec2 sa = b.PixelToAngle(v2(20.5, 45.5), false, false);
            const t_vec2 ta = b.PixelToAngle(v2(100.5, 45.5), false, false);
            const InstrumentPath path = b.FindPath(sa[1], sa[0], ta[1], ta[0], PathStrategy::SHORTEST);
            ASSERT_TRUE(path.ok) << what;
            const std::vector<t_vec2> verts = b.GetPathVertices(path, true, false);
            ASSERT_FALSE(verts.empty()) << what;
            EXPECT_TRUE(meshes[k]->all_moves_free(verts)) << what;
            bool through_gap = false;
            for (const t_vec2& v : verts) {
                const t_vec2 pix = b.AngleToPixel(v, false, false);
                through_gap |= pix[0] > 50 && pix[0] < 72 && (cases[k].gap_above ? pix[1] < 30 : pix[1] > 60);
            }
            EXPECT_TRUE(through_gap) << what;
            if (round == 0)
                first_indices[k] = path.voronoi_indices;
            else
                EXPECT_EQ(path.voronoi_indices, first_indices[k]) << what;
        }
}

// Queries that cannot give a path, and the reason each reports.
TEST(FindPath, Failures) {
    const t_image room = boxes(120, 90, {{40, 30, 80, 60}});
    // A wall whose gaps are closed by the minimum wall distance: two separate halves.
    const t_image halves = boxes(120, 90, {{58, 5, 64, 42}, {58, 48, 64, 85}});
    struct Case {
        std::string name;
        const t_image* img;
        bool with_roadmap;
        t_vec2 start, target;  // pixels
        std::string message;   // the start of the reason
    };
    const std::vector<Case> cases{
        {"start in an obstacle", &room, true, v2(50, 45), v2(100, 80), "The start position"},
        {"target in an obstacle", &room, true, v2(100, 80), v2(50, 45), "The target position"},
        {"start outside the image", &room, true, v2(-5, 45), v2(100, 80), "The start position"},
        {"no roadmap", &room, false, v2(10, 10), v2(110, 80), "There is no roadmap"},
        {"separate halves", &halves, true, v2(20, 45), v2(100, 45), "No path on the roadmap"},
    };
    for (const Case& c : cases) {
        Mesh m(*c.img, VoronoiBackend::BOOST);
        if (!c.with_roadmap) {
            PathsBuilder fresh;
            fresh.SetInstrumentSpace(&m.space);
            fresh.SetConfigSpace(*c.img, 0, 90 * deg, 0, 120 * deg);
            m.builder = fresh;
            m.builder.AddProgressSlot([&m](CalculationState state, t_real, const std::string& msg) {
                if (state == CalculationState::FAILED)
                    m.messages.push_back(msg);
                return true;
            });
        }
        const InstrumentPath path = m.builder.FindPath(c.start[1] * deg, c.start[0] * deg, c.target[1] * deg,
                                                       c.target[0] * deg, PathStrategy::SHORTEST);
        EXPECT_FALSE(path.ok) << c.name;
        EXPECT_TRUE(m.builder.GetPathVertices(path, true, false).empty()) << c.name;
        ASSERT_EQ(m.messages.size(), 1u) << c.name;
        EXPECT_EQ(m.messages[0].rfind(c.message, 0), 0u) << c.name << ": " << m.messages[0];
    }

    // Without an instrument space there is nothing to check the positions on.
    PathsBuilder alone;
    alone.SetConfigSpace(room, 0, 90 * deg, 0, 120 * deg);
    EXPECT_FALSE(alone.FindPath(10 * deg, 10 * deg, 80 * deg, 110 * deg).ok);
}

// An image without a frame: obstacles only where the rectangles (x0, y0, x1, y1) fill it.
t_image open_image(std::size_t w, std::size_t h, const std::vector<std::array<std::size_t, 4>>& rects) {
    t_image img(w, h);
    for (const auto& [x0, y0, x1, y1] : rects)
        for (std::size_t y = y0; y < y1 && y < h; ++y)
            for (std::size_t x = x0; x < x1 && x < w; ++x)
                img.SetPixel(x, y, 255);
    return img;
}

// Free space that reaches the edge of the image, or that obstacles enclose, has a roadmap like
// any other: a move through it that is too long to be taken straight is found.
TEST(FindPath, FreeSpaceAlongTheEdgesAndInPockets) {
    struct Case {
        const char* name;
        t_image img;
        t_vec2 start, target;  // pixels
    };
    const std::vector<Case> cases{
        {"no obstacle", open_image(80, 60, {}), v2(5, 5), v2(75, 55)},
        {"band along the top edge", open_image(80, 60, {{0, 14, 80, 60}}), v2(4, 7), v2(76, 7)},
        {"band along the bottom edge", open_image(80, 60, {{0, 0, 80, 46}}), v2(4, 53), v2(76, 53)},
        {"band along the left edge", open_image(80, 60, {{14, 0, 80, 60}}), v2(7, 4), v2(7, 56)},
        {"band along the right edge", open_image(80, 60, {{0, 0, 66, 60}}), v2(73, 4), v2(73, 56)},
        {"block reaching two edges", open_image(80, 60, {{30, 0, 50, 40}}), v2(10, 10), v2(70, 10)},
        {"pocket", open_image(80, 60, {{0, 0, 80, 10}, {0, 50, 80, 60}, {0, 0, 10, 60}, {70, 0, 80, 60}}), v2(14, 14),
         v2(66, 46)},
        {"pocket inside a pocket",
         open_image(100, 80,
                    {{0, 0, 100, 6},
                     {0, 74, 100, 80},
                     {0, 0, 6, 80},
                     {94, 0, 100, 80},
                     {25, 20, 75, 28},
                     {25, 52, 75, 60},
                     {25, 20, 33, 60},
                     {67, 20, 75, 60}}),
         v2(38, 34), v2(62, 46)},
    };
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL"));
            Mesh m(c.img, backend);
            m.builder.SetMinDistToWalls(2 * deg);
            ASSERT_TRUE(m.builder.CalculateVoronoi(true, backend, true));
            m.builder.SetMaxDirectPathRadius(3 * deg);  // so that the roadmap is asked
            const InstrumentPath path =
                m.builder.FindPath(c.start[1] * deg, c.start[0] * deg, c.target[1] * deg, c.target[0] * deg);
            EXPECT_FALSE(path.is_direct);
            const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, true, false);
            if (!path.ok || verts.size() < 2) {
                ADD_FAILURE() << "no path: " << (m.messages.empty() ? "" : m.messages.back());
                continue;
            }
            EXPECT_TRUE(m.all_moves_free(verts));
            const t_vec2 first = m.builder.AngleToPixel(verts.front(), false, false);
            const t_vec2 last = m.builder.AngleToPixel(verts.back(), false, false);
            EXPECT_NEAR(first[0], c.start[0], 1e-6);
            EXPECT_NEAR(first[1], c.start[1], 1e-6);
            EXPECT_NEAR(last[0], c.target[0], 1e-6);
            EXPECT_NEAR(last[1], c.target[1], 1e-6);
        }
}

TEST(FindPath, FailureKeepsThePartialWalk) {
    Mesh m(boxes(120, 90, {{58, 5, 64, 42}, {58, 48, 64, 85}}), VoronoiBackend::BOOST);
    const InstrumentPath path = m.builder.FindPath(45 * deg, 20 * deg, 45 * deg, 100 * deg);
    ASSERT_FALSE(path.ok);
    // the walk back from the target's vertex: it ends there, on the target's side
    ASSERT_FALSE(path.voronoi_indices.empty());
    const t_vec2& last = m.builder.GetVoronoiResults().vertices[path.voronoi_indices.back()];
    EXPECT_GT(last[0], 64.);
}

// Passages narrower than twice the minimum wall distance are closed; a smaller distance opens
// them, and the path through them is still free.
TEST(FindPath, NarrowPassage) {
    // two wall pieces with gaps of 4, 6 and 4 pixels (degrees) between them and the frame
    const t_image img = boxes(120, 90, {{58, 5, 64, 42}, {58, 48, 64, 85}});
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        Mesh m(img, backend);
        const t_real a_i = 45 * deg, a4_i = 20 * deg, a_f = 45 * deg, a4_f = 100 * deg;
        EXPECT_FALSE(m.builder.FindPath(a_i, a4_i, a_f, a4_f).ok);
        ASSERT_EQ(m.messages.size(), 1u);
        EXPECT_NE(m.messages[0].find("SetMinDistToWalls"), std::string::npos) << m.messages[0];

        m.builder.SetMinDistToWalls(2 * deg);
        ASSERT_TRUE(m.builder.CalculateVoronoi(true, backend, true));
        const InstrumentPath path = m.builder.FindPath(a_i, a4_i, a_f, a4_f);
        ASSERT_TRUE(path.ok);
        const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, true, false);
        ASSERT_FALSE(verts.empty());
        EXPECT_TRUE(m.all_moves_free(verts));
    }
}

// A short free move is taken straight; subdivided in steps of at most the subdivision length.
// A list that comes back near its start is cut there: the start joins the nearest returning
// vertex within the search radius (20 deg) that is nearer than the list's second vertex, when
// the move is free. The returning vertex of the table lies on either side of the radius and of
// the second vertex's distance.
TEST(RemovePathLoops, CutsTheLoopAtTheStart) {
    const Mesh m(boxes(100, 100, {{38, 33, 42, 37}}), VoronoiBackend::BOOST);
    struct Case {
        const char* what;
        t_vec2 back;  // the returning vertex, degrees
        bool cut;
    };
    const std::vector<Case> cases{
        {"within the radius", v2(30, 49.5), true},  {"at the radius", v2(30, 50), true},
        {"beyond the radius", v2(30, 50.5), false}, {"farther than the second vertex", v2(30, 56), false},
        {"behind an obstacle", v2(45, 40), false},  {"beside the obstacle", v2(33, 49.5), true},
    };
    for (const auto& c : cases) {
        // out along a4 to (55, 30), up, and back towards the start, then away
        const std::vector<t_vec2> list{v2(30, 30), v2(55, 30), v2(55, 55), c.back, v2(30, 80), v2(20, 90)};
        for (bool reverse : {false, true}) {
            std::vector<t_vec2> verts = list;
            if (reverse)
                std::reverse(verts.begin(), verts.end());
            // reversed, the same start is the list's last vertex
            m.builder.RemovePathLoops(verts, true, reverse);
            std::vector<t_vec2> expected = list;
            if (c.cut)
                expected.erase(expected.begin() + 1, expected.begin() + 3);
            if (reverse)
                std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(verts, expected) << c.what << (reverse ? ", reversed" : "");
        }
    }
}

TEST(FindPath, DirectMove) {
    Mesh m(boxes(120, 90, {{40, 30, 80, 60}}), VoronoiBackend::BOOST);
    m.builder.SetSubdivisionLength(1);  // degrees, as the vertices are asked for in degrees
    const InstrumentPath path = m.builder.FindPath(10 * deg, 20 * deg, 10 * deg, 23.5 * deg);
    ASSERT_TRUE(path.ok);
    EXPECT_TRUE(path.is_direct);
    EXPECT_TRUE(path.voronoi_indices.empty());
    EXPECT_EQ(path.param_i, 0.);
    EXPECT_EQ(path.param_f, 1.);

    const std::vector<t_vec2> plain = m.builder.GetPathVertices(path, false, true);
    ASSERT_EQ(plain.size(), 2u);
    const std::vector<t_vec2> sub = m.builder.GetPathVertices(path, true, true);
    ASSERT_EQ(sub.size(), 5u);  // 3.5 degrees in four steps
    for (std::size_t i = 0; i < sub.size(); ++i) {
        EXPECT_NEAR(sub[i][0], 20 + 0.875 * t_real(i), 1e-9) << i;
        EXPECT_NEAR(sub[i][1], 10, 1e-9) << i;
    }

    // Beyond the direct radius the roadmap is used, even where the straight move is free.
    const InstrumentPath far = m.builder.FindPath(10 * deg, 20 * deg, 10 * deg, 100 * deg);
    ASSERT_TRUE(far.ok);
    EXPECT_FALSE(far.is_direct);
    EXPECT_GE(far.voronoi_indices.size(), 2u);
}

// Two ways round a block: a narrow corridor above it and a wide one below. Penalising walls
// takes the wide one.
TEST(FindPath, PenaliseWalls) {
    Mesh m(boxes(120, 90, {{40, 13, 80, 50}}), VoronoiBackend::BOOST);
    auto min_clearance = [&m](PathStrategy strategy) {
        const InstrumentPath path = m.builder.FindPath(30 * deg, 15 * deg, 30 * deg, 105 * deg, strategy);
        EXPECT_TRUE(path.ok);
        const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, true, false);
        EXPECT_FALSE(verts.empty());
        EXPECT_TRUE(m.all_moves_free(verts));
        t_real least = 1e9;
        bool below = false;
        for (const t_vec2& v : verts) {
            const t_vec2 pix = m.builder.AngleToPixel(v, false, false);
            if (pix[0] > 45 && pix[0] < 75) {
                least = std::min(least, m.builder.GetDistToNearestWall(pix) / deg);
                below = below || pix[1] > 50;
            }
        }
        return std::make_pair(least, below);
    };
    const auto [shortest_clearance, shortest_below] = min_clearance(PathStrategy::SHORTEST);
    const auto [penalised_clearance, penalised_below] = min_clearance(PathStrategy::PENALISE_WALLS);
    EXPECT_FALSE(shortest_below);
    EXPECT_TRUE(penalised_below);
    EXPECT_GT(penalised_clearance, shortest_clearance);
}

// Attaching a position to the roadmap: from outside a walled pocket the chosen point is reached
// by a free move; from inside, the search spreads over the whole graph and reports that no
// bisector can be joined.
TEST(FindClosestBisector, ReachableOrNothing) {
    // a ring of obstacle around a free pocket at (90..100, 40..50)
    Mesh m(
        boxes(120, 90, {{30, 30, 50, 60}, {85, 35, 105, 38}, {85, 52, 105, 55}, {85, 38, 88, 52}, {102, 38, 105, 52}}),
        VoronoiBackend::BOOST);
    const auto& voro = m.builder.GetVoronoiResults();
    ASSERT_FALSE(voro.vertices.empty());
    std::size_t a = 0;
    while (a < voro.vertices.size() && voro.graph.GetNeighbours(a, true).empty())
        ++a;
    ASSERT_LT(a, voro.vertices.size());
    const std::size_t b = voro.graph.GetNeighbours(a, true).front();

    auto pos = [](t_real x, t_real y) {
        t_vec p(2);
        p[0] = x;
        p[1] = y;
        return p;
    };
    for (const t_vec& outside : {pos(10, 10), pos(60, 80), pos(115, 45), pos(70, 45)}) {
        const auto r = m.builder.FindClosestBisector(a, b, outside);
        ASSERT_FALSE(r.collides) << outside[0] << ", " << outside[1];
        EXPECT_GE(r.param, 0.);
        EXPECT_LE(r.param, 1.);
        const t_vec2 joined = m.builder.GetBisectorPoint(r.outer, r.inner, r.kind, r.param);
        EXPECT_FALSE(m.builder.DoesDirectPathCollidePixel(v2(outside[0], outside[1]), joined, false));
    }
    EXPECT_TRUE(m.builder.FindClosestBisector(a, b, pos(95, 45)).collides);
    EXPECT_TRUE(m.builder.FindClosestBisector(a, voro.vertices.size(), pos(10, 10)).collides);  // no such vertex
}

}  // namespace

namespace {

// The least wall distance of the pixels that the moves cross, as the straight-move test reads
// them.
t_real pixel_clearance(const Mesh& m, const std::vector<t_vec2>& verts) {
    t_real least = 1e300;
    for (std::size_t i = 0; i + 1 < verts.size(); ++i) {
        const t_vec2 a = m.builder.AngleToPixel(verts[i], false, false);
        const t_vec2 b = m.builder.AngleToPixel(verts[i + 1], false, false);
        geo::walk_pixels(a[0], a[1], b[0], b[1], [&](t_int ix, t_int iy) {
            least = std::min(least, m.builder.GetDistToNearestWall(v2(std::max(ix, 0), std::max(iy, 0))));
            return false;
        });
    }
    return least;
}

// The 4-connected free region of every pixel (-1 for obstacles).
std::vector<int> free_regions(const t_image& img) {
    const std::size_t w = img.GetWidth(), h = img.GetHeight();
    std::vector<int> label(w * h, -1);
    int count = 0;
    for (std::size_t start = 0; start < w * h; ++start) {
        if (label[start] >= 0 || img.GetPixel(start % w, start / w) != 0)
            continue;
        std::vector<std::size_t> todo{start};
        label[start] = count;
        while (!todo.empty()) {
            const std::size_t p = todo.back();
            todo.pop_back();
            const std::size_t x = p % w, y = p / w;
            for (const auto& [nx, ny] :
                 {std::pair{x + 1, y}, std::pair{x - 1, y}, std::pair{x, y + 1}, std::pair{x, y - 1}})
                if (nx < w && ny < h && label[ny * w + nx] < 0 && img.GetPixel(nx, ny) == 0) {
                    label[ny * w + nx] = count;
                    todo.push_back(ny * w + nx);
                }
        }
        ++count;
    }
    return label;
}

}  // namespace

// A wall across the room with a narrow gap on the straight line and a wide one further off: the
// widest way goes through the wide gap and keeps the share of its clearance; with no share to
// keep, the shortest way through the narrow gap is taken.
TEST(WidestPath, TakesTheWidestWayAndKeepsItsShare) {
    // gaps: y 40..47 (8 pixels, about 4 of clearance) and 62..88 (27, about 13)
    const t_image img = boxes(120, 90, {{58, 1, 64, 40}, {58, 48, 64, 62}});
    const t_vec2 s = v2(20.5, 44.5), t = v2(100.5, 44.5);
    struct Case {
        t_real share;
        bool wide_gap;
    };
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL})
        for (const Case& c : {Case{0.8, true}, Case{1, true}, Case{0.25, false}, Case{0, false}}) {
            SCOPED_TRACE("share " + std::to_string(c.share) +
                         (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL"));
            Mesh m(img, backend, true, true);
            m.builder.SetWidestPathShare(c.share);
            const t_vec2 sa = m.builder.PixelToAngle(s, false, false), ta = m.builder.PixelToAngle(t, false, false);
            const InstrumentPath path = m.builder.FindPath(sa[1], sa[0], ta[1], ta[0]);
            ASSERT_TRUE(path.ok) << (m.messages.empty() ? "" : m.messages.back());
            // the wide gap's half width less a pixel, at most its half width
            EXPECT_GE(path.widest_clearance, 12 * deg);
            EXPECT_LE(path.widest_clearance, 14 * deg);
            EXPECT_DOUBLE_EQ(path.wall_dist, c.share * path.widest_clearance);
            const std::vector<t_vec2> verts = m.builder.GetPathVertices(path, false, false);
            ASSERT_FALSE(verts.empty());
            EXPECT_TRUE(m.all_moves_free(verts));
            EXPECT_GE(pixel_clearance(m, verts), path.wall_dist);
            // where the path crosses the wall's column
            bool through_wide = false, through_narrow = false;
            for (std::size_t i = 0; i + 1 < verts.size(); ++i) {
                const t_vec2 a = m.builder.AngleToPixel(verts[i], false, false);
                const t_vec2 b = m.builder.AngleToPixel(verts[i + 1], false, false);
                if ((a[0] - 61) * (b[0] - 61) > 0)
                    continue;
                const t_real y = a[0] == b[0] ? a[1] : a[1] + (b[1] - a[1]) * (61 - a[0]) / (b[0] - a[0]);
                through_wide |= y > 62;
                through_narrow |= y > 40 && y < 48;
            }
            EXPECT_EQ(through_wide, c.wide_gap);
            EXPECT_EQ(through_narrow, !c.wide_gap);
        }
}

// The fixed mode's results stay as they were: the path records the minimum wall distance as
// the distance it keeps, and no widest clearance.
TEST(WidestPath, OffByDefault) {
    Mesh m(boxes(120, 90, {{58, 1, 64, 40}, {58, 48, 64, 62}}), VoronoiBackend::BOOST);
    EXPECT_FALSE(m.builder.GetWidestPath());
    m.builder.SetMinDistToWalls(2 * deg);
    ASSERT_TRUE(m.builder.CalculateVoronoi());
    const InstrumentPath path = m.builder.FindPath(44.5 * deg, 20.5 * deg, 44.5 * deg, 100.5 * deg);
    ASSERT_TRUE(path.ok);
    EXPECT_EQ(path.wall_dist, 2 * deg);
    EXPECT_EQ(path.widest_clearance, 0);
}

// Every pair of positions that one free region joins, a pixel or more from its obstacles, is
// planned in the widest-path mode, and the path keeps at least the wall distance it reports.
TEST(WidestPath, EveryPairThatARegionJoinsIsPlanned) {
    std::mt19937 rng(99);
    std::vector<Scene> all = scenes();
    all.push_back({"narrow passages", boxes(120, 90, {{58, 5, 64, 42}, {58, 45, 64, 85}, {20, 60, 58, 62}})});
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL})
        for (const Scene& scene : all) {
            SCOPED_TRACE(scene.name + (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL"));
            Mesh m(scene.img, backend, true, true);
            const std::vector<int> region = free_regions(scene.img);
            const std::size_t w = scene.img.GetWidth();
            int joined = 0;
            for (int q = 0; q < 30; ++q) {
                const t_vec2 s = random_free(m, rng, 1), t = random_free(m, rng, 1);
                if (region[std::size_t(s[1]) * w + std::size_t(s[0])] !=
                    region[std::size_t(t[1]) * w + std::size_t(t[0])])
                    continue;
                const t_vec2 sa = m.builder.PixelToAngle(s, false, false), ta = m.builder.PixelToAngle(t, false, false);
                const InstrumentPath path = m.builder.FindPath(sa[1], sa[0], ta[1], ta[0]);
                const std::vector<t_vec2> verts =
                    path.ok ? m.builder.GetPathVertices(path, true, false) : std::vector<t_vec2>{};
                ASSERT_FALSE(verts.empty()) << "query " << q << " from (" << s[0] << ", " << s[1] << ") to (" << t[0]
                                            << ", " << t[1] << "): " << (m.messages.empty() ? "" : m.messages.back());
                EXPECT_TRUE(m.all_moves_free(verts)) << "query " << q;
                ++joined;
            }
            EXPECT_GE(joined, 10);  // most random pairs lie in the main region
        }
}
