// The dense check of moves against the instrument and the image, and the length of a move as
// the motors drive it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "paths/move_check.h"
#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

constexpr t_real pi = std::numbers::pi;
constexpr t_real deg = pi / 180;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

std::string source_path(const std::string& rel) { return std::string(MOVRANE_TEST_SOURCE_DIR) + "/" + rel; }

std::string text(const std::optional<t_vec2>& p) {
    if (!p)
        return "none";
    std::ostringstream out;
    out << "(" << (*p)[0] << ", " << (*p)[1] << ")";
    return out.str();
}

}  // namespace

// The verdict on each sample is the instrument's own, placed with the senses of the crystal that
// moves: the monochromator's when kf is fixed, the analyser's when ki is fixed, and the sample's
// for a4. The senses of the two crystals differ in every case, so that taking the other crystal's
// sense mirrors the moving arm. The image is free everywhere: only the instrument decides.
TEST(MoveCheck, EachSampleHasTheInstrumentsVerdictWithTheMovingCrystalsSense) {
    InstrumentSpace space;
    const auto [loaded, msg] = InstrumentSpace::load(source_path("examples/instrument.xml"), space);
    ASSERT_TRUE(loaded) << msg;
    // angular limits that leave every sample to the geometry: mirrored angles stay allowed
    for (Axis* axis : {&space.GetInstrument().GetMonochromator(), &space.GetInstrument().GetSample(),
                       &space.GetInstrument().GetAnalyser()}) {
        axis->SetAxisAngleOutLowerLimit(-pi);
        axis->SetAxisAngleOutUpperLimit(pi);
        axis->SetAxisAngleInternalLowerLimit(-pi);
        axis->SetAxisAngleInternalUpperLimit(pi);
    }

    struct Case {
        std::string name;
        bool kf_fixed;
        bool mono, sample, ana;  // senses: true counter-clockwise
        t_real crystal_sense, sample_sense;
    };
    const Case cases[] = {
        {"kf fixed, senses -++", true, false, true, true, -1, 1},
        {"kf fixed, senses +--", true, true, false, false, 1, -1},
        {"ki fixed, senses -++", false, false, true, true, 1, 1},
        {"ki fixed, senses +--", false, true, false, false, -1, -1},
    };
    for (const Case& c : cases) {
        TasCalculator calc;
        if (c.kf_fixed)
            calc.SetKf(2.662);
        else
            calc.SetKi(2.662);
        calc.SetScatteringSenses(c.mono, c.sample, c.ana);

        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        b.SetTasCalculator(&calc);
        b.SetConfigSpace(testing_images::draw(std::vector<std::string>(150, std::string(150, '.'))), 0, 150 * deg, 0,
                         150 * deg);
        const MoveCheck check(b);

        // the instrument placed setter by setter as the image places it: the arms at the angles
        // times their senses, every table at half its arm's angle
        InstrumentSpace model(space);
        Instrument& instr = model.GetInstrument();
        Axis& crystal = c.kf_fixed ? instr.GetMonochromator() : instr.GetAnalyser();
        Axis& other = c.kf_fixed ? instr.GetAnalyser() : instr.GetMonochromator();
        auto blocked = [&](t_real a4, t_real a2, t_real crystal_sense) {
            crystal.SetAxisAngleOut(a2 * crystal_sense);
            crystal.SetAxisAngleInternal(a2 * crystal_sense / 2);
            other.SetAxisAngleInternal(other.GetAxisAngleOut() / 2);
            instr.GetSample().SetAxisAngleOut(a4 * c.sample_sense);
            instr.GetSample().SetAxisAngleInternal(a4 * c.sample_sense / 2);
            return !model.CheckAngularLimits() || model.CheckCollision2D();
        };

        std::size_t count[2] = {0, 0}, mirrored_differs = 0;
        for (t_real a4 = 2.5; a4 < 150; a4 += 5)
            for (t_real a2 = 2.5; a2 < 150; a2 += 5) {
                const bool want = blocked(a4 * deg, a2 * deg, c.crystal_sense);
                const std::optional<t_vec2> got = check.FirstBlocked({v2(a4, a2)}, 0.5, true);
                ASSERT_EQ(got.has_value(), want) << c.name << " at a4 = " << a4 << ", a2 = " << a2 << " deg";
                ++count[want];
                mirrored_differs += blocked(a4 * deg, a2 * deg, -c.crystal_sense) != want;
            }
        // the scene tells the senses apart: free and blocked samples, and many that the mirrored
        // arm would judge the other way
        EXPECT_GT(count[0], 50u) << c.name;
        EXPECT_GT(count[1], 50u) << c.name;
        EXPECT_GT(mirrored_differs, 50u) << c.name;
    }
}

