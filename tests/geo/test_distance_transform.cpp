// The distance transform against the brute-force minimum over all feature pixels, on random
// rasters of every density, lines and single pixels, and rasters without features, on one
// thread and on several; the scaled one also bit for bit against its first, single-grid way.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "geo/distance_transform.h"
#include "tests/support/scaled_distance_reference.h"

namespace {

std::vector<std::uint32_t> brute_force(std::size_t w, std::size_t h, const std::vector<char>& feature) {
    std::vector<std::uint32_t> d(w * h, std::numeric_limits<std::uint32_t>::max());
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t fy = 0; fy < h; ++fy)
                for (std::size_t fx = 0; fx < w; ++fx)
                    if (feature[fy * w + fx]) {
                        const auto dx = std::int64_t(x) - std::int64_t(fx), dy = std::int64_t(y) - std::int64_t(fy);
                        d[y * w + x] = std::min(d[y * w + x], std::uint32_t(dx * dx + dy * dy));
                    }
    return d;
}

TEST(DistanceTransform, AsTheNearestFeatureByBruteForce) {
    std::mt19937 rng(12);
    struct Size {
        std::size_t w, h;
    };
    for (const Size& size : std::vector<Size>{{1, 1}, {1, 9}, {9, 1}, {2, 3}, {17, 11}, {40, 25}, {70, 33}})
        for (double density : {0., 0.002, 0.02, 0.2, 0.7, 1.})
            for (int round = 0; round < 3; ++round) {
                const std::size_t w = size.w, h = size.h;
                std::vector<char> feature(w * h);
                std::bernoulli_distribution pick(density);
                for (auto& f : feature)
                    f = pick(rng);
                if (round == 2 && density > 0) {
                    feature.assign(w * h, 0);
                    feature[(w * h) / 2] = 1;  // one pixel in the middle
                }
                const auto expected = brute_force(w, h, feature);
                // one thread, and bands of columns and rows down to a column each (or empty ones)
                for (unsigned threads : {1u, 2u, 5u, 70u}) {
                    const auto got = geo::squared_distance_transform(
                        w, h, [&](std::size_t x, std::size_t y) { return feature[y * w + x] != 0; }, threads);
                    ASSERT_EQ(got.size(), expected.size());
                    for (std::size_t i = 0; i < got.size(); ++i)
                        ASSERT_EQ(got[i], expected[i])
                            << w << " x " << h << ", density " << density << ", round " << round << ", " << threads
                            << " threads, pixel (" << i % w << ", " << i / w << ")";
                }
            }
}

TEST(ScaledDistanceTransform, AsTheNearestFeatureByBruteForce) {
    // unit steps give the square root of the plain transform; unequal ones weigh the axes
    struct Scale {
        double wx, wy;
    };
    std::mt19937 rng(7);
    for (const Scale& scale : std::vector<Scale>{{1, 1}, {2, 0.5}, {0.25, 3}, {1e-3, 1e-3}})
        for (double density : {0., 0.01, 0.1, 0.5}) {
            const std::size_t w = 23, h = 17;
            std::vector<char> feature(w * h);
            std::bernoulli_distribution pick(density);
            for (auto& f : feature)
                f = pick(rng);
            const auto got = geo::scaled_distance_transform(
                w, h, scale.wx, scale.wy, [&](std::size_t x, std::size_t y) { return feature[y * w + x] != 0; });
            ASSERT_EQ(got.size(), w * h);
            for (std::size_t y = 0; y < h; ++y)
                for (std::size_t x = 0; x < w; ++x) {
                    double expected = std::numeric_limits<double>::infinity();
                    for (std::size_t fy = 0; fy < h; ++fy)
                        for (std::size_t fx = 0; fx < w; ++fx)
                            if (feature[fy * w + fx])
                                expected = std::min(expected, std::hypot(scale.wx * (double(x) - double(fx)),
                                                                         scale.wy * (double(y) - double(fy))));
                    const double d = got[y * w + x];
                    const std::string where = "scale " + std::to_string(scale.wx) + ", " + std::to_string(scale.wy) +
                                              ", density " + std::to_string(density) + ", pixel (" + std::to_string(x) +
                                              ", " + std::to_string(y) + ")";
                    if (std::isinf(expected)) {
                        EXPECT_TRUE(std::isinf(d)) << where;
                        continue;
                    }
                    // never more than the true distance, and as near as a float holds it
                    EXPECT_LE(d, expected) << where;
                    EXPECT_NEAR(d, expected, 1e-6 * (1 + expected)) << where;
                }
        }
}

// Same bits as the single-grid way: the column distances in whole pixels, carried between
// bands of rows (as many rows as bands, and one more; more bands than rows leave some empty),
// the row pass of doubles into floats; lines one pixel wide or high, where one pass alone
// decides; no feature, every pixel a feature, and random ones.
TEST(ScaledDistanceTransform, BitForBitAsTheSingleGridWay) {
    struct Case {
        std::size_t w, h;
        double wx, wy;
    };
    const std::vector<Case> cases{
        {1, 1, 1, 1},    {1, 40, 0.3, 1.7}, {40, 1, 1.7, 0.3}, {9, 5, 1, 1},
        {9, 6, 1, 1},    {32, 21, 2, 0.5},  {33, 70, 0.5, 2},  {70, 71, 1e-3, 4e-3},
        {5, 64, 3, 0.1}, {0, 7, 1, 1},      {7, 0, 1, 1},      {61, 47, 0.0043633, 0.0087266},
    };
    std::mt19937 rng(31);
    for (const Case& c : cases)
        for (double density : {0., 0.003, 0.05, 0.4, 0.97, 1.}) {
            std::vector<char> feature(c.w * c.h);
            std::bernoulli_distribution pick(density);
            for (auto& f : feature)
                f = pick(rng);
            const auto is_feature = [&](std::size_t x, std::size_t y) { return feature[y * c.w + x] != 0; };
            const std::vector<float> expected = reference::scaled_distance_transform(c.w, c.h, c.wx, c.wy, is_feature);
            for (unsigned threads : {1u, 2u, 3u, 5u, 70u}) {
                const geo::t_scaled_distances got =
                    geo::scaled_distance_transform(c.w, c.h, c.wx, c.wy, is_feature, threads);
                ASSERT_EQ(got.size(), expected.size());
                for (std::size_t i = 0; i < got.size(); ++i)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(expected[i]))
                        << c.w << " x " << c.h << ", steps " << c.wx << ", " << c.wy << ", density " << density << ", "
                        << threads << " threads, pixel (" << i % c.w << ", " << i / c.w << "): " << got[i]
                        << " against " << expected[i];
            }
        }
}

}  // namespace
