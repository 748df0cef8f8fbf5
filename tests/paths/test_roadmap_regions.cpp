// The roadmap against the free space it serves: one connected piece per 4-connected free
// region of the image that has room for one, lying on free pixels all along, with both
// backends; and with the wall-distance filter, no piece falls apart where the roadmap keeps
// clear of the walls. On drawn narrow places, random rectangles and the example instruments.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "geo/distance_transform.h"
#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;
using t_image = PathsBuilder::t_image;
using t_results = PathsBuilder::t_voronoi_results;

// The 4-connected free regions of an image, by flood fill; and each pixel's distance to the
// nearest obstacle pixel or pixel beyond the image.
struct FreeRegions {
    std::size_t width = 0, height = 0;
    std::vector<int> label;  // -1 on obstacle pixels
    std::vector<t_real> clearance;
    // Room for a roadmap: a free pixel whose eight neighbours are free and in the image, i.e.
    // one at least two pixels from every obstacle pixel and from the image's edge. In narrower
    // places the skeleton of the obstacles' outline may meet only pixel edges and obstacle
    // pixels; there a region may have no roadmap, but never more than one piece.
    std::vector<bool> roomy;

    explicit FreeRegions(const t_image& img) : width(img.GetWidth()), height(img.GetHeight()) {
        const std::size_t w = width, h = height;
        const auto d2 = geo::squared_distance_transform(w + 2, h + 2, [&img, w, h](std::size_t x, std::size_t y) {
            return x == 0 || y == 0 || x == w + 1 || y == h + 1 || img.GetPixel(x - 1, y - 1) != 0;
        });
        clearance.resize(w * h);
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                clearance[y * w + x] = std::sqrt(t_real(d2[(y + 1) * (w + 2) + x + 1]));

        label.assign(w * h, -1);
        for (std::size_t s = 0; s < w * h; ++s) {
            if (img.GetPixel(s % w, s / w) != 0 || label[s] != -1)
                continue;
            const int l = int(roomy.size());
            roomy.push_back(false);
            label[s] = l;
            std::vector<std::size_t> stack{s};
            while (!stack.empty()) {
                const std::size_t p = stack.back();
                stack.pop_back();
                roomy[std::size_t(l)] = roomy[std::size_t(l)] || clearance[p] >= 2;
                const std::size_t x = p % w, y = p / w;
                for (const auto [nx, ny] : {std::array{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}})
                    if (nx < w && ny < h && img.GetPixel(nx, ny) == 0 && label[ny * w + nx] == -1) {
                        label[ny * w + nx] = l;
                        stack.push_back(ny * w + nx);
                    }
            }
        }
    }

    std::size_t num() const { return roomy.size(); }

    // index of the pixel a position lies on, as the image test reads it
    std::optional<std::size_t> pixel(const t_vec2& p) const {
        if (!(p[0] >= 0 && p[1] >= 0 && p[0] < t_real(width) && p[1] < t_real(height)))
            return std::nullopt;
        return std::size_t(p[1]) * width + std::size_t(p[0]);
    }
    int region(const t_vec2& p) const {
        const auto i = pixel(p);
        return i ? label[*i] : -1;
    }
};

std::vector<std::size_t> components(const t_results& r) {
    const std::size_t n = r.graph.GetNumVertices();
    std::vector<std::size_t> comp(n, n);
    std::size_t num = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (comp[s] != n)
            continue;
        comp[s] = num;
        std::vector<std::size_t> stack{s};
        while (!stack.empty()) {
            const std::size_t v = stack.back();
            stack.pop_back();
            for (std::size_t u : r.graph.GetNeighbours(v))
                if (comp[u] == n) {
                    comp[u] = num;
                    stack.push_back(u);
                }
        }
        ++num;
    }
    return comp;
}

std::string at(const t_vec2& p) {
    std::ostringstream s;
    s << "(" << p[0] << ", " << p[1] << ")";
    return s.str();
}

