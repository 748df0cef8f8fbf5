// Contours, line segments and regions of the builder, its wall index, and the queries on the
// mesh, on drawn configuration-space images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geo/contours.h"
#include "geo/pixel_walk.h"
#include "paths/paths_builder.h"
#include "paths/tolerances.h"
#include "tests/geo/trace_reference.h"
#include "tests/support/drawn_image.h"

namespace {

constexpr t_real pi = std::numbers::pi;
using t_image = PathsBuilder::t_image;

using testing_images::draw;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

// A builder on a drawn image whose pixels are one degree wide: pixel (x, y) is at
// (x, y) degrees.
PathsBuilder builder_on(const std::vector<std::string>& rows) {
    PathsBuilder b;
    const t_image img = draw(rows);
    const t_real w = t_real(img.GetWidth()), h = t_real(img.GetHeight());
    b.SetConfigSpace(img, 0, h * pi / 180, 0, w * pi / 180);
    b.SetUseMotorSpeeds(false);
    return b;
}

// Distances from the position to every obstacle pixel nearest to its truncated pixel (the
// index may return any of them), by brute force over all pixels; empty without obstacles.
std::vector<t_real> brute_nearest(const t_image& img, const t_vec2& pix) {
    const t_real qx = std::trunc(pix[0]), qy = std::trunc(pix[1]);
    t_real best_d2 = std::numeric_limits<t_real>::max();
    std::vector<t_real> dists;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x) {
            if (!img.GetPixel(x, y))
                continue;
            const t_real d2 = (t_real(x) - qx) * (t_real(x) - qx) + (t_real(y) - qy) * (t_real(y) - qy);
            if (d2 < best_d2) {
                best_d2 = d2;
                dists.clear();
            }
            if (d2 == best_d2)
                dists.push_back(std::hypot(t_real(x) - pix[0], t_real(y) - pix[1]));
        }
    return dists;
}

// The traced contours as first taken: the framed image built a pixel at a time, every pixel
// scanned for the next start.
std::vector<std::vector<PathsBuilder::t_contourvec>> first_traced_contours(const t_image& img) {
    constexpr std::size_t frame = tolerances::contour_frame;
    const std::size_t w = img.GetWidth(), h = img.GetHeight();
    t_image framed(w + 2 * frame, h + 2 * frame);
    for (std::size_t y = 0; y < h + 2 * frame; ++y)
        for (std::size_t x = 0; x < w + 2 * frame; ++x) {
            const bool in_frame = x < frame || y < frame || x >= w + frame || y >= h + frame;
            framed.SetPixel(x, y, in_frame ? 255 : img.GetPixel(x - frame, y - frame));
        }
    auto contours = reference::trace_boundary_by_scan<PathsBuilder::t_contourvec>(framed);
    for (auto& contour : contours)
        for (auto& vertex : contour) {
            vertex[0] -= t_int(frame);
            vertex[1] -= t_int(frame);
        }
    return contours;
}

std::string str(const std::vector<PathsBuilder::t_contourvec>& contour) {
    std::ostringstream s;
    for (const auto& v : contour)
        s << "(" << v[0] << "," << v[1] << ")";
    return s.str();
}

}  // namespace