// A move is checked up to and including its end vertex: a move whose only sample on an obstacle
// is its end is blocked there, also when that end is the vertex between two moves; a move that
// ends just short of the obstacle is free.
TEST(MoveCheck, TheEndVertexOfAMoveIsASample) {
    InstrumentSpace space;
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    // one degree per pixel; the one obstacle pixel covers a4 in [5, 6), a2 in [2, 3) deg
    b.SetConfigSpace(testing_images::draw({
                         "..........",
                         "..........",
                         ".....#....",
                         "..........",
                         "..........",
                         "..........",
                     }),
                     0, 6 * deg, 0, 10 * deg);
    const MoveCheck check(b);

    struct Case {
        std::string name;
        std::vector<t_vec2> polyline;  // deg
        std::optional<t_vec2> want;
    };
    const std::vector<Case> cases = {
        // samples at 3.4, 4.3 and 5.2
        {"one move, its end on the obstacle", {v2(2.5, 2.5), v2(5.2, 2.5)}, v2(5.2, 2.5)},
        {"one move, its end just short of it", {v2(2.5, 2.5), v2(4.9, 2.5)}, std::nullopt},
        {"one move, its end at the obstacle's edge", {v2(2.5, 2.5), v2(5, 2.5)}, v2(5, 2.5)},
        // in at the vertex between the moves, out again by the second move (samples at a2 3.5, 4.5)
        {"two moves, the vertex between them on it", {v2(2.5, 2.5), v2(5.5, 2.5), v2(5.5, 4.5)}, v2(5.5, 2.5)},
        {"two moves, the end of the second on it", {v2(2.5, 4.5), v2(5.5, 4.5), v2(5.5, 2.7)}, v2(5.5, 2.7)},
        {"two moves, both ends short of it", {v2(2.5, 4.5), v2(5.5, 4.5), v2(5.5, 3.1)}, std::nullopt},
        {"the first vertex on it", {v2(5.5, 2.5), v2(8.5, 2.5)}, v2(5.5, 2.5)},
    };
    for (const Case& c : cases) {
        const std::optional<t_vec2> got = check.FirstBlocked(c.polyline, 1, true);
        EXPECT_EQ(got.has_value(), c.want.has_value()) << c.name << ": " << text(got);
        if (got && c.want) {
            EXPECT_NEAR((*got)[0], (*c.want)[0], 1e-12) << c.name;
            EXPECT_NEAR((*got)[1], (*c.want)[1], 1e-12) << c.name;
        }
    }
}

// With motor speeds, the length of a move is the Euclidean sum of the times its two motors run:
// a4 at the sample's speed, a2 at the speed of the
// crystal that moves (the monochromator when kf is fixed or without a calculator, the analyser
// when ki is fixed). Each speed differs from the others and from 1.
TEST(PathLength, EachAngleAtItsOwnMotorsSpeed) {
    InstrumentSpace space;
    space.GetInstrument().GetMonochromator().SetAxisAngleOutSpeed(2.);
    space.GetInstrument().GetSample().SetAxisAngleOutSpeed(0.5);
    space.GetInstrument().GetAnalyser().SetAxisAngleOutSpeed(4.);
    TasCalculator kf_fixed, ki_fixed;
    kf_fixed.SetKf(2.662);
    ki_fixed.SetKi(2.662);

    struct Case {
        std::string name;
        const TasCalculator* calc;
        t_real da4, da2, want;
    };
    const Case cases[] = {
        {"a4 only", &kf_fixed, 0.3, 0, 0.6},  // 0.3 / 0.5
        {"a4 only, backwards", &kf_fixed, -0.3, 0, 0.6},
        {"a2 only, kf fixed", &kf_fixed, 0, 0.3, 0.15},  // 0.3 / 2
        {"a2 only, ki fixed", &ki_fixed, 0, 0.4, 0.1},   // 0.4 / 4
        {"a2 only, backwards, ki fixed", &ki_fixed, 0, -0.4, 0.1},
        {"a2 only, no calculator", nullptr, 0, 0.3, 0.15},  // the monochromator's speed
        {"a4 only, ki fixed", &ki_fixed, 0.3, 0, 0.6},
        {"both, kf fixed", &kf_fixed, 0.3, 0.4, std::sqrt(0.4)},    // hypot(0.6, 0.2)
        {"both, ki fixed", &ki_fixed, 0.3, -0.4, std::sqrt(0.37)},  // hypot(0.6, 0.1)
    };
    for (const Case& c : cases) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        b.SetTasCalculator(c.calc);
        EXPECT_NEAR(b.GetPathLength(v2(c.da4, c.da2)), c.want, 1e-12) << c.name;
    }
}
