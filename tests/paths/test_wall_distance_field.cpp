// The wall-distance field against the field as it was first built: an index bulk-loaded with
// the obstacle pixels that have a free or outside 4-neighbour, tested one by one in row-major
// order. Its nearest pixel decides the distance in an unequal metric, where pixels equally near
// in pixels are not equally near, so the field must give the very same pixel, on one thread and
// on several, and its distance transform the squared distance to that pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include <boost/iterator/function_output_iterator.hpp>

#include "paths/wall_distance_field.h"

namespace {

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

}  // namespace
