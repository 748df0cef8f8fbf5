// The path builder's frame and its configuration-space image: defaults, progress, the
// pixel-angle mapping, the image against a pixel-by-pixel reference, cancellation.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "paths/config_space.h"
#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"
#include "tests/support/reference_collision.h"

namespace {

constexpr t_real pi = std::numbers::pi;
constexpr t_real deg = pi / 180.;

// The path is built from the MOVRANE_SOURCE_DIR macro, so the data files are found whatever
// directory the test runs in.
std::string source_path(const std::string& rel) { return std::string(MOVRANE_SOURCE_DIR) + "/" + rel; }

// A failed load is reported with EXPECT rather than ASSERT, because ASSERT needs a function
// returning void. The test then goes on with whatever the load left in the space.
InstrumentSpace load_space(const std::string& rel) {
    InstrumentSpace space;
    const auto [ok, msg] = InstrumentSpace::load(source_path(rel), space);
    EXPECT_TRUE(ok) << msg;
    return space;
}

// The message is held by value, because the handler only gets a reference to it.
struct Emission {
    CalculationState state;
    t_real progress;
    std::string message;
};

// Records every emission; answers with the given verdict.
struct Recorder {
    std::vector<Emission> emissions;
    // Asked after the emission has been stored, so an emission that is answered with false is
    // counted too.
    std::function<bool(const Emission&)> verdict = [](const Emission&) { return true; };

    // The slot captures this recorder by address: it must stay in place and outlive every later
    // emission of the builder. In return, a verdict assigned after attaching takes effect at once,
    // which CancelledByAHandler relies on.
    void Attach(PathsBuilder& builder) {
        builder.AddProgressSlot([this](CalculationState state, t_real progress, const std::string& msg) {
            emissions.push_back({state, progress, msg});
            return verdict(emissions.back());
        });
    }
    std::size_t Count(CalculationState state) const {
        return std::size_t(
            std::count_if(emissions.begin(), emissions.end(), [state](const Emission& e) { return e.state == state; }));
    }
};

// Swaps the buffer behind std::cout while fn runs, so only output written through std::cout is
// caught. fn has to return normally, because the old buffer is put back by a plain statement after
// the call.
std::string capture_stdout(const std::function<void()>& fn) {
    std::ostringstream out;
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    fn();
    std::cout.rdbuf(old);
    return out.str();
}

// Checks the incoming, internal and outgoing angle of the three axes against their own limits,
// nine checks in all. An angle exactly on a limit is still allowed.
bool reference_within_limits(const InstrumentSpace& space) {
    const Instrument& instr = space.GetInstrument();
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()}) {
        const std::array<std::array<t_real, 3>, 3> checks{{
            {axis->GetAxisAngleIn(), axis->GetAxisAngleInLowerLimit(), axis->GetAxisAngleInUpperLimit()},
            {axis->GetAxisAngleInternal(), axis->GetAxisAngleInternalLowerLimit(),
             axis->GetAxisAngleInternalUpperLimit()},
            {axis->GetAxisAngleOut(), axis->GetAxisAngleOutLowerLimit(), axis->GetAxisAngleOutUpperLimit()},
        }};
        // The test is written as a negated "inside", so a NaN angle or limit counts as outside.
        // Comparing with "angle < lower || angle > upper" would let NaN pass.
        for (const auto& [angle, lower, upper] : checks)
            if (!(angle >= lower && angle <= upper))
                return false;
    }
    return true;
}

// The limits come first: a position that is both out of limits and colliding is a forbidden angle,
// not a collision. The builder has to use the same precedence for the images to match.
std::uint8_t reference_pixel(const InstrumentSpace& space) {
    if (!reference_within_limits(space))
        return PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE;
    return reference::collides(space) ? PATHSBUILDER_PIXEL_VALUE_COLLISION : PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
}

