// The builder's Voronoi step on a drawn configuration space: both backends, the image region
// test, the wall-distance filter, progress, failure and the results' life in the builder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <numbers>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "paths/paths_builder.h"

namespace {

constexpr t_real pi = std::numbers::pi;
constexpr std::size_t W = 60, H = 40;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// A walled hall of one-degree pixels with a block, an L-shaped obstacle and a ring around a
// free pocket, or a plain block in its place.
PathsBuilder::t_image hall(bool ring = true) {
    PathsBuilder::t_image img(W, H);
    auto fill = [&img](std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1, std::uint8_t value) {
        for (std::size_t y = y0; y < y1; ++y)
            for (std::size_t x = x0; x < x1; ++x)
                img.SetPixel(x, y, value);
    };
    fill(0, 0, W, H, 255);
    fill(1, 1, W - 1, H - 1, 0);
    fill(10, 8, 18, 16, 255);
    fill(28, 6, 32, 24, 240);
    fill(28, 20, 40, 24, 240);
    fill(40, 22, 54, 36, 255);
    if (ring)
        fill(44, 26, 50, 32, 0);
    return img;
}

struct Emission {
    CalculationState state;
    t_real progress;
    std::string message;
};

struct Workflow {
    PathsBuilder b;
    std::vector<Emission> emissions;

    explicit Workflow(bool ring = true) {
        b.SetConfigSpace(hall(ring), 0, t_real(H) * pi / 180, 0, t_real(W) * pi / 180);
        b.SetUseMotorSpeeds(false);
        b.SetMinDistToWalls(2.5 * pi / 180);  // two and a half pixels
        b.CalculateWallsIndexTree();
        b.CalculateWallContours(true, false);
        b.CalculateLineSegments(false);
        b.AddProgressSlot([this](CalculationState state, t_real progress, const std::string& message) {
            emissions.push_back({state, progress, message});
            return true;
        });
    }
};

std::size_t num_components(const PathsBuilder::t_voronoi_results& r) {
    const std::size_t n = r.graph.GetNumVertices();
    std::vector<std::size_t> comp(n, n);
    std::size_t num = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (comp[s] != n)
            continue;
        std::vector<std::size_t> stack{s};
        comp[s] = num;
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            for (std::size_t w : r.graph.GetNeighbours(v))
                if (comp[w] == n) {
                    comp[w] = num;
                    stack.push_back(w);
                }
        }
        ++num;
    }
    return num;
}