// Every vertex on a free pixel, and every bisector between two of them, straight or along its
// samples, at a twentieth of a pixel.
::testing::AssertionResult on_free_pixels(const FreeRegions& fr, const t_results& r) {
    auto free_line = [&fr](const t_vec2& a, const t_vec2& b) -> std::optional<t_vec2> {
        const std::size_t steps = 1 + std::size_t(std::hypot(b[0] - a[0], b[1] - a[1]) * 20);
        for (std::size_t s = 0; s <= steps; ++s) {
            const t_real t = t_real(s) / t_real(steps);
            t_vec2 p;
            p[0] = a[0] + (b[0] - a[0]) * t;
            p[1] = a[1] + (b[1] - a[1]) * t;
            if (fr.region(p) < 0)
                return p;
        }
        return std::nullopt;
    };
    for (const t_vec2& v : r.vertices)
        if (fr.region(v) < 0)
            return ::testing::AssertionFailure() << "vertex " << at(v) << " is not on a free pixel";
    for (const auto& [line, i0, i1] : r.linear_edges)
        if (i0 && i1)
            if (const auto off = free_line(r.vertices[*i0], r.vertices[*i1]))
                return ::testing::AssertionFailure() << "the straight bisector " << at(r.vertices[*i0]) << " - "
                                                     << at(r.vertices[*i1]) << " crosses " << at(*off);
    for (const auto& [points, i0, i1] : r.parabolic_edges)
        for (std::size_t k = 0; k + 1 < points.size(); ++k)
            if (const auto off = free_line(points[k], points[k + 1]))
                return ::testing::AssertionFailure() << "the curved bisector " << at(points.front()) << " - "
                                                     << at(points.back()) << " crosses " << at(*off);
    return ::testing::AssertionSuccess();
}

// One piece per region that has room, at most one in any other, none in two regions.
::testing::AssertionResult one_piece_per_region(const FreeRegions& fr, const t_results& r) {
    if (auto free = on_free_pixels(fr, r); !free)
        return free;
    const std::vector<std::size_t> comp = components(r);
    // per region: its pieces, each with its number of vertices and one of them
    std::vector<std::map<std::size_t, std::pair<std::size_t, t_vec2>>> pieces(fr.num());
    std::vector<int> region_of_piece(r.vertices.size(), -1);
    for (std::size_t v = 0; v < r.vertices.size(); ++v) {
        const int l = fr.region(r.vertices[v]);
        auto& piece = pieces[std::size_t(l)].try_emplace(comp[v], 0, r.vertices[v]).first->second;
        ++piece.first;
        int& of_piece = region_of_piece[comp[v]];
        if (of_piece >= 0 && of_piece != l)
            return ::testing::AssertionFailure() << "a roadmap piece spans the regions " << of_piece << " and " << l;
        of_piece = l;
    }
    for (std::size_t l = 0; l < fr.num(); ++l) {
        if (pieces[l].size() > 1) {
            auto failure = ::testing::AssertionFailure();
            failure << "free region " << l << " holds " << pieces[l].size() << " roadmap pieces:";
            for (const auto& [c, piece] : pieces[l])
                failure << " " << piece.first << " vertices at " << at(piece.second) << ";";
            return failure;
        }
        if (fr.roomy[l] && pieces[l].empty())
            return ::testing::AssertionFailure() << "free region " << l << " has room but no roadmap";
    }
    return ::testing::AssertionSuccess();
}

// With the wall-distance filter: two vertices that lie in one connected stretch of pixels at
// least the minimum distance plus a margin from the walls are in one piece. Along the skeleton
// between them every vertex keeps the minimum distance, so the filter has no reason to cut;
// the margin covers the pixel-sized differences between the wall distances of the filter (to
// wall pixels) and the skeleton (to the outline).
::testing::AssertionResult no_split_beyond_wall_distance(const FreeRegions& fr, const t_results& r, t_real min_dist) {
    constexpr t_real margin = 2;
    const std::size_t n = fr.width * fr.height;
    std::vector<int> stretch(n, -1);
    int num = 0;
    for (std::size_t s = 0; s < n; ++s) {
        if (fr.clearance[s] < min_dist + margin || stretch[s] != -1)
            continue;
        stretch[s] = num;
        std::vector<std::size_t> stack{s};
        while (!stack.empty()) {
            const std::size_t p = stack.back();
            stack.pop_back();
            const std::size_t x = p % fr.width, y = p / fr.width;
            for (const auto [nx, ny] : {std::array{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}}) {
                const std::size_t q = ny * fr.width + nx;
                if (nx < fr.width && ny < fr.height && fr.clearance[q] >= min_dist + margin && stretch[q] == -1) {
                    stretch[q] = num;
                    stack.push_back(q);
                }
            }
        }
        ++num;
    }
    const std::vector<std::size_t> comp = components(r);
    std::vector<std::optional<std::size_t>> piece(static_cast<std::size_t>(num));
    std::vector<t_vec2> first(static_cast<std::size_t>(num));
    for (std::size_t v = 0; v < r.vertices.size(); ++v) {
        const auto p = fr.pixel(r.vertices[v]);
        if (!p || stretch[*p] < 0)
            continue;
        auto& seen = piece[std::size_t(stretch[*p])];
        if (seen && *seen != comp[v])
            return ::testing::AssertionFailure() << "the vertices " << at(first[std::size_t(stretch[*p])]) << " and "
                                                 << at(r.vertices[v]) << " are clear of the walls and joined by free "
                                                 << "space as clear, but in two roadmap pieces";
        seen = comp[v];
        first[std::size_t(stretch[*p])] = r.vertices[v];
    }
    return ::testing::AssertionSuccess();
}

