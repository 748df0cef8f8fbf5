// The wall-distance field against the field as it was first built: an index bulk-loaded with
// the obstacle pixels that have a free or outside 4-neighbour, tested one by one in row-major
// order. Its nearest pixel decides the distance in an unequal metric, where pixels equally near
// in pixels are not equally near, so the field must give the very same pixel, on one thread and
// on several, and its distance transform the squared distance to that pixel. The wall distances
// of the roadmap vertices, taken with the roadmap, against the field's own answers, and the
// searches that weigh them against searches that ask the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/iterator/function_output_iterator.hpp>

#include "geo/distance_transform.h"
#include "paths/mesh.h"
#include "paths/paths_builder.h"
#include "paths/wall_distance_field.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;
using t_image = WallDistanceField::t_image;
using t_point = WallDistanceField::t_wall_point;

// The index of the first build, point by point from a test of every pixel.
WallDistanceField::t_walls_tree reference_index(const t_image& img) {
    const std::size_t w = img.GetWidth(), h = img.GetHeight();
    auto obstacle = [&img, w, h](std::size_t x, std::size_t y) { return x < w && y < h && img.GetPixel(x, y) != 0; };
    std::vector<t_point> points;
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (obstacle(x, y) && !(x > 0 && y > 0 && obstacle(x - 1, y) && obstacle(x + 1, y) && obstacle(x, y - 1) &&
                                    obstacle(x, y + 1)))
                points.emplace_back(t_int(x), t_int(y));
    return WallDistanceField::t_walls_tree(points.begin(), points.end(),
                                           boost::geometry::index::dynamic_rstar(8, 2, 2, 32));
}

std::optional<t_point> reference_nearest(const WallDistanceField::t_walls_tree& index, t_int x, t_int y) {
    std::optional<t_point> nearest;
    index.query(boost::geometry::index::nearest(t_point(x, y), 1),
                boost::make_function_output_iterator([&nearest](const t_point& p) { nearest = p; }));
    return nearest;
}

// Rectangles, single pixels and one-pixel lines at random (lattice-aligned walls give many
// equally near pixels), touching the edges at times.
t_image random_image(std::size_t w, std::size_t h, std::mt19937& rng) {
    t_image img(w, h);
    const std::size_t shapes = 3 + rng() % 40;
    for (std::size_t i = 0; i < shapes; ++i) {
        const std::size_t x0 = rng() % w, y0 = rng() % h;
        const std::size_t kind = rng() % 3;
        const std::size_t bw = kind == 0 ? 1 : 1 + rng() % (w / 4 + 1), bh = kind == 1 ? 1 : 1 + rng() % (h / 4 + 1);
        const std::uint8_t value = rng() % 4 ? 255 : 240;
        for (std::size_t y = y0; y < std::min(h, y0 + bh); ++y)
            for (std::size_t x = x0; x < std::min(w, x0 + bw); ++x)
                img.SetPixel(x, y, value);
    }
    return img;
}