TEST(CalculateVoronoi, FiltersOnTheDrawnHall) {
    struct Case {
        std::string name;
        VoronoiBackend backend;
        bool group_filter, image_test, wall_filter;
    };
    const std::vector<Case> cases{
        {"boost, all filters", VoronoiBackend::BOOST, true, true, true},
        {"boost, no group filter", VoronoiBackend::BOOST, false, true, true},
        {"boost, polygon region test", VoronoiBackend::BOOST, true, false, true},
        {"boost, no wall filter", VoronoiBackend::BOOST, true, true, false},
        {"cgal, all filters", VoronoiBackend::CGAL, true, true, true},
        {"cgal, polygon region test", VoronoiBackend::CGAL, true, false, true},
        {"cgal, no wall filter", VoronoiBackend::CGAL, true, true, false},
    };
    for (const Case& c : cases) {
        // The polygon test keeps only what lies inside the enclosing (inverted) regions once
        // there is one, and the ring's pocket would count as one; so it runs on the hall
        // without the pocket.
        Workflow wf(c.image_test);
        wf.b.SetRemoveBisectorsBelowMinWallDist(c.wall_filter);
        ASSERT_TRUE(wf.b.CalculateVoronoi(c.group_filter, c.backend, c.image_test)) << c.name;
        const auto& r = wf.b.GetVoronoiResults();
        ASSERT_GT(r.vertices.size(), 20u) << c.name;
        ASSERT_EQ(r.graph.GetNumVertices(), r.vertices.size()) << c.name;
        EXPECT_EQ(r.index_tree.size(), r.vertices.size()) << c.name;

        ASSERT_EQ(wf.emissions.size(), 2u) << c.name;
        EXPECT_EQ(wf.emissions[0].state, CalculationState::STEP_STARTED) << c.name;
        EXPECT_EQ(wf.emissions[0].progress, 0.) << c.name;
        EXPECT_EQ(wf.emissions[1].state, CalculationState::STEP_SUCCEEDED) << c.name;
        EXPECT_EQ(wf.emissions[1].progress, 1.) << c.name;
        for (const Emission& e : wf.emissions)
            EXPECT_EQ(e.message, "Calculating Voronoi diagram...") << c.name;

        const auto& img = wf.b.GetImage();
        std::size_t near_walls = 0;
        for (std::size_t v = 0; v < r.vertices.size(); ++v) {
            const t_vec2& p = r.vertices[v];
            // inside the image either way: the hall's walls enclose everything kept
            ASSERT_TRUE(p[0] >= 0 && p[1] >= 0 && p[0] < t_real(W) && p[1] < t_real(H))
                << c.name << ": " << p[0] << ", " << p[1];
            if (c.image_test) {
                EXPECT_EQ(img.GetPixel(std::size_t(p[0]), std::size_t(p[1])), 0)
                    << c.name << ": " << p[0] << ", " << p[1];
            }
            const bool far = wf.b.GetDistToNearestWall(p) >= wf.b.GetMinDistToWalls();
            near_walls += !far;
            if (!c.wall_filter)
                continue;
            for (std::size_t w : r.graph.GetNeighbours(v))
                EXPECT_TRUE(far || wf.b.GetDistToNearestWall(r.vertices[w]) >= wf.b.GetMinDistToWalls())
                    << c.name << ": " << p[0] << ", " << p[1];
        }
        // without the filter bisectors reach right up to the walls
        if (!c.wall_filter) {
            EXPECT_GT(near_walls, 0u) << c.name;
        }
    }
}

TEST(CalculateVoronoi, ObstaclesJoinedToTheWallsAreKeptOut) {
    // one obstacle without holes: bands along the top and the left edge with a pier and a
    // shelf on them, joined to the frame the contours are traced in, so that the only region is
    // the free space's boundary; the image test must still keep the roadmap on free pixels and
    // inside the image
    PathsBuilder b;
    PathsBuilder::t_image img(W, H);
    for (std::size_t y = 0; y < H; ++y)
        for (std::size_t x = 0; x < W; ++x) {
            const bool wall = x < 3 || y < 3;
            const bool pier = x >= 20 && x < 26 && y < 25;
            const bool shelf = y >= 30 && y < 34 && x < 40;
            img.SetPixel(x, y, wall || pier || shelf ? 255 : 0);
        }
    b.SetConfigSpace(img, 0, t_real(H) * pi / 180, 0, t_real(W) * pi / 180);
    b.SetUseMotorSpeeds(false);
    b.SetMinDistToWalls(1.5 * pi / 180);
    b.CalculateWallsIndexTree();
    b.CalculateWallContours(true, false);
    b.CalculateLineSegments(false);
    ASSERT_EQ(b.GetNumberOfLineSegmentRegions(), 1u);
    ASSERT_TRUE(b.IsRegionInverted(0));
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
        const auto& r = b.GetVoronoiResults();
        ASSERT_GT(r.vertices.size(), 5u);
        for (std::size_t v = 0; v < r.vertices.size(); ++v) {
            const t_vec2& p = r.vertices[v];
            ASSERT_TRUE(p[0] >= 0 && p[1] >= 0 && p[0] < t_real(W) && p[1] < t_real(H)) << p[0] << ", " << p[1];
            EXPECT_EQ(img.GetPixel(std::size_t(p[0]), std::size_t(p[1])), 0) << p[0] << ", " << p[1];
            EXPECT_FALSE(r.graph.GetNeighbours(v).empty());
        }
    }
}

