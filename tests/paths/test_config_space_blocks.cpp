// The configuration space by certified blocks against the same image checked pixel by pixel
// with the collision kernel: the example instruments and random ones, both moving crystals,
// both scattering senses, ranges over negative angles, limits that fall on a pixel; a bound
// made too small on purpose must show up as differing pixels.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "paths/config_space.h"
#include "paths/config_space_blocks.h"
#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"
#include "tests/support/scene_fixtures.h"

namespace {

constexpr t_real pi = std::numbers::pi;
constexpr t_real deg = pi / 180.;

using testing_images::count_differences;

std::size_t count_value(const std::vector<std::uint8_t>& img, std::uint8_t value) {
    return std::size_t(std::count(img.begin(), img.end(), value));
}

// The angles of the image's columns and rows as the builder's pixel mapping gives them.
std::vector<t_real> image_angles(t_real start, t_real end, std::size_t n, t_real sense) {
    std::vector<t_real> angles(n);
    for (std::size_t i = 0; i < n; ++i)
        angles[i] = std::lerp(start, end, t_real(i) / t_real(n)) * sense;
    return angles;
}

struct Images {
    std::vector<std::uint8_t> blocks, pixels;
    ConfigSpaceBlockStats stats;
};

// Both images of one space, straight from the block engine and the pixel loop.
Images both_images(const InstrumentSpace& space, bool mono_moves, const std::vector<t_real>& a4,
                   const std::vector<t_real>& a2, const ConfigSpaceBlockOptions& options = {}) {
    const collision::Scene scene(space);
    const ConfigSpaceAxes axes = config_space_axes(space, mono_moves);
    Images out;
    out.blocks.assign(a4.size() * a2.size(), 1);
    out.pixels.assign(a4.size() * a2.size(), 1);
    const ConfigSpaceBlocks blocks(scene, axes, a4, a2, options);
    blocks.ComputeRows(0, a2.size(), out.blocks.data(), &out.stats);
    config_space_rows_per_pixel(scene, axes, a4, a2, 0, a2.size(), out.pixels.data());
    return out;
}

std::size_t differences(const Images& img) {
    std::size_t diff = 0;
    for (std::size_t i = 0; i < img.blocks.size(); ++i)
        diff += img.blocks[i] != img.pixels[i];
    return diff;
}

// The builder's image by blocks against its image pixel by pixel.
struct BuilderCase {
    const char* file;
    bool kf_fixed;
    bool senses[3];
    t_real step, s2, e2, s4, e4;
};

void compare_builder(const BuilderCase& c, unsigned threads) {
    InstrumentSpace space = scene_fixtures::load_space(c.file);
    TasCalculator calc;
    calc.SetScatteringSenses(c.senses[0], c.senses[1], c.senses[2]);
    calc.SetKfix(c.kf_fixed);
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetTasCalculator(&calc);
    b.SetMaxNumThreads(threads);

    b.SetConfigSpaceMethod(PathsBuilder::ConfigSpaceMethod::PER_PIXEL);
    ASSERT_TRUE(b.CalculateConfigSpace(c.step, c.step, c.s2, c.e2, c.s4, c.e4));
    const auto per_pixel = b.GetImage();
    b.SetConfigSpaceMethod(PathsBuilder::ConfigSpaceMethod::CERTIFIED_BLOCKS);
    ASSERT_TRUE(b.CalculateConfigSpace(c.step, c.step, c.s2, c.e2, c.s4, c.e4));
    const std::string what = std::string(c.file) + " kf fixed " + std::to_string(c.kf_fixed) + " step " +
                             std::to_string(c.step / deg) + " threads " + std::to_string(threads);
    EXPECT_EQ(count_differences(b.GetImage(), per_pixel), 0u) << what;

    // something to compare: free, forbidden and colliding pixels
    std::vector<std::uint8_t> img(per_pixel.GetData(),
                                  per_pixel.GetData() + per_pixel.GetWidth() * per_pixel.GetHeight());
    EXPECT_GT(count_value(img, scene_fixtures::FREE), 0u) << what;
    EXPECT_GT(count_value(img, scene_fixtures::COLLISION), 0u) << what;
    EXPECT_GT(count_value(img, scene_fixtures::FORBIDDEN), 0u) << what;
}

// Long arms on the internal sides of the sample and the analyser, which turn at half the rate of
// the outgoing sides, sweeping into pillars: the bounds of the half-rate sides are tight here.
// Arms without depth are segments, which the clearances do not describe.
InstrumentSpace arms_space(const std::string& depth,
                           const std::vector<const char*>& pillars = {"2.77 0.92 0", "2.2 3.1 0", "0.6 -1.9 0"},
                           bool analyser_arm = true) {
    using t_ptree = boost::property_tree::ptree;
    auto arm = [&depth](t_real length) {
        t_ptree list, box;
        box.put("pos1", "0 0 0");
        box.put("pos2", std::to_string(length) + " 0 0");
        box.put("height", "0.5");
        box.put("depth", depth);
        list.add_child("box", box);
        return list;
    };
    InstrumentSpace space;
    Instrument& instr = space.GetInstrument();
    const std::vector<std::pair<Axis*, const char*>> axes{
        {&instr.GetMonochromator(), "0 0"}, {&instr.GetSample(), "2 0"}, {&instr.GetAnalyser(), "2 0"}};
    for (const auto& [axis, pos] : axes) {
        t_ptree cfg;
        cfg.put("pos", pos);
        cfg.put("angle_in", "0");
        if (axis == &instr.GetSample() || (axis == &instr.GetAnalyser() && analyser_arm))
            cfg.put_child("geometry_internal", arm(1.5));
        axis->Load(cfg);
    }
    t_ptree walls;
    for (const char* pos : pillars) {
        t_ptree pillar;
        pillar.put("pos", pos);
        pillar.put("height", "1");
        pillar.put("radius", "0.1");
        walls.add_child("cylinder", pillar);
    }
    const auto [ok, objs] = Geometry::load(walls);
    EXPECT_TRUE(ok);
    space.AddWall(objs, "pillars");
    return space;
}

}  // namespace

