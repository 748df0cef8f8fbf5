// Boundary tracing, contour simplification and the convex split, on small drawn images; the
// simplification also against its first, quadratic version on random images and walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "geo/contours.h"
#include "tests/geo/simplify_reference.h"
#include "tests/geo/trace_reference.h"
#include "tests/support/allocation_count.h"
#include "tests/support/drawn_image.h"

namespace {

using t_image = geo::Image<std::uint8_t>;
using t_contour = std::vector<t_vec2_int>;

using testing_images::draw;

t_vec2_int pt(int x, int y) {
    t_vec2_int v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_contour contour(std::initializer_list<std::pair<int, int>> pts) {
    t_contour c;
    for (const auto& [x, y] : pts)
        c.push_back(pt(x, y));
    return c;
}

std::string str(const t_contour& c) {
    std::ostringstream s;
    for (const auto& v : c)
        s << "(" << v[0] << "," << v[1] << ")";
    return s.str();
}

}  // namespace

TEST(TraceBoundary, DrawnImages) {
    struct Case {
        const char* name;
        std::vector<std::string> image;
        std::vector<t_contour> contours;
    };
    const std::vector<Case> cases{
        {"rectangle inside",
         {"......", ".###..", ".###..", "......"},
         {contour({{2, 1}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {1, 1}})}},
        {"two pixels: the right one, then the left one", {"....", ".##.", "...."}, {contour({{2, 1}, {1, 1}})}},
        {"forbidden angles are obstacles too", {"xx#", "..."}, {contour({{1, 0}, {2, 0}, {1, 0}, {0, 0}})}},
        {"touching the border", {"##.", "##.", "..."}, {contour({{1, 0}, {1, 1}, {0, 1}, {0, 0}})}},
        {"two obstacles, top to bottom",
         {"##....", "......", "....##"},
         {contour({{1, 0}, {0, 0}}), contour({{5, 2}, {4, 2}})}},
        // an isolated pixel gets a contour of its own and the scan goes on after it
        {"isolated pixel before other obstacles",
         {"......", "..#...", "......", ".##...", "....#."},
         {contour({{2, 1}}), contour({{2, 3}, {1, 3}}), contour({{4, 4}})}},
        {"empty", {"...", "..."}, {}},
        // nothing beyond the last pixel of the image is read
        {"last pixel of the last row", {".....", "....#"}, {contour({{4, 1}})}},
        {"last row, both ends", {".....", "#...#"}, {contour({{0, 1}}), contour({{4, 1}})}},
        // the right neighbour of a row's last pixel is outside the image, not the next row's first
        {"last pixel of a row and first of the next",
         {"....#", "#....", "....."},
         {contour({{4, 0}}), contour({{0, 1}})}},
        {"last column and the next row's first pixel",
         {"....#", "#...#"},
         {contour({{4, 1}, {4, 0}}), contour({{0, 1}})}},
    };
    for (const Case& c : cases) {
        const t_image img = draw(c.image);
        t_image marks(img.GetWidth(), img.GetHeight());
        const auto contours = geo::trace_boundary<t_vec2_int>(img, &marks);
        ASSERT_EQ(contours.size(), c.contours.size()) << c.name;
        for (std::size_t i = 0; i < contours.size(); ++i)
            EXPECT_EQ(str(contours[i]), str(c.contours[i])) << c.name << ", contour " << i;

        // the marking image holds exactly the contour vertices
        std::size_t marked = 0;
        for (std::size_t y = 0; y < marks.GetHeight(); ++y)
            for (std::size_t x = 0; x < marks.GetWidth(); ++x)
                marked += marks.GetPixel(x, y) == 255;
        std::set<std::pair<int, int>> distinct;
        for (const auto& ct : contours)
            for (const auto& v : ct) {
                distinct.insert({v[0], v[1]});
                EXPECT_EQ(marks.GetPixel(std::size_t(v[0]), std::size_t(v[1])), 255) << c.name;
            }
        EXPECT_EQ(marked, distinct.size()) << c.name;
    }
}

// Single pixels between blocks: each block and each pixel is traced, not only those before
// the first single pixel.
TEST(TraceBoundary, EveryObstacleOfALargeImageIsTraced) {
    std::vector<std::string> rows(40, std::string(60, '.'));
    // a grid of 3x3 blocks with single pixels between them
    std::size_t blocks = 0;
    for (std::size_t by = 1; by + 3 < rows.size(); by += 6)
        for (std::size_t bx = 1; bx + 3 < rows[0].size(); bx += 7) {
            for (std::size_t y = by; y < by + 3; ++y)
                for (std::size_t x = bx; x < bx + 3; ++x)
                    rows[y][x] = '#';
            rows[by + 1][bx + 5] = '#';
            blocks += 2;
        }
    const auto contours = geo::trace_boundary<t_vec2_int>(draw(rows));
    EXPECT_EQ(contours.size(), blocks);
}

TEST(SimplifyContour, Passes) {
    struct Case {
        const char* name;
        t_real dist;
        t_contour input, expected;
    };
    const std::vector<Case> cases{
        {"repeats removed", 3., contour({{0, 0}, {0, 0}, {5, 0}, {5, 5}, {5, 5}, {0, 5}}),
         contour({{0, 0}, {5, 0}, {5, 5}, {0, 5}})},
        {"straight runs collapse to corners", 0.,
         contour({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}),
         contour({{0, 0}, {3, 0}, {3, 2}, {0, 2}})},
        // p0 -> p1 and p2 -> p3 run in the same direction, p1 -> p2 is a one-pixel step
        {"staircase step within the distance", 3., contour({{0, 0}, {1, 0}, {1, 1}, {2, 1}, {2, 10}, {0, 10}}),
         contour({{0, 0}, {1, 0}, {2, 10}, {0, 10}})},
        // four vertices of a straight run ending in a corner are no step: the corners stay, the
        // runs between them collapse, with the window's ends at the distance and within it
        {"straight runs within the distance keep their corners", 3.,
         contour({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 3}, {0, 3}, {0, 2}, {0, 1}}),
         contour({{0, 0}, {3, 0}, {3, 3}, {0, 3}})},
        {"short straight runs keep their corners", 3.,
         contour({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}),
         contour({{0, 0}, {2, 0}, {2, 2}, {0, 2}})},
    };
    for (const Case& c : cases) {
        t_contour ct = c.input;
        geo::simplify_contour(ct, c.dist, 0.001, 0.001);
        EXPECT_EQ(str(ct), str(c.expected)) << c.name;
    }
}