TEST(CalculateVoronoi, BackendsSpanTheSameParts) {
    // the group filter is Boost's own, so it is off for the comparison
    std::vector<std::size_t> parts;
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        Workflow wf;
        ASSERT_TRUE(wf.b.CalculateVoronoi(false, backend, true));
        const auto& r = wf.b.GetVoronoiResults();
        parts.push_back(num_components(r));
        // one of the parts lies in the ring's pocket
        std::size_t in_pocket = 0;
        for (const t_vec2& p : r.vertices)
            in_pocket += p[0] > 44 && p[0] < 50 && p[1] > 26 && p[1] < 32;
        EXPECT_GT(in_pocket, 0u);
    }
    EXPECT_EQ(parts[0], parts[1]);
    EXPECT_GE(parts[0], 2u);
}

TEST(CalculateVoronoi, UnknownBackendKeepsThePreviousResult) {
    Workflow wf;
    ASSERT_TRUE(wf.b.CalculateVoronoi());
    const std::size_t before = wf.b.GetVoronoiResults().vertices.size();
    wf.emissions.clear();
    for (int backend : {2, -1}) {
        EXPECT_FALSE(wf.b.CalculateVoronoi(true, static_cast<VoronoiBackend>(backend), true)) << backend;
        EXPECT_EQ(wf.b.GetVoronoiResults().vertices.size(), before) << backend;
    }
    ASSERT_EQ(wf.emissions.size(), 4u);
    EXPECT_EQ(wf.emissions[0].state, CalculationState::STEP_STARTED);
    EXPECT_EQ(wf.emissions[1].state, CalculationState::FAILED);
    EXPECT_EQ(wf.emissions[1].progress, 1.);
    EXPECT_EQ(wf.emissions[1].message, "Calculating Voronoi diagram...");
}

TEST(CalculateVoronoi, NoSegmentsGiveAnEmptyResult) {
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        PathsBuilder b;
        ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
        const auto& r = b.GetVoronoiResults();
        EXPECT_TRUE(r.vertices.empty() && r.linear_edges.empty() && r.parabolic_edges.empty());
        EXPECT_EQ(r.graph.GetNumVertices(), 0u);
        EXPECT_TRUE(r.index_tree.empty());
    }
}

TEST(CalculateVoronoi, ClearAndCopy) {
    Workflow wf;
    ASSERT_TRUE(wf.b.CalculateVoronoi());
    const std::size_t vertices = wf.b.GetVoronoiResults().vertices.size();
    const std::size_t linear = wf.b.GetVoronoiResults().linear_edges.size();
    const std::size_t curved = wf.b.GetVoronoiResults().parabolic_edges.size();
    ASSERT_GT(linear, 0u);

    PathsBuilder copy(wf.b);
    wf.b.Clear();
    const auto& r = wf.b.GetVoronoiResults();
    EXPECT_TRUE(r.vertices.empty());
    EXPECT_TRUE(r.linear_edge_map.empty());
    EXPECT_TRUE(r.parabolic_edge_map.empty());
    EXPECT_EQ(r.graph.GetNumVertices(), 0u);
    EXPECT_TRUE(r.index_tree.empty());
    // the bisector lists and the image stay
    EXPECT_EQ(r.linear_edges.size(), linear);
    EXPECT_EQ(r.parabolic_edges.size(), curved);
    EXPECT_EQ(wf.b.GetImage().GetWidth(), W);

    // the copy keeps its own result, index included
    const auto& c = copy.GetVoronoiResults();
    EXPECT_EQ(c.vertices.size(), vertices);
    EXPECT_EQ(c.graph.GetNumVertices(), vertices);
    const auto nearest = c.GetClosestVoronoiVertices(v2(5, 30), 3, true);
    ASSERT_EQ(nearest.size(), 3u);
    auto d = [&](std::size_t i) { return std::hypot(c.vertices[i][0] - 5, c.vertices[i][1] - 30); };
    EXPECT_LE(d(nearest[0]), d(nearest[1]));
    EXPECT_LE(d(nearest[1]), d(nearest[2]));
    for (std::size_t i = 0; i < c.vertices.size(); ++i)
        EXPECT_GE(d(i), d(nearest[0]));
}

}  // namespace