TEST(CertifiedBlocks, EqualThePixelByPixelImageOnTheExamples) {
    const std::vector<BuilderCase> cases{
        {"examples/instrument.xml", true, {true, false, true}, 0.5 * deg, 0, pi, 0, pi},
        {"examples/instrument.xml", true, {true, false, true}, 0.25 * deg, 0, pi, 0, pi},
        {"examples/instrument.xml", false, {true, false, true}, 0.7 * deg, 0, pi, -pi, pi},
        {"examples/instrument.xml", true, {false, true, false}, 0.6 * deg, -pi, 0, -pi / 2, pi},
        {"examples/instrument.xml", false, {false, false, false}, 0.45 * deg, -pi, pi, -pi, pi},
        {"examples/crowded_hall.xml", true, {true, false, true}, 0.5 * deg, 0, pi, 0, pi},
        {"examples/crowded_hall.xml", false, {false, true, false}, 0.8 * deg, -pi, pi, -pi, pi},
        {"examples/crowded_hall.xml", true, {false, false, true}, 0.3 * deg, -0.5 * pi, 0.5 * pi, -pi, 0},
    };
    for (const BuilderCase& c : cases)
        compare_builder(c, 2);
    // one band per thread and more threads than bands
    compare_builder(cases[0], 1);
    compare_builder(cases[0], 7);
}

// Most of the realistic image is decided by blocks: the comparison above is not one of the
// pixel loop against itself.
TEST(CertifiedBlocks, DecideMostPixelsWithoutCheckingThem) {
    const InstrumentSpace space = scene_fixtures::load_space("examples/instrument.xml");
    const auto a4 = image_angles(0, pi, 720, 1), a2 = image_angles(0, pi, 720, 1);
    const Images img = both_images(space, true, a4, a2);
    EXPECT_EQ(differences(img), 0u);
    EXPECT_EQ(img.stats.pixels, 720u * 720u);
    ASSERT_GT(img.stats.in_limits, 0u);
    EXPECT_LT(double(img.stats.pixel_checks), 0.05 * double(img.stats.in_limits));
    EXPECT_GT(img.stats.blocks, 0u);
}

// Random instruments: boxes (some tilted, some without depth), cylinders and spheres on every
// side and as walls, random offsets and limits; both crystals, both senses, small first blocks
// so that the images, small as they are, go through several levels of blocks, and bands of
// rows of several heights.
TEST(CertifiedBlocks, EqualThePixelByPixelImageOnRandomInstruments) {
    struct Grid {
        t_real s4, e4, s2, e2;
        std::size_t w, h;
    };
    const std::vector<Grid> grids{{-pi, pi, -pi, pi, 97, 83}, {0, pi, -pi / 2, pi / 3, 64, 65}};
    const std::vector<ConfigSpaceBlockOptions> options{{16, 4, 1, 16}, {8, 2, 1, 5}, {64, 4, 1, 64}, {64, 2, 1, 32}};
    std::size_t checked = 0, in_limits = 0, images = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        const InstrumentSpace space = scene_fixtures::random_space(seed);
        const Grid& g = grids[seed % grids.size()];
        const bool mono_moves = seed % 2 == 0;
        const t_real sense4 = seed % 3 == 0 ? -1 : 1, sense2 = seed % 5 < 2 ? -1 : 1;
        const auto a4 = image_angles(g.s4, g.e4, g.w, sense4), a2 = image_angles(g.s2, g.e2, g.h, sense2);
        const Images img = both_images(space, mono_moves, a4, a2, options[seed % options.size()]);
        EXPECT_EQ(differences(img), 0u) << "seed " << seed;
        checked += img.stats.pixel_checks;
        in_limits += img.stats.in_limits;
        ++images;
    }
    // the blocks decide on these instruments too
    EXPECT_LT(double(checked), 0.5 * double(in_limits));
}