// The image as the pixel-by-pixel protocol gives it: one fresh copy of the space per pixel,
// angles set setter by setter, the limits read from the axes and the collision verdict of the
// reference check built from the axes' 3-D transforms (not the kernel the builder runs on).
geo::Image<std::uint8_t> reference_image(const InstrumentSpace& space, const TasCalculator* calc, t_real da2,
                                         t_real da4, t_real s2, t_real e2, t_real s4, t_real e4) {
    // This second builder computes no image. It only lends its pixel mapping and its choice of the
    // moving axis, so an error in the mapping would not show in this comparison; PixelAngleMapping
    // tests that separately.
    PathsBuilder mapping;
    mapping.SetTasCalculator(calc);
    // The quotients are truncated, as in the builder: a range of 0 to 1.5 in steps of 0.5 gives 3
    // pixels. The a4 range sets the width, the a2 range the height.
    const auto w = std::size_t((e4 - s4) / da4), h = std::size_t((e2 - s2) / da2);
    // The mapping needs the image size and the ranges, so this has to come before PixelToAngle.
    // The a2 range is passed first, whereas the angles come back with a4 first.
    mapping.SetConfigSpace(geo::Image<std::uint8_t>(w, h), s2, e2, s4, e4);
    const ConfigSpaceAxes axes = config_space_axes(space, mapping.IsMonochromatorMoving());

    geo::Image<std::uint8_t> img(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            // A new copy for each pixel keeps angles set for one pixel from reaching the next, and
            // leaves the caller's space as it was.
            InstrumentSpace copy(space);
            // Pixel 0 stands for the start angle itself, not for half a step further, and since x
            // stays below w the end angle is not sampled. The angles are in radians with the
            // scattering senses applied.
            const t_vec2 angle = mapping.PixelToAngle(t_real(x), t_real(y), false, true);
            set_config_space_angles(copy, axes, angle[0], angle[1]);
            img.SetPixel(x, y, reference_pixel(copy));
        }
    return img;
}

using testing_images::count_differences;

// Each comparison adds 0 or 1 to the count.
std::size_t count_value(const geo::Image<std::uint8_t>& img, std::uint8_t value) {
    std::size_t cnt = 0;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x)
            cnt += img.GetPixel(x, y) == value;
    return cnt;
}

}  // namespace

// ----------------------------------------------------------------------------
// frame
// ----------------------------------------------------------------------------

TEST(PathsBuilderFrame, Defaults) {
    const PathsBuilder b;
    EXPECT_EQ(b.GetInstrumentSpace(), nullptr);
    EXPECT_EQ(b.GetTasCalculator(), nullptr);
    EXPECT_EQ(b.GetMaxNumThreads(), 4u);
    EXPECT_EQ(b.GetNumClosestVoronoiVertices(), 64u);
    // These two limits are products of a degree conversion, so they may differ in the last bits.
    // The plain literals below must match exactly.
    EXPECT_DOUBLE_EQ(b.GetMinDistToWalls(), 5. * deg);
    EXPECT_DOUBLE_EQ(b.GetMaxDirectPathRadius(), 20. * deg);
    EXPECT_EQ(b.GetEpsilon(), 0.001);
    EXPECT_EQ(b.GetAngularEpsilon(), 0.001);
    EXPECT_EQ(b.GetVoronoiEdgeEpsilon(), 0.01);
    EXPECT_EQ(b.GetSubdivisionLength(), 0.1);
    EXPECT_TRUE(b.GetRemoveBisectorsBelowMinWallDist());
    EXPECT_TRUE(b.GetUseMotorSpeeds());
    EXPECT_TRUE(b.GetTryDirectPath());
    EXPECT_TRUE(b.GetVerifyPath());
    EXPECT_FALSE(b.GetShortenPath());
    EXPECT_EQ(b.GetImage().GetWidth(), 0u);
    EXPECT_EQ(b.GetImage().GetHeight(), 0u);
    EXPECT_TRUE(b.GetWallContours().empty());
    EXPECT_EQ(b.GetNumberOfLineSegmentRegions(), 0u);
}