TEST(WallDistanceField, SameNearestPixelsAndDistancesAsTheFirstBuild) {
    std::mt19937 rng(20261225);
    struct Case {
        std::size_t w, h;
        unsigned threads;
    };
    // small images, and ones large enough that the field splits them into bands of rows
    for (const Case& c : std::vector<Case>{{1, 1, 1},
                                           {1, 7, 4},
                                           {7, 1, 4},
                                           {31, 23, 1},
                                           {64, 40, 4},
                                           {1200, 900, 1},
                                           {1200, 900, 4},
                                           {1100, 1000, 3}})
        for (int round = 0; round < (c.w * c.h > 100000 ? 2 : 6); ++round) {
            const t_image img = random_image(c.w, c.h, rng);
            const WallDistanceField field(img, c.threads);
            const auto reference = reference_index(img);
            ASSERT_TRUE(field.Covers(img));
            ASSERT_EQ(field.GetIndex().size(), reference.size());

            std::uniform_int_distribution<t_int> px(-3, t_int(c.w) + 2), py(-3, t_int(c.h) + 2);
            const std::size_t probes = std::min<std::size_t>(c.w * c.h * 2, 20000);
            for (std::size_t k = 0; k < probes; ++k) {
                const t_int x = px(rng), y = py(rng);
                const auto expected = reference_nearest(reference, x, y);
                const auto got = field.NearestIndexed(x, y);
                ASSERT_EQ(got.has_value(), expected.has_value());
                if (!got)
                    continue;
                ASSERT_EQ(got->first, expected->get<0>()) << c.w << " x " << c.h << " at " << x << ", " << y;
                ASSERT_EQ(got->second, expected->get<1>()) << c.w << " x " << c.h << " at " << x << ", " << y;
                if (x < 0 || y < 0 || x >= t_int(c.w) || y >= t_int(c.h))
                    continue;
                const std::int64_t dx = got->first - x, dy = got->second - y;
                ASSERT_EQ(std::int64_t(field.SquaredPixelDistanceAt(x, y)), dx * dx + dy * dy)
                    << c.w << " x " << c.h << ", " << c.threads << " threads, at " << x << ", " << y;
            }
            if (reference.empty()) {
                EXPECT_EQ(field.SquaredPixelDistanceAt(0, 0), std::numeric_limits<std::uint32_t>::max());
            }
        }
}

// The distance transform as first taken: both sweeps of the whole grid along the columns, then
// the rows, over the obstacle pixels with a free or outside 4-neighbour.
std::vector<std::uint32_t> reference_distances(const t_image& img) {
    const std::size_t w = img.GetWidth(), h = img.GetHeight();
    auto obstacle = [&img, w, h](std::size_t x, std::size_t y) { return x < w && y < h && img.GetPixel(x, y) != 0; };
    return geo::squared_distance_transform(w, h, [&](std::size_t x, std::size_t y) {
        return obstacle(x, y) && !(x > 0 && y > 0 && obstacle(x - 1, y) && obstacle(x + 1, y) && obstacle(x, y - 1) &&
                                   obstacle(x, y + 1));
    });
}

// Every pixel's squared distance is the whole-grid transform's: images without walls, all wall,
// with walls in a few columns only (the others have none to measure from), a single wall pixel
// in the first or the last row, and random ones; sizes one band below the pixels of two bands
// and at them, and more threads than the image has bands.
TEST(WallDistanceField, SameDistancesAsTheWholeGridTransform) {
    std::mt19937 rng(7);
    struct Case {
        const char* what;
        std::size_t w, h;
        unsigned threads;
    };
    auto draw = [&rng](const std::string& what, std::size_t w, std::size_t h) {
        t_image img(w, h);
        if (what == "all wall")
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x)
                    img.SetPixel(x, y, 255);
        else if (what == "few columns")
            for (std::size_t y = 0; y < h; y += 3)
                for (std::size_t x = w / 3; x < w; x += w / 3 + 1)
                    img.SetPixel(x, y, 255);
        else if (what == "first row")
            img.SetPixel(w / 2, 0, 255);
        else if (what == "last row")
            img.SetPixel(w - 1, h - 1, 255);
        else if (what == "random")
            img = random_image(w, h, rng);
        return img;
    };
    for (const Case& c : std::vector<Case>{{"none", 1, 1, 1},
                                           {"none", 37, 20, 4},
                                           {"all wall", 20, 37, 4},
                                           {"few columns", 40, 30, 1},
                                           {"few columns", 600, 900, 4},
                                           {"first row", 1, 9, 1},
                                           {"first row", 33, 17, 2},
                                           {"last row", 9, 1, 1},
                                           {"last row", 600, 900, 3},
                                           {"random", 1, 1, 1},
                                           {"random", 17, 3, 1},
                                           {"random", 512, 1023, 4},
                                           {"random", 512, 1024, 4},
                                           {"random", 1100, 1000, 16}}) {
        const t_image img = draw(c.what, c.w, c.h);
        const std::vector<std::uint32_t> expected = reference_distances(img);
        // taken with the index, and taken later for the index alone (the same index and id)
        const WallDistanceField index_only = WallDistanceField::IndexOnly(img, c.threads);
        EXPECT_FALSE(index_only.Covers(img));
        const WallDistanceField later = index_only.WithDistances(index_only.TakeDistances(c.threads));
        EXPECT_EQ(later.GetId(), index_only.GetId());
        EXPECT_EQ(&later.GetIndex(), &index_only.GetIndex());
        for (const auto& [field, how] :
             {std::pair{WallDistanceField(img, c.threads), "with the index"}, std::pair{later, "taken later"}}) {
            ASSERT_TRUE(field.Covers(img));
            for (std::size_t y = 0; y < c.h; ++y)
                for (std::size_t x = 0; x < c.w; ++x)
                    ASSERT_EQ(field.SquaredPixelDistanceAt(t_int(x), t_int(y)), expected[y * c.w + x])
                        << c.what << ", " << c.w << " x " << c.h << " on " << c.threads << " threads, " << how
                        << ", at " << x << ", " << y;
        }
    }
}

