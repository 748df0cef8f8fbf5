// The far edges of the configuration-space image: a position, a straight move or a roadmap
// vertex that reaches x = width or y = height has left the image, however free the image is up
// to there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

using testing_images::draw;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// Just below a limit: the largest double under it.
t_real below(t_real limit) { return std::nextafter(limit, t_real(0)); }

// A free image of 6 x 4 pixels, one radian per pixel, so that angles and pixel positions agree.
constexpr t_real W = 6, H = 4;

PathsBuilder free_builder() {
    PathsBuilder b;
    b.SetConfigSpace(draw({"......", "......", "......", "......"}), 0, H, 0, W);
    b.SetUseMotorSpeeds(false);
    return b;
}

struct EdgeCase {
    const char* name;
    t_vec2 pix;
    bool outside;
};

// Each far edge with the last pixel, the last position before the edge and the edge itself.
const std::vector<EdgeCase> edge_cases{
    {"x = width - 1", v2(W - 1, 1.5), false},
    {"x just below width", v2(below(W), 1.5), false},
    {"x = width", v2(W, 1.5), true},
    {"y = height - 1", v2(2.5, H - 1), false},
    {"y just below height", v2(2.5, below(H)), false},
    {"y = height", v2(2.5, H), true},
    {"corner just inside", v2(below(W), below(H)), false},
    {"corner", v2(W, H), true},
    {"x = width, y just inside", v2(W, below(H)), true},
    {"y = height, x just inside", v2(below(W), H), true},
};

}  // namespace

TEST(ImageEdges, PositionsAtTheFarEdges) {
    const PathsBuilder b = free_builder();
    for (const EdgeCase& c : edge_cases) {
        // the angle maps onto the pixel position without rounding across the edge
        const t_vec2 angles = c.pix;
        const t_vec2 back = b.AngleToPixel(angles, false, false);
        ASSERT_EQ(back[0] >= W || back[1] >= H, c.outside) << c.name;
        EXPECT_EQ(b.DoesPositionCollide(angles, false), c.outside) << c.name;
    }
}

TEST(ImageEdges, MovesEndingAtTheFarEdges) {
    const PathsBuilder b = free_builder();
    const t_vec2 inside = v2(1.5, 1.5);
    for (const EdgeCase& c : edge_cases) {
        EXPECT_EQ(b.DoesDirectPathCollidePixel(inside, c.pix, false), c.outside) << c.name;
        EXPECT_EQ(b.DoesDirectPathCollidePixel(c.pix, inside, false), c.outside) << c.name << ", reversed";
        // a move that stands still there
        EXPECT_EQ(b.DoesDirectPathCollidePixel(c.pix, c.pix, false), c.outside) << c.name << ", standing";
        // the angle form of the same move
        EXPECT_EQ(b.DoesDirectPathCollide(inside, c.pix, false, false), c.outside) << c.name << ", in angles";
    }
}

TEST(ImageEdges, MovesAlongTheFarEdges) {
    const PathsBuilder b = free_builder();
    const std::vector<std::tuple<const char*, t_vec2, t_vec2, bool>> moves{
        {"down the last column", v2(W - 1, 0), v2(W - 1, H - 1), false},
        {"down just inside the right edge", v2(below(W), 0), v2(below(W), below(H)), false},
        {"down the right edge", v2(W, 0), v2(W, H - 1), true},
        {"along the last row", v2(0, H - 1), v2(W - 1, H - 1), false},
        {"along just inside the lower edge", v2(0, below(H)), v2(below(W), below(H)), false},
        {"along the lower edge", v2(0, H), v2(W - 1, H), true},
    };
    for (const auto& [name, from, to, outside] : moves) {
        EXPECT_EQ(b.DoesDirectPathCollidePixel(from, to, false), outside) << name;
        EXPECT_EQ(b.DoesDirectPathCollidePixel(to, from, false), outside) << name << ", reversed";
    }
}

// An obstacle two pixels thick on the right or the lower edge: the roadmap's diagram has
// vertices on its middle line beyond the last pixel (with CGAL exactly at x = width or
// y = height), which read as free pixels if taken for inside the image. With the wall-distance
// filter off, only the image test keeps them out.
TEST(ImageEdges, RoadmapVerticesStayInsideTheImage) {
    const std::vector<std::pair<const char*, std::vector<std::string>>> images{
        {"on the right edge",
         {"..........", "..........", "........##", "........##", "........##", "........##", "..........",
          "..........", ".........."}},
        {"on the lower edge",
         {"..........", "..........", "..........", "..........", "..........", "..........", "..........",
          "...####...", "...####..."}},
    };
    for (const auto& [name, rows] : images)
        for (const VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
            const std::string what = std::string(name) + (backend == VoronoiBackend::CGAL ? ", CGAL" : ", Boost");
            const auto img = draw(rows);
            const auto w = t_real(img.GetWidth()), h = t_real(img.GetHeight());
            PathsBuilder b;
            b.SetConfigSpace(img, 0, h, 0, w);
            b.SetUseMotorSpeeds(false);
            b.SetRemoveBisectorsBelowMinWallDist(false);
            ASSERT_TRUE(b.CalculateWallsIndexTree());
            ASSERT_TRUE(b.CalculateWallContours(true, false));
            ASSERT_TRUE(b.CalculateLineSegments(false));
            ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
            const auto& voro = b.GetVoronoiResults();
            std::size_t used = 0;
            for (std::size_t i = 0; i < voro.graph.GetNumVertices(); ++i) {
                if (voro.graph.GetNeighbours(i).empty())
                    continue;
                ++used;
                const t_vec2& v = voro.vertices[i];
                EXPECT_TRUE(v[0] >= 0 && v[0] < w && v[1] >= 0 && v[1] < h)
                    << what << ": vertex " << i << " at (" << v[0] << ", " << v[1] << ")";
                EXPECT_FALSE(b.DoesPositionCollide(v, false))
                    << what << ": vertex " << i << " at (" << v[0] << ", " << v[1] << ")";
            }
            // the free space keeps its roadmap
            EXPECT_GT(used, 0u) << what;
        }
}