TEST(PathsBuilderFrame, ConsoleLines) {
    // Percentages are cut off, not rounded: 0.999 prints as 99%, so 100% appears only at full
    // progress. Just the start, failure and success of a whole workflow carry a tag; the states of
    // single steps do not.
    const std::vector<std::tuple<CalculationState, t_real, std::string>> cases{
        {CalculationState::STARTED, 1., "[100% -- START] Workflow starting.\n"},
        {CalculationState::STEP_STARTED, 0., "[  0%] msg\n"},
        {CalculationState::RUNNING, 0.333, "[ 33%] msg\n"},
        {CalculationState::RUNNING, 0.999, "[ 99%] msg\n"},
        {CalculationState::STEP_SUCCEEDED, 1., "[100%] msg\n"},
        {CalculationState::FAILED, 0.5, "[ 50% -- FAIL] msg\n"},
        {CalculationState::SUCCEEDED, 1., "[100% -- SUCCESS] msg\n"},
    };
    for (const auto& [state, progress, expected] : cases) {
        const std::string msg = state == CalculationState::STARTED ? "Workflow starting." : "msg";
        // Starts as false, so that the true checked below can only come from the handler.
        bool ret = false;
        // clang 14 cannot capture a structured binding: copies by initialiser
        const std::string out = capture_stdout(
            [&, state = state, progress = progress] { ret = console_progress_handler(state, progress, msg); });
        EXPECT_EQ(out, expected);
        EXPECT_TRUE(ret);
    }

    PathsBuilder b;
    b.AddConsoleProgressHandler();
    EXPECT_EQ(capture_stdout([&] { b.StartPathMeshWorkflow(); }), "[100% -- START] Workflow starting.\n");
    // The end of a workflow is emitted at full progress even if it failed, hence 100% next to
    // FAIL.
    EXPECT_EQ(capture_stdout([&] { b.FinishPathMeshWorkflow(false); }), "[100% -- FAIL] Workflow has finished.\n");
    EXPECT_EQ(capture_stdout([&] { b.FinishPathMeshWorkflow(); }), "[100% -- SUCCESS] Workflow has finished.\n");
}

TEST(PathsBuilderFrame, HandlersStopAtTheFirstFalse) {
    InstrumentSpace space;
    PathsBuilder b;
    // Without a space the calculation returns false before emitting anything, and the first
    // handler would not be called at all.
    b.SetInstrumentSpace(&space);
    int first = 0, second = 0;
    // The comma expression counts the call and then returns the verdict.
    b.AddProgressSlot([&](CalculationState, t_real, const std::string&) { return ++first, false; });
    b.AddProgressSlot([&](CalculationState, t_real, const std::string&) { return ++second, true; });

    // the configuration space is the step that listens to the answer: cancelled at row 0
    EXPECT_FALSE(b.CalculateConfigSpace(pi / 30, pi / 30));
    // The exact number is left open, since the step also emits states other than the running one
    // that cancels it.
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, 0);
}

TEST(PathsBuilderFrame, CopiesShareTheSignal) {
    PathsBuilder original;
    int received = 0;
    // The copy is made before any slot exists. If copying only duplicated the list of slots, the
    // slot added to the copy next would not hear the original.
    PathsBuilder copy(original);
    copy.AddProgressSlot([&](CalculationState, t_real, const std::string&) { return ++received, true; });
    original.StartPathMeshWorkflow();
    EXPECT_EQ(received, 1);

    PathsBuilder assigned;
    assigned = original;
    // Assignment has to share the signal as well: the slot is reached through a third builder, and
    // exactly once, so the count goes from 1 to 2.
    assigned.FinishPathMeshWorkflow();
    EXPECT_EQ(received, 2);
}