// The bounds spare the index only where they are sure: inside a thick obstacle, whose wall is
// the pixel itself, no bound claims a distance from the walls, however far the obstacle's border.
TEST(WallDistanceField, BoundsInsideAnObstacleClaimNoDistance) {
    t_image img(40, 30);
    for (std::size_t y = 5; y < 25; ++y)
        for (std::size_t x = 5; x < 35; ++x)
            img.SetPixel(x, y, 255);
    const WallDistanceField field(img);
    PixelMetric metric;
    metric.grid.width = img.GetWidth();
    metric.grid.height = img.GetHeight();
    const auto [s_min, s_max] = metric.StepLengths();
    struct Case {
        t_real x, y;
        const char* what;
    };
    for (const Case& c : std::vector<Case>{{20.5, 15.5, "the obstacle's middle"},
                                           {8.5, 15.5, "four pixels inside its border"},
                                           {5.5, 5.5, "its corner pixel"},
                                           {2.5, 15.5, "free, three pixels from it"}}) {
        t_vec2 pix;
        pix[0] = c.x;
        pix[1] = c.y;
        const t_real dist = field.Distance(pix, img, metric);
        EXPECT_LE(field.LowerBound(pix, img, s_min), dist) << c.what;
        for (const t_real d : {s_min, 2 * s_min, 10 * s_min})
            EXPECT_EQ(field.IsAtLeast(pix, d, img, metric, s_min, s_max), dist >= d) << c.what << ", " << d / s_min;
    }
}

// Every field taken of an image is told apart from every other, even of the same image; copies
// keep the id of what they copy.
TEST(WallDistanceField, IdsTellFieldsApart) {
    const t_image img(4, 3);
    const WallDistanceField none, a(img), b(img);
    EXPECT_EQ(none.GetId(), 0u);
    EXPECT_NE(a.GetId(), 0u);
    EXPECT_NE(a.GetId(), b.GetId());
    const WallDistanceField copy(a);
    EXPECT_EQ(copy.GetId(), a.GetId());
}

