// The placement of the instrument at an (a4, a2) position on a scene, by the image's rule and
// by the search's, against the angle setters on a copy of the space; and the positions where
// the two rules part.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "instrument/collision_scene.h"
#include "instrument/instrument.h"
#include "paths/placement.h"
#include "tests/support/scene_fixtures.h"

namespace {

using scene_fixtures::COLLISION;
using scene_fixtures::FORBIDDEN;
using scene_fixtures::FREE;

// The search's rule as the angle setters give it: the moving crystal's arm and table, the
// sample's arm, and the instrument's own checks.
std::uint8_t search_by_setters(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2) {
    InstrumentSpace copy(space);
    Instrument& instr = copy.GetInstrument();
    Axis& crystal = mono_moves ? instr.GetMonochromator() : instr.GetAnalyser();
    crystal.SetAxisAngleOut(a2);
    crystal.SetAxisAngleInternal(a2 / 2);
    instr.GetSample().SetAxisAngleOut(a4);
    return config_space_pixel(copy);
}

std::uint8_t image_by_setters(const InstrumentSpace& space, bool mono_moves, t_real a4, t_real a2) {
    InstrumentSpace copy(space);
    set_config_space_angles(copy, config_space_axes(space, mono_moves), a4, a2);
    return config_space_pixel(copy);
}

// Both rules, both crystals, on instruments of the repository and random ones standing at
// random angles (so that the tables stand away from half their arms), at random positions.
TEST(Placement, BothRulesGiveTheSettersVerdicts) {
    struct Instr {
        std::string name;
        InstrumentSpace space;
        bool random_base;
    };
    std::vector<Instr> instrs;
    instrs.push_back({"instrument.xml", scene_fixtures::load_space("examples/instrument.xml"), false});
    instrs.push_back({"crowded_hall.xml", scene_fixtures::load_space("examples/crowded_hall.xml"), false});
    for (unsigned seed = 1; seed <= 6; ++seed)
        instrs.push_back({"random " + std::to_string(seed), scene_fixtures::random_space(seed), true});

    std::mt19937 rng(23);
    std::uniform_real_distribution<t_real> angle(-3.2, 3.2);
    std::array<std::array<std::size_t, 3>, 2> seen{};  // [rule][free, forbidden, collision]
    for (Instr& in : instrs) {
        for (const bool mono_moves : {true, false}) {
            for (int trial = 0; trial < 150; ++trial) {
                if (in.random_base && trial % 10 == 0)
                    scene_fixtures::set_pose(in.space, scene_fixtures::random_pose(rng));
                const t_real a4 = angle(rng), a2 = angle(rng);
                const collision::Scene scene{InstrumentSpace(in.space)};
                const ConfigSpaceAxes axes = config_space_axes(scene, mono_moves);
                collision::Scratch scratch;
                const std::string at = in.name + (mono_moves ? " kf" : " ki") + " fixed at a4 " + std::to_string(a4) +
                                       ", a2 " + std::to_string(a2);
                std::size_t r = 0;
                for (const auto& [rule, expected] :
                     {std::pair{PlacementRule::IMAGE, image_by_setters(in.space, mono_moves, a4, a2)},
                      std::pair{PlacementRule::SEARCH, search_by_setters(in.space, mono_moves, a4, a2)}}) {
                    const std::uint8_t got = position_verdict(scene, axes, rule, a4, a2, scratch);
                    EXPECT_EQ(int(got), int(expected)) << at << (r ? " (search)" : " (image)");
                    EXPECT_EQ(int(position_verdict(in.space, mono_moves, rule, a4, a2)), int(expected))
                        << at << " on the space";
                    ++seen[r++][expected == FREE ? 0 : expected == FORBIDDEN ? 1 : 2];
                }
            }
        }
    }
    // the positions reach every verdict under both rules
    for (const auto& by_rule : seen)
        for (const std::size_t n : by_rule)
            EXPECT_GT(n, 0u);
}

// An instrument without objects whose tables have narrow limits about where they stand: the
// image's rule turns every table to half its arm, the search's leaves the sample table and the
// fixed crystal's where they are; both turn the moving crystal's table with its arm.
TEST(Placement, RulesPartAtTheTablesTheImageTies) {
    enum Fixture { SAMPLE_TABLE, FIXED_TABLE, MOVING_TABLE };
    auto space_of = [](Fixture f) {
        InstrumentSpace space;
        Instrument& instr = space.GetInstrument();
        Axis& sample = instr.GetSample();
        Axis& mono = instr.GetMonochromator();
        Axis& ana = instr.GetAnalyser();
        if (f == SAMPLE_TABLE) {
            sample.SetAxisAngleInternal(1.0);
            sample.SetAxisAngleInternalLowerLimit(0.9);
            sample.SetAxisAngleInternalUpperLimit(1.1);
        } else if (f == FIXED_TABLE) {
            ana.SetAxisAngleOut(1.0);
            ana.SetAxisAngleInternal(0.2);
            ana.SetAxisAngleInternalLowerLimit(0.1);
            ana.SetAxisAngleInternalUpperLimit(0.3);
        } else {
            mono.SetAxisAngleInternalLowerLimit(0);
            mono.SetAxisAngleInternalUpperLimit(0.5);
        }
        return space;
    };
    const t_real past_2_2 = std::nextafter(2.2, 3.0), past_1 = std::nextafter(1.0, 2.0);
    struct Case {
        const char* what;
        Fixture fixture;
        PlacementRule rule;
        t_real a4, a2;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {"sample table at its upper limit, half of a4", SAMPLE_TABLE, PlacementRule::IMAGE, 2.2, 0.3, FREE},
        {"sample table one past its upper limit", SAMPLE_TABLE, PlacementRule::IMAGE, past_2_2, 0.3, FORBIDDEN},
        {"sample table far below its limits", SAMPLE_TABLE, PlacementRule::IMAGE, 0.4, 0.3, FORBIDDEN},
        {"sample table stays within its limits", SAMPLE_TABLE, PlacementRule::SEARCH, 0.4, 0.3, FREE},
        {"sample table stays, a4 past the image's limit", SAMPLE_TABLE, PlacementRule::SEARCH, past_2_2, 0.3, FREE},
        {"fixed crystal's table at half its arm", FIXED_TABLE, PlacementRule::IMAGE, 1.0, 0.3, FORBIDDEN},
        {"fixed crystal's table stays", FIXED_TABLE, PlacementRule::SEARCH, 1.0, 0.3, FREE},
        {"moving table at its upper limit", MOVING_TABLE, PlacementRule::IMAGE, 0.3, 1.0, FREE},
        {"moving table one past its upper limit", MOVING_TABLE, PlacementRule::IMAGE, 0.3, past_1, FORBIDDEN},
        {"moving table at its upper limit", MOVING_TABLE, PlacementRule::SEARCH, 0.3, 1.0, FREE},
        {"moving table one past its upper limit", MOVING_TABLE, PlacementRule::SEARCH, 0.3, past_1, FORBIDDEN},
    };
    for (const Case& c : cases) {
        const InstrumentSpace space = space_of(c.fixture);
        const collision::Scene scene(space);
        collision::Scratch scratch;
        const ConfigSpaceAxes axes = config_space_axes(scene, true);
        const bool search = c.rule == PlacementRule::SEARCH;
        EXPECT_EQ(int(position_verdict(scene, axes, c.rule, c.a4, c.a2, scratch)), int(c.expected))
            << c.what << (search ? " (search)" : " (image)");
        const std::uint8_t by_setters =
            search ? search_by_setters(space, true, c.a4, c.a2) : image_by_setters(space, true, c.a4, c.a2);
        EXPECT_EQ(int(by_setters), int(c.expected)) << c.what << " by the setters";
    }
}

}  // namespace