TEST(PathsBuilderFrame, PixelAngleMapping) {
    PathsBuilder b;
    const t_real s2 = 0.1, e2 = 2.9, s4 = -1.2, e4 = 3.1;
    // A blank image is enough, because the mapping depends on the size and the ranges and not on
    // the pixel values. Different extents and ranges for the two axes reveal a mix-up between
    // them.
    b.SetConfigSpace(geo::Image<std::uint8_t>(640, 480), s2, e2, s4, e4);

    // the ends map exactly
    const t_vec2 lo = b.PixelToAngle(0, 0, false, false), hi = b.PixelToAngle(640, 480, false, false);
    // Exact comparison is intended. A form such as s + t * (e - s) can miss e by a rounding error
    // at t = 1.
    EXPECT_EQ(lo[0], s4);
    EXPECT_EQ(lo[1], s2);
    EXPECT_EQ(hi[0], e4);
    EXPECT_EQ(hi[1], e2);
    const t_vec2 hi_deg = b.PixelToAngle(640, 480, true, false);
    EXPECT_DOUBLE_EQ(hi_deg[0], e4 * 180 / pi);
    EXPECT_DOUBLE_EQ(hi_deg[1], e2 * 180 / pi);

    TasCalculator kf_fixed, ki_fixed;
    kf_fixed.SetScatteringSenses(false, true, true);   // -1, +1, +1
    ki_fixed.SetScatteringSenses(true, false, false);  // +1, -1, -1
    // Fixing ki changes which sense belongs to a2. With kf fixed it is that of the first argument;
    // here the first is +1, yet a2 is expected to get -1.
    ki_fixed.SetKi(2.);
    // Each entry holds the calculator and the expected signs of a4 and a2. Without a calculator
    // both signs are +1.
    const std::vector<std::tuple<const TasCalculator*, t_real, t_real>> senses{
        {nullptr, 1, 1}, {&kf_fixed, 1, -1}, {&ki_fixed, -1, -1}};
    for (const auto& [calc, s_a4, s_a2] : senses) {
        b.SetTasCalculator(calc);
        for (const auto& [x, y] : std::vector<std::pair<t_real, t_real>>{{0, 0}, {12.25, 400.5}, {640, 480}, {-3, 700}})
            for (bool in_deg : {false, true}) {
                const t_vec2 plain = b.PixelToAngle(x, y, in_deg, false);
                const t_vec2 sensed = b.PixelToAngle(x, y, in_deg, true);
                // Multiplying by +1 or -1 is exact in floating point, so no tolerance is needed.
                // The points include fractions and positions outside the image such as (-3, 700),
                // which must be neither rounded nor clamped.
                EXPECT_EQ(sensed[0], plain[0] * s_a4);
                EXPECT_EQ(sensed[1], plain[1] * s_a2);
                for (bool inc_sense : {false, true}) {
                    // Both directions must get the same flags: the sign is applied once on the way
                    // out and once on the way back, and so cancels. Only rounding remains, hence
                    // the tolerance below.
                    const t_vec2 back = b.AngleToPixel(b.PixelToAngle(x, y, in_deg, inc_sense), in_deg, inc_sense);
                    EXPECT_NEAR(back[0], x, 1e-9);
                    EXPECT_NEAR(back[1], y, 1e-9);
                }
            }
    }
}

// ----------------------------------------------------------------------------
// configuration space
// ----------------------------------------------------------------------------

TEST(ConfigSpace, SizeByTruncation) {
    InstrumentSpace space;
    const std::vector<std::tuple<t_real, t_real, std::size_t>> cases{
        {pi / 180, pi, 180},
        {pi / 100, pi, 99},  // the quotient is 99.99999999999999
        {0.5, 0.49, 0},      // less than one step
        {0.5, 0.5, 1},
    };
    for (const auto& [step, end, size] : cases) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        // A range shorter than one step is no error: the calculation succeeds and the image is 0 x
        // 0.
        EXPECT_TRUE(b.CalculateConfigSpace(step, step, 0, end, 0, end));
        EXPECT_EQ(b.GetImage().GetWidth(), size) << step;
        EXPECT_EQ(b.GetImage().GetHeight(), size) << step;
    }
}