TEST(SimplifyContour, StepBeyondTheDistanceStays) {
    // the window's ends are sqrt(17) > 3 apart: nothing removed by the step pass
    t_contour ct = contour({{0, 0}, {3, 0}, {3, 1}, {4, 1}, {4, 10}, {0, 10}});
    const t_contour before = ct;
    geo::simplify_contour(ct, 3., 0.001, 0.001);
    EXPECT_EQ(str(ct), str(before));
}

TEST(SimplifyContour, ShortcutAcrossTheContourIsRefused) {
    // (2,0) lies on the straight run (0,0)-(4,0); the contour dips back to touch that run at
    // (2,0) from below, so removing it would let the shortcut cross the dip's edges
    t_contour ct = contour({{0, 0}, {2, 0}, {4, 0}, {4, 4}, {3, 4}, {2, -2}, {1, 4}, {0, 4}});
    geo::simplify_contour(ct, 0., 0.001, 0.001);
    bool kept = false;
    for (const auto& v : ct)
        kept = kept || (v[0] == 2 && v[1] == 0);
    EXPECT_TRUE(kept) << str(ct);
}

namespace {

// Each pixel an obstacle with the given probability: ragged contours full of steps, spikes
// and one-pixel bridges.
t_image random_image(std::size_t w, std::size_t h, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution obstacle(density);
    t_image img(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            img.SetPixel(x, y, obstacle(rng) ? 255 : 0);
    return img;
}

// Discs, rectangles and slanted bands: long straight and gently curved runs, as in a
// configuration space, that touch and enclose each other.
t_image blob_image(std::size_t w, std::size_t h, std::size_t blobs, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0., 1.);
    t_image img(w, h);
    for (std::size_t b = 0; b < blobs; ++b) {
        const double cx = u(rng) * double(w), cy = u(rng) * double(h);
        const double r = (0.05 + 0.25 * u(rng)) * double(std::min(w, h));
        const double slope = 4 * u(rng) - 2, width = 1 + 6 * u(rng);
        const int kind = int(b % 3);
        // every third blob cuts a hole instead
        const std::uint8_t value = b % 4 == 3 ? 0 : 255;
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x) {
                const double dx = double(x) - cx, dy = double(y) - cy;
                const bool inside = kind == 0   ? dx * dx + dy * dy <= r * r
                                    : kind == 1 ? std::abs(dx) <= r && std::abs(dy) <= 0.5 * r
                                                : std::abs(dy - slope * dx) <= width * std::hypot(1., slope);
                if (inside)
                    img.SetPixel(x, y, value);
            }
    }
    return img;
}