// The roadmap of the builder's image with both backends: without the wall-distance filter one
// piece per region, with it no split beyond the minimum distance. `pixel` is the pixel size in
// radians, equal along both axes.
void check_roadmaps(PathsBuilder& b, t_real pixel, const std::string& name) {
    b.SetUseMotorSpeeds(false);
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    ASSERT_TRUE(b.CalculateWallContours(true, false));
    ASSERT_TRUE(b.CalculateLineSegments(false));
    const FreeRegions fr(b.GetImage());
    for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
        const std::string what = name + (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL");
        b.SetRemoveBisectorsBelowMinWallDist(false);
        ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
        EXPECT_TRUE(one_piece_per_region(fr, b.GetVoronoiResults())) << what;

        b.SetRemoveBisectorsBelowMinWallDist(true);
        ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
        EXPECT_TRUE(on_free_pixels(fr, b.GetVoronoiResults())) << what << ", wall filter";
        EXPECT_TRUE(no_split_beyond_wall_distance(fr, b.GetVoronoiResults(), b.GetMinDistToWalls() / pixel))
            << what << ", wall filter";
    }
}

void check_image(const t_image& img, t_real min_dist_pixels, const std::string& name) {
    PathsBuilder b;
    b.SetConfigSpace(img, 0, t_real(img.GetHeight()) * deg, 0, t_real(img.GetWidth()) * deg);
    b.SetMinDistToWalls(min_dist_pixels * deg);
    check_roadmaps(b, deg, name);
}