// The full (traced) contours are those of the first way of tracing them, on the examples'
// configuration spaces and on drawn images whose obstacles touch the edges, of one pixel's
// width or height and of none.
TEST(WallContours, TracedAsTheFirstWayOfTracing) {
    std::vector<std::pair<std::string, PathsBuilder>> cases;
    for (const char* name : {"instrument.xml", "crowded_hall.xml"}) {
        InstrumentSpace space;
        TasCalculator calc;
        PathsBuilder b;
        ASSERT_TRUE(InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/examples/" + name, space).first);
        b.SetInstrumentSpace(&space);
        b.SetTasCalculator(&calc);
        ASSERT_TRUE(b.CalculateConfigSpace(0.25 * pi / 180, 0.25 * pi / 180));
        b.SetInstrumentSpace(nullptr);
        b.SetTasCalculator(nullptr);
        cases.emplace_back(name, b);
    }
    cases.emplace_back("edges", builder_on({"##....#..#", "#........#", "..........", "#.#######."}));
    cases.emplace_back("one column", builder_on({"#", ".", "#", "#"}));
    cases.emplace_back("one row", builder_on({"#..##.#"}));
    cases.emplace_back("free", builder_on({"....", "...."}));
    for (auto& [name, b] : cases) {
        ASSERT_TRUE(b.CalculateWallContours());
        const auto expected = first_traced_contours(b.GetImage());
        const auto& got = b.GetWallContours(true);
        ASSERT_EQ(got.size(), expected.size()) << name;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(str(got[i]), str(expected[i])) << name << ", contour " << i;
    }
}

// The contours are traced inside a frame of obstacle pixels: the first is the frame's outer
// boundary, the second the boundary of the free space (the frame's inner side, with the
// obstacles that touch the edge), then one per obstacle.
TEST(LineSegments, RegionsPointsAndInvertedFlags) {
    PathsBuilder b = builder_on({
        "##........",
        "##..###...",
        "....#.#...",
        "....###...",
        "..........",
        "......#...",
    });
    ASSERT_TRUE(b.CalculateWallContours(false, false));
    const auto& contours = b.GetWallContours();
    ASSERT_EQ(contours.size(), 3u);

    ASSERT_TRUE(b.CalculateLineSegments());
    std::size_t vertices = 0;
    for (const auto& c : contours)
        vertices += c.size();
    const auto& lines = b.GetLineSegments();
    EXPECT_EQ(lines.size(), vertices);
    // each contour closes: its last segment ends at its first vertex
    EXPECT_EQ(lines[contours[0].size() - 1].second[0], t_real(contours[0][0][0]));

    ASSERT_EQ(b.GetNumberOfLineSegmentRegions(), 2u);
    const auto& regions = b.GetLineSegmentRegions();
    EXPECT_EQ(regions[0].first, contours[0].size());
    EXPECT_EQ(regions[1].second, lines.size());
    ASSERT_EQ(b.GetPointsOutsideRegions().size(), 2u);
    EXPECT_EQ(b.GetPointsOutsideRegions()[0][0], -50.);
    EXPECT_EQ(b.GetPointsOutsideRegions()[0][1], -40.);
    ASSERT_EQ(b.GetInvertedRegions().size(), 2u);
    EXPECT_TRUE(b.IsRegionInverted(0));  // it encloses the free space
    EXPECT_FALSE(b.IsRegionInverted(1));
    EXPECT_FALSE(b.IsRegionInverted(2));  // one past the flags
    EXPECT_FALSE(b.IsRegionInverted(std::numeric_limits<std::size_t>::max()));

    // the region in angles: one degree per pixel
    const auto arr = b.GetLineSegmentRegionAsArray(0);
    ASSERT_EQ(arr.size(), contours[1].size());
    EXPECT_NEAR(arr[0][0], lines[regions[0].first].first[0], 1e-12);
    EXPECT_NEAR(arr[0][3], lines[regions[0].first].second[1], 1e-12);
    EXPECT_TRUE(b.GetLineSegmentRegionAsArray(2).empty());

    ASSERT_TRUE(b.CalculateLineSegments(true));
    EXPECT_EQ(b.GetLineSegments().size(), vertices);
    EXPECT_EQ(b.GetNumberOfLineSegmentRegions(), 2u);
    EXPECT_TRUE(b.GetPointsOutsideRegions().empty());
    EXPECT_TRUE(b.GetInvertedRegions().empty());
    EXPECT_FALSE(b.IsRegionInverted(0));
}

TEST(LineSegments, FreeSpaceInsideAnObstacleIsAnInvertedRegion) {
    // forbidden angles all around a free pocket: the first contour is the image border, the
    // second the pocket's rim, whose corner (0, 0) lies in the obstacle
    PathsBuilder b = builder_on({
        "xxxxxxxx",
        "xxxxxxxx",
        "xx....xx",
        "xx....xx",
        "xxxxxxxx",
    });
    ASSERT_TRUE(b.CalculateWallContours(false, false));
    ASSERT_EQ(b.GetWallContours().size(), 2u);
    ASSERT_TRUE(b.CalculateLineSegments());
    ASSERT_EQ(b.GetNumberOfLineSegmentRegions(), 1u);
    EXPECT_TRUE(b.IsRegionInverted(0));
    EXPECT_FALSE(b.IsRegionInverted(1));
}

TEST(WallContours, ConvexSplitReplacesTheContoursAndKeepsTheFullOnes) {
    PathsBuilder b = builder_on({
        "..........",
        ".#####....",
        ".#####....",
        ".##.......",
        ".##.......",
        "..........",
    });
    ASSERT_TRUE(b.CalculateWallContours(true, false));
    // the frame's two boundaries and the L
    ASSERT_EQ(b.GetWallContours().size(), 3u);
    ASSERT_TRUE(b.CalculateWallContours(true, true));
    EXPECT_GE(b.GetWallContours().size(), 4u);
    for (const auto& piece : b.GetWallContours())
        EXPECT_TRUE(geo::convex_split(piece, b.GetEpsilon()).empty());
    // the full contours are the traced ones, the last the 13 boundary pixels of the L
    ASSERT_EQ(b.GetWallContours(true).size(), 3u);
    EXPECT_EQ(b.GetWallContours(true).back().size(), 13u);

    b.Clear();
    EXPECT_TRUE(b.GetWallContours().empty());
    EXPECT_TRUE(b.GetWallContours(true).empty());
    EXPECT_TRUE(b.GetLineSegments().empty());
    EXPECT_EQ(b.GetImage().GetWidth(), 10u);  // the image stays
}

// The index answers what a search over every obstacle pixel answers, up to ties, also for
// obstacles in the last column and for positions on or off the image.
TEST(WallsIndex, NearestWallAgreesWithBruteForce) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t w = 5 + rng() % 40, h = 5 + rng() % 30;
        std::vector<std::string> rows(h, std::string(w, '.'));
        const std::size_t blobs = 1 + rng() % 4;
        for (std::size_t i = 0; i < blobs; ++i) {
            const std::size_t x0 = rng() % w, y0 = rng() % h, bw = 1 + rng() % 6, bh = 1 + rng() % 6;
            for (std::size_t y = y0; y < std::min(h, y0 + bh); ++y)
                for (std::size_t x = x0; x < std::min(w, x0 + bw); ++x)
                    rows[y][x] = rng() % 5 ? '#' : 'x';
        }
        if (trial == 0) {  // an obstacle only in the last column
            rows.assign(h, std::string(w, '.'));
            rows[h / 2][w - 1] = '#';
        }

        PathsBuilder b = builder_on(rows);
        ASSERT_TRUE(b.CalculateWallsIndexTree());
        std::uniform_real_distribution<t_real> px(-3., t_real(w) + 3.), py(-3., t_real(h) + 3.);
        for (int q = 0; q < 200; ++q) {
            const t_vec2 pix = v2(px(rng), py(rng));
            const auto expected = brute_nearest(b.GetImage(), pix);
            const t_real got = b.GetDistToNearestWall(pix) * 180 / pi;  // degrees = pixels here
            ASSERT_FALSE(expected.empty());
            bool matches = false;
            for (t_real dist : expected)
                matches = matches || std::abs(dist - got) < 1e-9;
            EXPECT_TRUE(matches) << "trial " << trial << " at " << pix[0] << ", " << pix[1] << ": " << got;
        }
    }
}