// A closed walk of 8-neighbour and zero steps with a few long jumps: repeated vertices,
// reversals and self-crossings that traced contours rarely have.
t_contour random_walk(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(-1, 1), jump(-6, 6), kind(0, 9);
    t_contour c{pt(0, 0)};
    while (c.size() < n) {
        const int k = kind(rng);
        t_vec2_int v = c.back();
        if (k == 0) {
            v[0] += jump(rng);
            v[1] += jump(rng);
        } else if (k <= 2) {
            // straight on, or straight back
            const t_vec2_int& prev = c.size() > 1 ? c[c.size() - 2] : c.back();
            const int sense = k == 1 ? 1 : -1;
            v[0] += sense * (c.back()[0] - prev[0]);
            v[1] += sense * (c.back()[1] - prev[1]);
        } else {
            v[0] += step(rng);
            v[1] += step(rng);
        }
        c.push_back(v);
    }
    return c;
}

// Points drawn from a small square: with an eps of more than a pixel, repeats that are no
// longer neighbours after a removal, and crossings everywhere.
t_contour random_points(std::size_t n, int side, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, side);
    t_contour c;
    while (c.size() < n)
        c.push_back(pt(coord(rng), coord(rng)));
    return c;
}

struct SimplifyParams {
    t_real dist, angle_eps, eps;
};

// The builder's values; no step pass; a wide angle, under which shortcuts leave the runs they
// replace; and an eps of more than a pixel, under which neighbours count as repeats and more
// edges are skipped and hit.
const std::vector<SimplifyParams> simplify_params{
    {3., 0.001, 0.001}, {0., 0.001, 0.001}, {3., 0.5, 0.001}, {2., 0.3, 1.5}};

// Runs the linear and the quadratic simplification on a copy of the contour each and
// compares the vertex lists; counts in changed the contours that the simplification changed.
void expect_same_simplification(const t_contour& input, const std::string& name, std::size_t& changed) {
    for (const SimplifyParams& p : simplify_params) {
        t_contour fast = input, slow = input;
        geo::simplify_contour(fast, p.dist, p.angle_eps, p.eps);
        reference::simplify_contour_by_erase(slow, p.dist, p.angle_eps, p.eps);
        ASSERT_EQ(str(fast), str(slow)) << name << ", dist " << p.dist << ", angle_eps " << p.angle_eps << ", eps "
                                        << p.eps << ", input " << str(input);
        changed += fast.size() != input.size();
    }
}

}  // namespace

TEST(SimplifyContour, SameAsTheQuadraticVersionOnRandomImages) {
    struct Case {
        std::size_t w, h;
        double density;  // of random pixels; 0 for blobs
        std::size_t blobs;
        unsigned seeds;
    };
    const std::vector<Case> cases{
        {8, 8, 0.3, 0, 40},    {8, 8, 0.6, 0, 40},    {16, 12, 0.2, 0, 30},  {16, 12, 0.5, 0, 30},
        {40, 30, 0.45, 0, 10}, {40, 30, 0.7, 0, 10},  {64, 64, 0.5, 0, 4},   {30, 30, 0., 3, 20},
        {80, 60, 0., 6, 10},   {200, 150, 0., 10, 4}, {400, 300, 0., 12, 2},
    };
    std::size_t contours = 0, changed = 0;
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= c.seeds; ++seed) {
            const t_image img = c.blobs ? blob_image(c.w, c.h, c.blobs, seed) : random_image(c.w, c.h, c.density, seed);
            std::ostringstream name;
            name << c.w << "x" << c.h << " density " << c.density << " blobs " << c.blobs << " seed " << seed;
            for (const t_contour& ct : geo::trace_boundary<t_vec2_int>(img)) {
                expect_same_simplification(ct, name.str(), changed);
                ++contours;
            }
        }
    // the images must give the simplification something to do
    EXPECT_GT(contours, 500u);
    EXPECT_GT(changed, contours);
}