TEST(CertifiedBlocks, HalfRateArmsAgainstPillars) {
    struct Case {
        const char* depth;
        bool mono_moves;
        std::size_t size;
        t_real sense;
    };
    const std::vector<Case> cases{{"0.08", false, 300, 1}, {"0.08", false, 451, -1}, {"0.08", true, 300, 1},
                                  {"0.08", true, 451, -1}, {"0", false, 200, 1},     {"0", true, 170, -1}};
    for (const auto& [depth, mono_moves, size, sense] : cases) {
        const InstrumentSpace space = arms_space(depth);
        const auto a4 = image_angles(-pi, pi, size, sense), a2 = image_angles(-pi, pi, size, sense);
        const Images img = both_images(space, mono_moves, a4, a2, {64, 4, 1});
        EXPECT_EQ(differences(img), 0u) << "depth " << depth << ", monochromator moves " << mono_moves << ", " << size
                                        << " pixels";
        EXPECT_GT(count_value(img.pixels, scene_fixtures::COLLISION), size) << depth << " " << mono_moves;
        EXPECT_GT(count_value(img.pixels, scene_fixtures::FREE), size) << depth << " " << mono_moves;
    }
}

// A limit on the angle of a pixel: that pixel is within the limits, the next one is not, and
// the forbidden pixels come before any collision.
TEST(CertifiedBlocks, LimitsOnAPixelAngle) {
    InstrumentSpace space = scene_fixtures::load_space("examples/instrument.xml");
    const auto a4 = image_angles(0, pi, 300, 1), a2 = image_angles(0, pi, 200, 1);
    const std::size_t col = 171, row = 120;
    Axis& sample = space.GetInstrument().GetSample();
    Axis& mono = space.GetInstrument().GetMonochromator();
    sample.SetAxisAngleOutUpperLimit(a4[col]);
    mono.SetAxisAngleOutLowerLimit(a2[row]);
    mono.SetAxisAngleOutUpperLimit(pi);
    const Images img = both_images(space, true, a4, a2);
    EXPECT_EQ(differences(img), 0u);
    const auto at = [&](std::size_t x, std::size_t y) { return img.blocks[y * a4.size() + x]; };
    EXPECT_NE(at(col, row), scene_fixtures::FORBIDDEN);
    EXPECT_EQ(at(col + 1, row), scene_fixtures::FORBIDDEN);
    EXPECT_EQ(at(col, row - 1), scene_fixtures::FORBIDDEN);
    EXPECT_NE(at(col, row + 1), scene_fixtures::FORBIDDEN);
}

// Angles that cannot be placed leave the image to the pixel check, which counts an infinite
// incoming angle within infinite limits as a collision and a NaN fixed angle as forbidden.
TEST(CertifiedBlocks, NonFiniteAnglesAreLeftToThePixelCheck) {
    constexpr t_real infinity = std::numeric_limits<t_real>::infinity();
    struct Case {
        const char* name;
        bool mono_moves;
        std::function<void(Instrument&)> change;
        std::uint8_t everywhere;
    };
    const std::vector<Case> cases{
        {"infinite incoming angle", true,
         [](Instrument& i) {
             // no limits at all, so that every pixel shows the collision verdict
             for (Axis* axis : {&i.GetMonochromator(), &i.GetSample(), &i.GetAnalyser()}) {
                 axis->SetAxisAngleInLowerLimit(-infinity);
                 axis->SetAxisAngleInUpperLimit(infinity);
                 axis->SetAxisAngleInternalLowerLimit(-infinity);
                 axis->SetAxisAngleInternalUpperLimit(infinity);
                 axis->SetAxisAngleOutLowerLimit(-infinity);
                 axis->SetAxisAngleOutUpperLimit(infinity);
             }
             i.GetSample().SetAxisAngleIn(infinity);
         },
         scene_fixtures::COLLISION},
        {"NaN fixed angle", false, [](Instrument& i) { i.GetMonochromator().SetAxisAngleOut(std::nan("")); },
         scene_fixtures::FORBIDDEN},
    };
    const auto a4 = image_angles(-pi, pi, 40, 1), a2 = image_angles(-pi, pi, 30, 1);
    for (const Case& c : cases) {
        InstrumentSpace space = scene_fixtures::load_space("tests/instrument/data/small.xml");
        c.change(space.GetInstrument());
        const collision::Scene scene(space);
        EXPECT_TRUE(ConfigSpaceBlocks(scene, config_space_axes(space, c.mono_moves), a4, a2).IsPerPixelOnly())
            << c.name;
        const Images img = both_images(space, c.mono_moves, a4, a2);
        EXPECT_EQ(differences(img), 0u) << c.name;
        EXPECT_EQ(count_value(img.blocks, c.everywhere), img.blocks.size()) << c.name;
    }
}