TEST(ConfigSpace, WithoutSpaceNothingHappens) {
    PathsBuilder b;
    Recorder rec;
    rec.Attach(b);
    // A missing space is answered by the return value alone. Invalid steps or ranges, in contrast,
    // also emit FAILED.
    EXPECT_FALSE(b.CalculateConfigSpace(0.1, 0.1));
    EXPECT_TRUE(rec.emissions.empty());
}

TEST(ConfigSpace, InvalidStepsAndRangesFailWithoutTouchingTheImage) {
    InstrumentSpace space;
    constexpr t_real inf = std::numeric_limits<t_real>::infinity(), nan = std::numeric_limits<t_real>::quiet_NaN();
    // The columns are the a2 step, the a4 step, and the start and end used for both axes. The bad
    // steps are put on a2 only, with a valid a4 step beside them.
    const std::vector<std::tuple<const char*, t_real, t_real, t_real, t_real>> cases{
        {"zero step", 0., 0.1, 0, pi},        {"negative step", -0.1, 0.1, 0, pi},
        {"infinite step", inf, 0.1, 0, pi},   {"NaN step", nan, 0.1, 0, pi},
        {"NaN range", 0.1, 0.1, 0, nan},      {"infinite range", 0.1, 0.1, 0, inf},
        {"range backwards", 0.1, 0.1, pi, 0}, {"more than 2^31 pixels", 1e-5, 1e-5, 0, 1},  // 1e10 pixels
    };
    for (const auto& [name, da2, da4, start, end] : cases) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        // a4 gives the width, 1.5 / 0.5 = 3, and a2 the height, 2 / 0.5 = 4. This is the image
        // that must survive the refused call.
        ASSERT_TRUE(b.CalculateConfigSpace(0.5, 0.5, 0, 2, 0, 1.5));  // 3 x 4
        // Attached only after the valid calculation, so the single emission expected below belongs
        // to the refused one. It also shows that the arguments are checked before STEP_STARTED is
        // sent.
        Recorder rec;
        rec.Attach(b);
        EXPECT_FALSE(b.CalculateConfigSpace(da2, da4, start, end, start, end)) << name;
        ASSERT_EQ(rec.emissions.size(), 1u) << name;
        EXPECT_EQ(rec.emissions[0].state, CalculationState::FAILED) << name;
        EXPECT_EQ(b.GetImage().GetWidth(), 3u) << name;
        EXPECT_EQ(b.GetImage().GetHeight(), 4u) << name;
        EXPECT_EQ(b.PixelToAngle(3, 4, false, false)[0], 1.5) << name;  // ranges kept
    }

    // one pixel below the limit is still accepted in size (not computed here: no space)
    EXPECT_LT(std::size_t(46340) * std::size_t(46340), max_config_space_pixels);
}

// Every array of the computation is bounded: a width or height past the extent limit is refused
// before anything is allocated (its per-column angles alone would be 8 bytes a pixel).
TEST(ConfigSpace, ExtentsAtAndPastTheLimit) {
    InstrumentSpace space;
    const t_real limit = t_real(max_config_space_extent);
    // The other extent is kept at 1, so the total number of pixels is no larger than the extent
    // under test.
    for (const auto& [name, width, height, computed] : std::vector<std::tuple<const char*, t_real, t_real, bool>>{
             {"width at the limit", limit, 1, true},
             {"width past it", limit + 1, 1, false},
             {"height at the limit", 1, limit, true},
             {"height past it", 1, limit + 1, false},
         }) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        ASSERT_TRUE(b.CalculateConfigSpace(0.5, 0.5, 0, 2, 0, 1.5));  // 3 x 4
        // With a step of 1 the extra half makes the quotient lie midway between two whole numbers,
        // so rounding cannot change the truncated size. The a2 range, and with it the height,
        // comes first.
        EXPECT_EQ(b.CalculateConfigSpace(1, 1, 0, height + 0.5, 0, width + 0.5), computed) << name;
        EXPECT_EQ(b.GetImage().GetWidth(), computed ? std::size_t(width) : 3u) << name;
        EXPECT_EQ(b.GetImage().GetHeight(), computed ? std::size_t(height) : 4u) << name;
    }
}