TEST(WallsIndex, ExactDistancesOnAFixedImage) {
    PathsBuilder b = builder_on({
        ".........#",
        "..........",
        "..........",
        "###.......",
    });
    // no index yet: every wall is infinitely far
    EXPECT_EQ(b.GetDistToNearestWall(v2(5, 1)), std::numeric_limits<t_real>::max());
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    const std::vector<std::tuple<t_vec2, t_real>> cases{
        {v2(9, 2), 2.},  // the last-column pixel (9, 0)
        {v2(8, 0), 1.},
        {v2(2, 1), 2.},                        // (2, 3) below
        {v2(5, 3), 3.},                        // (2, 3) to the left
        {v2(1.5, 3.5), std::hypot(0.5, 0.5)},  // on (1, 3): measured from the position itself
    };
    for (const auto& [pix, dist] : cases)
        EXPECT_NEAR(b.GetDistToNearestWall(pix) * 180 / pi, dist, 1e-9) << pix[0] << ", " << pix[1];

    const auto dists = b.GetDistancesToNearestWall({v2(9, 2), v2(8, 0)}, true);
    ASSERT_EQ(dists.size(), 2u);
    EXPECT_NEAR(dists[0] * 180 / pi, 2., 1e-9);
    EXPECT_TRUE(b.GetDistancesToNearestWall({}).empty());
}