// With the motion bounds made smaller than they are, blocks are decided that hold a boundary,
// and the comparison finds the pixels.
TEST(CertifiedBlocks, ATooSmallBoundIsFound) {
    const InstrumentSpace space = scene_fixtures::load_space("examples/instrument.xml");
    const auto a4 = image_angles(0, pi, 360, 1), a2 = image_angles(0, pi, 360, 1);
    const std::vector<std::pair<t_real, bool>> cases{{1, false}, {0.5, true}, {0, true}};
    for (const auto& [scale, differs] : cases) {
        const Images img = both_images(space, true, a4, a2, {64, 4, scale});
        EXPECT_EQ(differences(img) > 0, differs) << "bound scale " << scale;
    }
}

// Coarse images under large blocks, where a block's own bounds decide rather than those of all
// poses: the a4 half-extent is large, so that how far a footprint moves along a4 before it turns
// about the monochromator matters. The image as wide as the first block and one pixel wider;
// the monochromator moving (bounds of the block) and the analyser (bounds of all poses).
TEST(CertifiedBlocks, EqualThePixelByPixelImageUnderLargeBlocks) {
    struct Case {
        std::size_t size;
        ConfigSpaceBlockOptions options;
    };
    const std::vector<Case> cases{
        {33, {64, 1, 1, 64}}, {64, {64, 1, 1, 64}}, {65, {64, 1, 1, 64}}, {64, {64, 4, 1, 64}}, {65, {16, 2, 1, 16}}};
    std::vector<std::pair<std::string, InstrumentSpace>> spaces{
        {"arms", arms_space("0.08")}, {"crowded hall", scene_fixtures::load_space("examples/crowded_hall.xml")}};
    for (unsigned seed = 1; seed <= 40; ++seed)
        spaces.emplace_back("seed " + std::to_string(seed), scene_fixtures::random_space(seed));
    for (const auto& [name, space] : spaces)
        for (const bool mono_moves : {true, false})
            for (const Case& c : cases) {
                const auto a4 = image_angles(-pi, pi, c.size, 1), a2 = image_angles(-pi, pi, c.size, 1);
                const Images img = both_images(space, mono_moves, a4, a2, c.options);
                EXPECT_EQ(differences(img), 0u)
                    << name << ", monochromator moves " << mono_moves << ", " << c.size << " pixels, first blocks "
                    << c.options.top_block << ", smallest " << c.options.min_block;
            }
}

// The counts that tell why pixels are checked one by one: one arm, a pillar within its reach and
// one beyond any. With depth, only the pair of the near pillar is open where pixels are checked;
// without, the arm is a shape the bounds do not describe, and both pairs are open at every check.
TEST(CertifiedBlocks, CountTheChecksOfThePairsLeftOpen) {
    struct Case {
        const char* depth;
        bool mono_moves;
        bool unbounded;
    };
    const std::vector<Case> cases{{"0.08", true, false}, {"0.08", false, false}, {"0", true, true}};
    for (const auto& [depth, mono_moves, unbounded] : cases) {
        const InstrumentSpace space = arms_space(depth, {"2.77 0.92 0", "20 20 0"}, false);
        const collision::Scene scene(space);
        const auto a4 = image_angles(-pi, pi, 200, 1), a2 = image_angles(-pi, pi, 200, 1);
        const Images img = both_images(space, mono_moves, a4, a2, {64, 2, 1});
        const std::string what = std::string("depth ") + depth + ", monochromator moves " + std::to_string(mono_moves);
        EXPECT_EQ(differences(img), 0u) << what;
        ASSERT_EQ(img.stats.pair_checks.size(), scene.GetPairs().size()) << what;
        ASSERT_GT(img.stats.pixel_checks, 0u) << what;
        for (std::size_t i = 0; i < scene.GetPairs().size(); ++i) {
            const collision::TestedPair& pair = scene.GetPairs()[i];
            const std::uint32_t wall = pair.a.axis == collision::FootprintRef::WALL ? pair.a.index : pair.b.index;
            const bool open = wall == 0 || unbounded;
            EXPECT_EQ(img.stats.pair_checks[i], open ? img.stats.pixel_checks : 0u) << what << ", pair " << i;
        }
        EXPECT_EQ(img.stats.unbounded_checks, unbounded ? img.stats.pixel_checks : 0u) << what;
    }
}