// A computation that fails midway leaves the image and its ranges as they were: a later step
// must not work on an image that is neither the old one nor the new.
TEST(ConfigSpace, AFailureKeepsTheFormerImage) {
    InstrumentSpace space = load_space("tests/instrument/data/small.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    ASSERT_TRUE(b.CalculateConfigSpace(0.5, 0.5, 0, 2, 0, 1.5));  // 3 x 4
    // A real copy of the 3 x 4 = 12 pixels, since the calculation below could replace the memory
    // behind GetData.
    const std::vector<std::uint8_t> former(b.GetImage().GetData(), b.GetImage().GetData() + 12);
    b.AddProgressSlot([](CalculationState state, t_real, const std::string&) {
        if (state == CalculationState::RUNNING)
            throw std::runtime_error("handler failed");
        return true;
    });
    // The steps give about 180 rows, enough for RUNNING emissions, so the handler throws after the
    // step has started. The exception must reach the caller.
    EXPECT_THROW(b.CalculateConfigSpace(pi / 180, pi / 180), std::runtime_error);
    ASSERT_EQ(b.GetImage().GetWidth(), 3u);
    ASSERT_EQ(b.GetImage().GetHeight(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(b.GetImage().GetData(), b.GetImage().GetData() + 12), former);
    EXPECT_EQ(b.PixelToAngle(3, 4, false, false)[0], 1.5);
    EXPECT_EQ(b.PixelToAngle(3, 4, false, false)[1], 2.);
}

TEST(ConfigSpace, ProgressEmissions) {
    // A RUNNING emission comes every rows / 25 rows in whole-number division, starting at row 0.
    // For 51 rows the interval is 2, so rows 0, 2, ..., 50 give 26 emissions; for 130 it is 5,
    // again 26. With 24 rows the interval is 0 and there are none.
    InstrumentSpace space;
    // more rows than one task computes at a time, too: 130 and 200
    for (const auto& [rows, running] : std::vector<std::pair<std::size_t, std::size_t>>{
             {24, 0}, {25, 25}, {50, 25}, {51, 26}, {130, 26}, {200, 25}}) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        Recorder rec;
        rec.Attach(b);
        ASSERT_TRUE(b.CalculateConfigSpace(1., 1., 0, t_real(rows) + 0.5, 0, 2.5));
        EXPECT_EQ(b.GetImage().GetHeight(), rows);
        EXPECT_EQ(rec.Count(CalculationState::RUNNING), running) << rows << " rows";
        // Stops the test here if it fails, because front and back below must not be called on an
        // empty vector.
        ASSERT_GE(rec.emissions.size(), 2u);
        EXPECT_EQ(rec.emissions.front().state, CalculationState::STEP_STARTED);
        EXPECT_EQ(rec.emissions.back().state, CalculationState::STEP_SUCCEEDED);
        EXPECT_EQ(rec.emissions.back().progress, 1.);
        for (const Emission& e : rec.emissions)
            EXPECT_EQ(e.message, "Calculating configuration space in 4 threads...");
        // in row order: row i at i / rows, every rows / 25 rows
        std::size_t k = 0;
        for (const Emission& e : rec.emissions) {
            if (e.state == CalculationState::RUNNING) {
                // The k-th emission must belong to row k * (rows / 25): for 130 rows and k = 3
                // that is 15 / 130. This also requires that the four threads do not change the
                // order.
                EXPECT_EQ(e.progress, t_real(k * (rows / 25)) / t_real(rows)) << rows << " rows";
                ++k;
            }
        }
    }
}

TEST(ConfigSpace, ZeroThreadsRunOnOne) {
    InstrumentSpace space = load_space("tests/instrument/data/small.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetMaxNumThreads(0);
    Recorder rec;
    rec.Attach(b);
    EXPECT_TRUE(b.CalculateConfigSpace(pi / 36, pi / 36));
    // Zero is raised to one thread only for the run; the stored setting stays as the caller gave
    // it.
    EXPECT_EQ(b.GetMaxNumThreads(), 0u);
    EXPECT_EQ(rec.emissions.front().message, "Calculating configuration space in 1 threads...");
}

TEST(ConfigSpace, CancelledByAHandler) {
    InstrumentSpace space = load_space("examples/instrument.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetMaxNumThreads(2);
    Recorder rec;
    // Only RUNNING is refused, so the step starts normally and is stopped from within.
    rec.verdict = [](const Emission& e) { return e.state != CalculationState::RUNNING; };
    rec.Attach(b);
    // fine enough that the workers cannot finish every band of rows before the first emission
    EXPECT_FALSE(b.CalculateConfigSpace(pi / 3600, pi / 3600));
    EXPECT_EQ(rec.Count(CalculationState::RUNNING), 1u);
    // A cancelled step still ends with STEP_SUCCEEDED, so the cancellation shows in the return
    // value and not in the last state.
    EXPECT_EQ(rec.emissions.back().state, CalculationState::STEP_SUCCEEDED);

    // the builder stays usable
    rec.verdict = [](const Emission&) { return true; };
    // The recorder's slot is still attached, and it passes only because the verdict was replaced
    // just before.
    EXPECT_TRUE(b.CalculateConfigSpace(pi / 90, pi / 90));
}

TEST(ConfigSpace, CancelledByTheInterruptCheck) {
    InstrumentSpace space = load_space("examples/instrument.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    // one worker: after the first band of rows, the many others cannot be done by row 2
    b.SetMaxNumThreads(1);
    // images of the same size before, so that the cancelled one may get their memory
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(b.CalculateConfigSpace(pi / 3600, pi / 3600));
    int polls = 0;
    // Answers true at the third poll only. The count staying at 3 afterwards shows that the
    // builder does not ask again once it has been told to stop.
    b.SetInterruptCheck([&polls] { return ++polls == 3; });
    EXPECT_FALSE(b.CalculateConfigSpace(pi / 3600, pi / 3600));
    EXPECT_EQ(polls, 3);
    // rows never computed read as free, whatever the memory held
    const auto& img = b.GetImage();
    // Only the lower half is examined, because the first rows may have been computed before the
    // stop and can rightly hold other values.
    std::size_t set = 0;
    for (std::size_t y = img.GetHeight() / 2; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x)
            set += img.GetPixel(x, y) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
    EXPECT_EQ(set, 0u);
    // An empty function removes the check again before the next calculation.
    b.SetInterruptCheck({});
    EXPECT_TRUE(b.CalculateConfigSpace(pi / 90, pi / 90));
}

// The image equals the pixel-by-pixel protocol, in both modes and with both sense signs.
TEST(ConfigSpace, EqualsThePixelByPixelProtocol) {
    struct Case {
        const char* file;
        bool kf_fixed;
        bool senses[3];
        // Tells whether the axis limits in the file must produce forbidden pixels; for small.xml
        // this is not demanded.
        bool has_limits;
        t_real step, s2, e2, s4, e4;
    };
    // The ranges go with the senses. In the third case a2 runs from -pi to 0 with a first sense of
    // -1, so the angles actually set run from pi down to 0.
    const std::vector<Case> cases{
        {"examples/instrument.xml", true, {true, false, true}, true, 2 * deg, 0, pi, 0, pi},
        {"examples/instrument.xml", false, {true, false, true}, true, 2.5 * deg, 0, pi, -pi, pi},
        {"examples/instrument.xml", true, {false, true, false}, true, 3 * deg, -pi, 0, -pi / 2, pi},
        {"tests/instrument/data/small.xml", true, {true, true, true}, false, 4 * deg, -pi, pi, -pi, pi},
        {"tests/instrument/data/small.xml", false, {false, false, false}, false, 4 * deg, -pi, pi, -pi, pi},
    };
    for (const Case& c : cases) {
        InstrumentSpace space = load_space(c.file);
        // The builder is given only the address, so the calculator has to exist for as long as the
        // builder uses it.
        TasCalculator calc;
        calc.SetScatteringSenses(c.senses[0], c.senses[1], c.senses[2]);
        calc.SetKfix(c.kf_fixed);

        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        b.SetTasCalculator(&calc);
        ASSERT_TRUE(b.CalculateConfigSpace(c.step, c.step, c.s2, c.e2, c.s4, c.e4));
        // The reference is built from the same space after the builder has run, so it also relies
        // on the calculation leaving the borrowed space unchanged.
        const auto ref = reference_image(space, &calc, c.step, c.step, c.s2, c.e2, c.s4, c.e4);
        EXPECT_EQ(count_differences(b.GetImage(), ref), 0u) << c.file << " kf fixed " << c.kf_fixed;
        // the comparison has something to compare: all three kinds of pixel occur
        EXPECT_GT(count_value(ref, PATHSBUILDER_PIXEL_VALUE_NOCOLLISION), 0u) << c.file;
        if (c.has_limits) {
            EXPECT_GT(count_value(ref, PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE), 0u) << c.file;
        }
        EXPECT_GT(count_value(ref, PATHSBUILDER_PIXEL_VALUE_COLLISION), 0u) << c.file;
    }
}

TEST(ConfigSpace, BorrowedSpaceSettingsDoNotChangeTheImage) {
    InstrumentSpace space = load_space("examples/instrument.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    ASSERT_TRUE(b.CalculateConfigSpace(2 * deg, 2 * deg));
    // auto without a reference makes a copy, which is needed because the next calculation replaces
    // the builder's image.
    const auto plain = b.GetImage();

    // Changed in the space itself after it was handed over. The equal image shows that these two
    // settings of the borrowed space have no effect on the calculation.
    space.SetPolyIntersectionMethod(0);
    space.SetEpsilon(0.5);
    ASSERT_TRUE(b.CalculateConfigSpace(2 * deg, 2 * deg));
    EXPECT_EQ(count_differences(b.GetImage(), plain), 0u);
}

TEST(ConfigSpace, WithoutCalculatorTheMonochromatorMoves) {
    InstrumentSpace space = load_space("examples/instrument.xml");
    const t_real ana_angle = space.GetInstrument().GetAnalyser().GetAxisAngleOut();
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    // With 3 degree steps from 0, pixel (10, 0) stands for a4 = 30 degrees and a2 = 0, which is
    // below the 10 degree limit.
    ASSERT_TRUE(b.CalculateConfigSpace(3 * deg, 3 * deg));

    // a row-0 pixel outside the monochromator's lower limit (10 deg) is forbidden
    EXPECT_EQ(b.GetImage().GetPixel(10, 0), PATHSBUILDER_PIXEL_VALUE_FORBIDDEN_ANGLE);
    EXPECT_EQ(space.GetInstrument().GetAnalyser().GetAxisAngleOut(), ana_angle);  // borrowed space untouched
    // A null calculator gives the reference the same moving axis and positive senses, and 0 to pi
    // spells out the default ranges used above.
    const auto ref = reference_image(space, nullptr, 3 * deg, 3 * deg, 0, pi, 0, pi);
    EXPECT_EQ(count_differences(b.GetImage(), ref), 0u);
}