// The mesh of an example instrument at steps of half a degree, in motor time.
void build_example(PathsBuilder& b, InstrumentSpace& space, TasCalculator& calc, const std::string& name) {
    ASSERT_TRUE(InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/examples/" + name, space).first);
    b.SetInstrumentSpace(&space);
    b.SetTasCalculator(&calc);
    ASSERT_TRUE(b.CalculateConfigSpace(0.5 * deg, 0.5 * deg));
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    ASSERT_TRUE(b.CalculateWallContours());
    ASSERT_TRUE(b.CalculateLineSegments());
    ASSERT_TRUE(b.CalculateVoronoi());
}

// Every vertex's distance as the field gives it, the same to the last bit, also when the metric,
// the image or the field has changed since the roadmap was built.
TEST(VertexWallDistance, AsTheFieldGivesIt) {
    for (const char* name : {"instrument.xml", "crowded_hall.xml"}) {
        InstrumentSpace space;
        TasCalculator calc;
        PathsBuilder b;
        build_example(b, space, calc, name);
        if (HasFatalFailure())
            return;
        auto check = [&b, name](const std::string& state, bool taken) {
            const paths::Mesh mesh = b.GetMesh();
            ASSERT_GT(mesh.voronoi.vertices.size(), 100u) << name;
            // the nearest pixels taken with the roadmap are read only while they belong to the field
            EXPECT_EQ(mesh.clearance.walls_id == mesh.walls.GetId(), taken) << name << ", " << state;
            for (std::size_t v = 0; v < mesh.voronoi.vertices.size(); ++v)
                ASSERT_EQ(paths::vertex_wall_distance(mesh, v),
                          paths::dist_to_nearest_wall(mesh, mesh.voronoi.vertices[v]))
                    << name << ", " << state << ", vertex " << v;
        };
        check("as built", true);
        b.SetUseMotorSpeeds(false);
        check("in angles", true);

        // an obstacle over a band of columns in the middle: the vertices there lie on it, those
        // beside it have it as their nearest wall
        t_image img = b.GetImage();
        const std::size_t w = img.GetWidth(), h = img.GetHeight();
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = w / 2 - 10; x < w / 2 + 10; ++x)
                img.SetPixel(x, y, 255);
        const PixelGrid grid = b.GetMesh().Grid();
        b.SetConfigSpace(img, grid.range_a2[0], grid.range_a2[1], grid.range_a4[0], grid.range_a4[1]);
        check("on another image", true);
        ASSERT_TRUE(b.CalculateWallsIndexTree());
        check("with the field of another image", false);
    }
}

// Searches that weigh the walls at the vertices choose the same paths with the distances taken
// with the roadmap as with those asked of the field (after a new field of the same image).
TEST(VertexWallDistance, SamePathsAsAskingTheField) {
    for (const char* name : {"instrument.xml", "crowded_hall.xml"}) {
        InstrumentSpace space;
        TasCalculator calc;
        PathsBuilder taken;
        build_example(taken, space, calc, name);
        if (HasFatalFailure())
            return;
        PathsBuilder asking(taken);
        ASSERT_TRUE(asking.CalculateWallsIndexTree());
        ASSERT_EQ(taken.GetMesh().clearance.walls_id, taken.GetMesh().walls.GetId());
        ASSERT_NE(asking.GetMesh().clearance.walls_id, asking.GetMesh().walls.GetId());

        const t_image& img = taken.GetImage();
        std::mt19937 rng(41);
        std::uniform_real_distribution<t_real> ux(0, t_real(img.GetWidth())), uy(0, t_real(img.GetHeight()));
        std::size_t found = 0;
        for (int q = 0; q < 40; ++q) {
            t_vec2 s, t;
            s[0] = ux(rng);
            s[1] = uy(rng);
            t[0] = ux(rng);
            t[1] = uy(rng);
            const t_vec2 sa = taken.PixelToAngle(s, false, false), ta = taken.PixelToAngle(t, false, false);
            const InstrumentPath a = taken.FindPath(sa[1], sa[0], ta[1], ta[0], PathStrategy::PENALISE_WALLS);
            const InstrumentPath b = asking.FindPath(sa[1], sa[0], ta[1], ta[0], PathStrategy::PENALISE_WALLS);
            const std::string what = std::string(name) + ", query " + std::to_string(q);
            ASSERT_EQ(a.ok, b.ok) << what;
            if (!a.ok)
                continue;
            EXPECT_EQ(a.voronoi_indices, b.voronoi_indices) << what;
            EXPECT_EQ(a.param_i, b.param_i) << what;
            EXPECT_EQ(a.param_f, b.param_f) << what;
            const std::vector<t_vec2> va = taken.GetPathVertices(a, true, false),
                                      vb = asking.GetPathVertices(b, true, false);
            ASSERT_EQ(va.size(), vb.size()) << what;
            for (std::size_t k = 0; k < va.size(); ++k) {
                EXPECT_EQ(va[k][0], vb[k][0]) << what << ", vertex " << k;
                EXPECT_EQ(va[k][1], vb[k][1]) << what << ", vertex " << k;
            }
            found += a.is_direct || a.voronoi_indices.size() < 3 ? 0 : 1;
        }
        // the paths must run over the roadmap, where the weights decide
        EXPECT_GE(found, 8u) << name;
    }
}

}  // namespace