TEST(RoadmapRegions, DrawnNarrowPlaces) {
    struct Case {
        std::string name;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases{
        // pockets in walls two pixels thick, so that each is traced as a contour of its own:
        // 1x1, 2x2 and 6x2 lack room, 3x3 is the limit, 6x3 and 5x4 are past it
        {"pockets",
         {
             ".............................................................",
             "..#####..######..##########..#######..##########..#########..",
             "..#####..######..##########..#######..##########..#########..",
             "..##.##..##..##..##......##..##...##..##......##..##.....##..",
             "..#####..##..##..##......##..##...##..##......##..##.....##..",
             "..#####..######..##########..##...##..##......##..##.....##..",
             ".........######..##########..#######..##########..##.....##..",
             ".............................#######..##########..#########..",
             "..................................................#########..",
             ".............................................................",
         }},
        // a passage two pixels wide between a block and a border of obstacle pixels, opening
        // below the block's lower right corner
        {"passage past a lower right corner",
         {
             "##############################", ".......................####..#", ".......................####..#",
             ".......................####..#", ".......................####..#", ".......................####..#",
             ".......................####..#", ".......................####..#", ".......................####..#",
             ".......................####..#", ".......................####..#", ".......................####..#",
             ".......................####..#", ".............................#", ".............................#",
             ".............................#", ".............................#", ".............................#",
             ".............................#",
         }},
        // a passage one pixel wide between two obstacles, whose skeleton runs on a whole pixel
        // coordinate
        {"passage between two obstacles",
         {
             ".....................###################",  ".....................###################",
             ".....................###################",  ".....................###################",
             ".....................###################",  ".....................###################",
             ".....................###################",  ".....###############.###################",
             ".....###############.###################",  ".....###############.###################",
             ".....###############.###################",  ".....###############.###################",
             ".....###############.###################",  ".....###############.###################",
             ".....###############.###################",  ".....###############.###################",
             ".....###############.............#######",  ".....#########################.........##",
             ".....#########################.........##", ".....#########################.........##",
             ".....#########################..........",  ".....#########################..........",
         }},
        // passages one pixel wide along the image's edges, whose skeletons run on whole pixel
        // coordinates (obstacles two pixels thick at least: a one-pixel line simplifies away)
        {"passages along the edges",
         {
             ".##########################.",
             ".##########################.",
             ".####.......................",
             ".####.......................",
             ".####.......................",
             "........................####",
             "........................####",
             "............................",
             "######################......",
             "######################......",
             "............................",
         }},
        // a chamber that one obstacle nearly closes, with a block inside: the bisectors through
        // its mouth, wide enough to keep clear of the walls, run between two sides of the same
        // obstacle
        {"chamber with a block inside",
         {
             "..................................................", "..############################################....",
             "..############################################....", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..##..............................................",
             "..##..............................................", "..##............##########........................",
             "..##............##########........................", "..##............##########........................",
             "..##............##########........................", "..##............##########........................",
             "..##............##########........................", "..##............##########........................",
             "..##............##########........................", "..##............##########........................",
             "..##............##########........................", "..##..............................................",
             "..##..............................................", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..##........................................##....",
             "..##........................................##....", "..############################################....",
             "..############################################....", "..................................................",
         }},
        // a pocket inside a ring one pixel thick: the ring's pixels all belong to its outer
        // contour, so the pocket has no contour of its own
        {"pocket in a thin ring",
         {
             "..............................",
             "..##########################..",
             "..#........................#..",
             "..#........................#..",
             "..#........................#..",
             "..#........................#..",
             "..#........................#..",
             "..##########################..",
             "..............................",
         }},
    };
    for (const Case& c : cases)
        check_image(testing_images::draw(c.rows), 3, c.name);
}

// Random axis-aligned rectangles, some of them forbidden angles instead of collisions, in an
// open image or in one with a border of obstacle pixels.
t_image random_rectangles(std::mt19937& rng, std::size_t w, std::size_t h, bool border) {
    t_image img(w, h);
    if (border)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                img.SetPixel(x, y, (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ? 255 : 0);
    std::uniform_int_distribution<int> count(3, 9), side(3, 25);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        const int rw = side(rng), rh = side(rng);
        std::uniform_int_distribution<int> ux(0, int(w) - rw), uy(0, int(h) - rh);
        const int x0 = ux(rng), y0 = uy(rng);
        for (int y = y0; y < y0 + rh; ++y)
            for (int x = x0; x < x0 + rw; ++x)
                img.SetPixel(std::size_t(x), std::size_t(y), i % 3 == 2 ? 240 : 255);
    }
    return img;
}

TEST(RoadmapRegions, RandomRectangles) {
    struct Case {
        unsigned seed;
        std::size_t images;
        bool border;
    };
    const std::vector<Case> cases{{3, 20, false}, {3, 40, true}, {6, 20, true}};
#ifdef NDEBUG
    constexpr std::size_t most = 40;
#else
    // the sanitizers' debug build, where CGAL's exact arithmetic takes minutes for all of them:
    // the first images of each set check the same code for its memory use
    constexpr std::size_t most = 4;
#endif
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        for (std::size_t i = 0; i < std::min(c.images, most); ++i) {
            const t_image img = random_rectangles(rng, 90, 70, c.border);
            check_image(
                img, 5,
                "seed " + std::to_string(c.seed) + (c.border ? ", border" : "") + ", image " + std::to_string(i));
        }
    }
}

TEST(RoadmapRegions, ExampleInstruments) {
    struct Case {
        std::string file;
        t_real pixel, starta4, enda4;
    };
    // two-degree pixels over a4's positive half and over the whole circle
    const std::vector<Case> cases{
        {"examples/instrument.xml", 2 * deg, 0, std::numbers::pi},
        {"examples/instrument.xml", 2 * deg, -std::numbers::pi, std::numbers::pi},
        {"examples/crowded_hall.xml", 2 * deg, 0, std::numbers::pi},
        {"examples/crowded_hall.xml", 2 * deg, -std::numbers::pi, std::numbers::pi},
    };
    for (const Case& c : cases) {
        InstrumentSpace space;
        const auto [loaded, msg] = InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/" + c.file, space);
        ASSERT_TRUE(loaded) << c.file << ": " << msg;
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        ASSERT_TRUE(b.CalculateConfigSpace(c.pixel, c.pixel, 0, std::numbers::pi, c.starta4, c.enda4));
        check_roadmaps(b, c.pixel,
                       c.file + ", " + std::to_string(c.pixel / deg) +
                           " deg pixels from a4 = " + std::to_string(c.starta4 / deg) + " deg");
    }
}

}  // namespace