// Any non-zero pixel value is an obstacle, whichever of its bits are set.
t_image random_valued_image(std::size_t w, std::size_t h, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::bernoulli_distribution obstacle(density);
    const std::uint8_t values[] = {1, 128, 240, 255};
    t_image img(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            img.SetPixel(x, y, obstacle(rng) ? values[rng() % 4] : 0);
    return img;
}

// The scan that skips runs of free and of obstacle pixels a machine word at a time finds the
// same start pixels in the same order as the scan of every pixel: rows shorter than a word,
// of a word and one past it, of two words and one past, and long ones; sparse, dense and
// blob images.
TEST(TraceBoundary, SameContoursAsTheScanOfEveryPixel) {
    struct Case {
        std::size_t w, h;
        double density;
        std::size_t blobs;
        unsigned seeds;
    };
    const std::vector<Case> cases{
        {1, 9, 0.5, 0, 20},    {7, 9, 0.3, 0, 40},    {8, 9, 0.3, 0, 40},      {9, 9, 0.3, 0, 40},
        {16, 7, 0.5, 0, 40},   {17, 7, 0.5, 0, 40},   {8, 8, 0.9, 0, 40},      {9, 8, 0.95, 0, 40},
        {64, 40, 0.02, 0, 20}, {203, 61, 0.6, 0, 10}, {203, 61, 0.005, 0, 10}, {300, 200, 0., 8, 6},
    };
    std::size_t contours = 0;
    for (const Case& c : cases)
        for (unsigned seed = 1; seed <= c.seeds; ++seed) {
            const t_image img =
                c.blobs ? blob_image(c.w, c.h, c.blobs, seed) : random_valued_image(c.w, c.h, c.density, seed);
            const auto expected = reference::trace_boundary_by_scan<t_vec2_int>(img);
            const auto got = geo::trace_boundary<t_vec2_int>(img);
            ASSERT_EQ(got.size(), expected.size()) << c.w << "x" << c.h << " density " << c.density << " seed " << seed;
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(str(got[i]), str(expected[i])) << c.w << "x" << c.h << " seed " << seed << ", contour " << i;
            contours += got.size();
        }
    // the images must give the scan starts to find
    EXPECT_GT(contours, 2000u);
}

TEST(SimplifyContour, SameAsTheQuadraticVersionOnRandomWalksAndPoints) {
    std::size_t changed = 0, walks = 0;
    // the short ones reach the wrap-around of every pass
    for (std::size_t n : {2, 3, 4, 5, 6, 7, 8, 12, 20, 50, 200, 1000})
        for (unsigned seed = 1; seed <= (n < 10 ? 300u : 40u); ++seed, ++walks)
            expect_same_simplification(random_walk(n, seed), "walk of " + std::to_string(n), changed);
    for (std::size_t n : {2, 3, 4, 5, 6, 8, 12, 30})
        for (unsigned seed = 1; seed <= 300; ++seed, ++walks)
            expect_same_simplification(random_points(n, 3, seed), "points of " + std::to_string(n), changed);
    EXPECT_GT(changed, walks);
}

TEST(SimplifyContour, SameAsTheQuadraticVersionOnDrawnContours) {
    // a staircase, a spike, a one-pixel bridge, a hole and a diagonal, traced from one image
    const t_image img = draw({
        "..........................",
        ".#########.......###......",
        ".##########.....#####.....",
        ".###########...#######....",
        ".####....####...#####.....",
        ".####....#####...###......",
        ".####....######....#......",
        ".##############....#......",
        ".#####.##########..#......",
        "......#...........###.....",
        ".....###..##......#.#.....",
        "....#####.##......###.....",
        "..........................",
    });
    std::size_t changed = 0;
    const auto contours = geo::trace_boundary<t_vec2_int>(img);
    ASSERT_GE(contours.size(), 3u);
    for (const t_contour& ct : contours)
        expect_same_simplification(ct, "drawn", changed);
    EXPECT_GT(changed, 0u);
}

// The shortcut tests and removals allocate nothing: a contour ten times as long takes as
// many allocations (the ring, the grid and the result), the same with more removals.
TEST(SimplifyContour, AllocationsDoNotGrowWithTheContour) {
    auto allocations = [](std::size_t size) {
        const auto contours = geo::trace_boundary<t_vec2_int>(blob_image(size, size, 5, 3));
        t_contour longest;
        for (const t_contour& c : contours)
            if (c.size() > longest.size())
                longest = c;
        const std::size_t before = allocation_count::total();
        geo::simplify_contour(longest, 3., 0.001, 0.001);
        return std::pair{allocation_count::total() - before, longest.size()};
    };
    const auto [small, small_kept] = allocations(60);
    const auto [large, large_kept] = allocations(600);
    EXPECT_GT(large_kept, 5 * small_kept);
    EXPECT_EQ(small, large);
}

TEST(ConvexSplit, ConvexContoursStayWhole) {
    for (const t_contour& c :
         {contour({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), contour({{0, 0}, {4, 0}, {2, 3}}), contour({{0, 0}, {1, 0}})})
        EXPECT_TRUE(geo::convex_split(c, 0.001).empty()) << str(c);
}

TEST(ConvexSplit, LShapeSplitsAtItsReflexCorner) {
    // the incoming edge of the reflex corner (2,2), extended, meets the left side at (0,2)
    const t_contour L = contour({{0, 0}, {4, 0}, {4, 2}, {2, 2}, {2, 4}, {0, 4}});
    const auto pieces = geo::convex_split(L, 0.001);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(str(pieces[0]), str(contour({{0, 2}, {0, 0}, {4, 0}, {4, 2}, {2, 2}})));
    EXPECT_EQ(str(pieces[1]), str(contour({{2, 2}, {2, 4}, {0, 4}, {0, 2}})));
    for (const auto& piece : pieces)
        EXPECT_TRUE(geo::convex_split(piece, 0.001).empty()) << str(piece);
}