TEST(Queries, PathLengthWithAndWithoutMotorSpeeds) {
    InstrumentSpace space;
    space.GetInstrument().GetMonochromator().SetAxisAngleOutSpeed(2.);
    space.GetInstrument().GetAnalyser().SetAxisAngleOutSpeed(4.);
    space.GetInstrument().GetSample().SetAxisAngleOutSpeed(1.);
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    EXPECT_DOUBLE_EQ(b.GetPathLength(v2(0.2, 0.2)), std::hypot(0.1, 0.2));  // a / 2, a4 / 1

    TasCalculator ki_fixed;
    ki_fixed.SetKi(2.);
    b.SetTasCalculator(&ki_fixed);  // the analyser is the moving crystal
    EXPECT_DOUBLE_EQ(b.GetPathLength(v2(0.2, 0.2)), std::hypot(0.05, 0.2));

    b.SetUseMotorSpeeds(false);
    EXPECT_DOUBLE_EQ(b.GetPathLength(v2(0.3, 0.4)), 0.5);
}

TEST(Queries, PositionAndDirectPath) {
    PathsBuilder b = builder_on({
        "..........",
        ".....#....",
        ".....#....",
        ".....#....",
        "..........",
        "x.........",
    });
    const auto d = [](t_real x, t_real y) { return v2(x, y); };  // degrees = pixels

    const std::vector<std::tuple<const char*, t_vec2, bool>> positions{
        {"free", d(1.5, 1.5), false},
        {"colliding", d(5.5, 2.5), true},
        {"forbidden", d(0.5, 5.5), true},
        {"left of the image", d(-0.5, 1), false},  // truncates to column 0
        {"one column left", d(-1.0, 1), true},
        {"last column", d(9.99, 1), false},
        {"one past the last column", d(10.0, 1), true},
        {"below the image", d(1, 6.0), true},
    };
    for (const auto& [name, angles, collides] : positions)
        EXPECT_EQ(b.DoesPositionCollide(angles, true), collides) << name;

    const std::vector<std::tuple<const char*, t_vec2, t_vec2, bool>> moves{
        {"beside the wall", d(1, 1), d(1, 4), false},
        {"through the wall", d(1, 2), d(9, 2), true},
        {"starts on it", d(5.5, 1.5), d(1, 1), true},
        {"from (-0.5, 3): column 0 is inside", d(-0.5, 3), d(2, 3), false},
        {"ends on the wall", d(1, 2), d(5.2, 2), true},
        {"leaves the image", d(8, 0.5), d(12, 0.5), true},
    };
    for (const auto& [name, a, c, collides] : moves) {
        EXPECT_EQ(b.DoesDirectPathCollide(a, c, true, false), collides) << name;
        EXPECT_EQ(b.DoesDirectPathCollide(c, a, true, false), collides) << name << ", reversed";
    }
}

TEST(Queries, TheEndPointIsAlwaysTested) {
    PathsBuilder b = builder_on({"......#"});
    // steps of 0.3 reach t = 0.9 and then pass over the end at pixel 6
    b.SetAngularEpsilon(0.3);
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(0.5, 0.5), v2(6.5, 0.5)));
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(0.5, 0.5), v2(5.5, 0.5)));
}

TEST(Queries, LongMovesCannotStepOverAThinWall) {
    // 3000 columns: with a thousandth of the move per step, samples would be 3 pixels apart
    std::vector<std::string> rows(3, std::string(3000, '.'));
    rows[1][1501] = '#';
    PathsBuilder b = builder_on(rows);
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(0.5, 1.5), v2(2999.5, 1.5)));
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(0.5, 0.5), v2(2999.5, 0.5)));
}

TEST(Queries, AMoveClippingAPixelCornerCollides) {
    // the line y = 2 - (x - 150.9) / 100 runs through pixel (150, 1) only for x in (150.9, 151)
    std::vector<std::string> rows(5, std::string(301, '.'));
    rows[1][150] = '#';
    PathsBuilder b = builder_on(rows);
    const auto y_at = [](t_real x) { return 2 - (x - 150.9) / 100; };
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(0.5, y_at(0.5)), v2(300.5, y_at(300.5))));
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(300.5, y_at(300.5)), v2(0.5, y_at(0.5))));
    // one row higher it passes
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(0.5, y_at(0.5) + 1), v2(300.5, y_at(300.5) + 1)));
    // diagonally through the corner (151, 1), from pixel (150, 0) to (151, 1): the pixels
    // beside the corner, (150, 1) among them, count as touched
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(150.5, 0.5), v2(151.5, 1.5)));
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(152.5, 0.5), v2(153.5, 1.5)));
}

TEST(Queries, WallDistanceAlongAMove) {
    PathsBuilder b = builder_on({
        "..........",
        "..........",
        "..........",
        "..........",
        "##########",
    });
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    b.SetMinDistToWalls(2.5 * pi / 180);                                           // 2.5 pixels
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(0.5, 1.5), v2(9.5, 1.5), true));  // 3 pixels off
    EXPECT_TRUE(b.DoesDirectPathCollidePixel(v2(0.5, 1.5), v2(9.5, 2.5), true));   // ends 2 pixels off
    EXPECT_FALSE(b.DoesDirectPathCollidePixel(v2(0.5, 1.5), v2(9.5, 2.5), false));
}

namespace {

// The straight-move test with the wall distance skips the index where an earlier query already
// bounds a pixel's distance from below. Its oracle asks the distance at every pixel the move
// passes through, as GetDistToNearestWall gives it: the verdicts must agree on every move,
// with cells that are not square, with motor speeds that stretch one axis, and with minimum
// distances that equal a pixel's distance exactly or lie one step of the double above it.
TEST(Queries, WallDistanceCheckAsAQueryAtEveryPixel) {
    std::mt19937 rng(77);
    const std::size_t w = 90, h = 70;
    struct Setup {
        std::string name;
        t_real deg_x, deg_y;  // per pixel
        bool speeds;
    };
    const std::vector<Setup> setups{
        {"square pixels", 1, 1, false},
        {"wide pixels", 2.5, 1, false},
        {"motor speeds", 1, 1, true},
    };
    for (const Setup& setup : setups) {
        InstrumentSpace space;
        space.GetInstrument().GetSample().SetAxisAngleOutSpeed(0.5);
        space.GetInstrument().GetMonochromator().SetAxisAngleOutSpeed(3);
        for (int round = 0; round < 4; ++round) {
            // a frame and random blocks
            t_image img(w, h);
            std::uniform_int_distribution<std::size_t> ux(0, w - 1), uy(0, h - 1), size(1, 12);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    img.SetPixel(x, y, (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ? 255 : 0);
            for (int k = 0; k < 10; ++k) {
                const std::size_t x0 = ux(rng), y0 = uy(rng), sx = size(rng), sy = size(rng);
                for (std::size_t y = y0; y < std::min(h, y0 + sy); ++y)
                    for (std::size_t x = x0; x < std::min(w, x0 + sx); ++x)
                        img.SetPixel(x, y, 255);
            }
            PathsBuilder b;
            b.SetInstrumentSpace(&space);
            b.SetConfigSpace(img, 0, t_real(h) * setup.deg_y * pi / 180, 0, t_real(w) * setup.deg_x * pi / 180);
            b.SetUseMotorSpeeds(setup.speeds);
            ASSERT_TRUE(b.CalculateWallsIndexTree());

            auto oracle = [&](const t_vec2& p, const t_vec2& q) {
                if (b.DoesDirectPathCollidePixel(p, q, false))
                    return true;
                return geo::walk_pixels(p[0], p[1], q[0], q[1], [&](t_int ix, t_int iy) {
                    return b.GetDistToNearestWall(v2(std::max(ix, 0), std::max(iy, 0))) < b.GetMinDistToWalls();
                });
            };
            std::uniform_real_distribution<t_real> px(0, t_real(w)), py(0, t_real(h)), dist_deg(0.3, 12);
            for (int k = 0; k < 300; ++k) {
                const t_vec2 p = v2(px(rng), py(rng)), q = v2(px(rng), py(rng));
                // a random minimum distance, and the distance of a pixel on the move itself
                const t_vec2 mid = v2((p[0] + q[0]) / 2, (p[1] + q[1]) / 2);
                const t_real on_move = b.GetDistToNearestWall(v2(std::trunc(mid[0]), std::trunc(mid[1])));
                for (t_real m : {dist_deg(rng) * pi / 180, on_move, std::nextafter(on_move, 1e300)}) {
                    b.SetMinDistToWalls(m);
                    EXPECT_EQ(b.DoesDirectPathCollidePixel(p, q, true), oracle(p, q))
                        << setup.name << ", round " << round << ", from (" << p[0] << ", " << p[1] << ") to (" << q[0]
                        << ", " << q[1] << "), minimum distance " << m;
                }
            }
        }
    }
}

}  // namespace
