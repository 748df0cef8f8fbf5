// Collision check and closest approach of the instrument space on a scene file whose objects
// are placed by variables: one case moves two or three objects next to each other and states
// the verdict for the three polygon-intersection methods, or the distance of the nearest pair.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "instrument/instrument.h"

namespace {

using t_ptree = boost::property_tree::ptree;

std::string scene_file() {
    const char* root = std::getenv("MOVRANE_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/geo/data/collision_slots.xml";
}

// New values for the variables of one object of the scene (see the scene file's comment).
struct Placement {
    std::string slot;
    t_real x, y;
    t_real size = 0.5;   // half length of a box, radius of a cylinder
    t_real depth = 0.5;  // boxes only
};

Placement box(const std::string& slot, t_real x, t_real y, t_real half_len = 0.5, t_real depth = 0.5) {
    return {slot, x, y, half_len, depth};
}
Placement cyl(const std::string& slot, t_real x, t_real y, t_real radius = 0.5) { return {slot, x, y, radius}; }

InstrumentSpace load_scene(const std::vector<Placement>& placements) {
    t_ptree tree;
    boost::property_tree::read_xml(scene_file(), tree);
    auto set = [&tree](const std::string& var, t_real val) {
        const std::string path = "movrane.variables." + var;
        EXPECT_TRUE(tree.get_child_optional(path)) << "no variable " << var;
        tree.put(path + ".<xmlattr>.value", std::to_string(val));
    };
    for (const Placement& p : placements) {
        set(p.slot + "_X", p.x);
        set(p.slot + "_Y", p.y);
        if (p.slot.back() == 'B') {
            set(p.slot + "_L", p.size);
            set(p.slot + "_D", p.depth);
        } else {
            set(p.slot + "_R", p.size);
        }
    }
    InstrumentSpace space;
    const std::string name = scene_file();
    const auto [ok, msg] = InstrumentSpace::load(tree, space, &name);
    EXPECT_TRUE(ok) << msg;
    return space;
}

// Verdicts for polygon-intersection method 1 (default), 0 and 2.
struct Verdict {
    bool simplified, sweep, none;
};
constexpr Verdict all{true, true, true};
constexpr Verdict boxes{true, true, false};  // box against box: method 2 tests no polygons
constexpr Verdict never{false, false, false};

struct Case {
    std::string name;
    std::vector<Placement> placements;
    Verdict verdict;
};

// An empty spot of the scene where the cases put their objects. Boxes of a pair are offset in
// both directions: edges on one line are a touching case of the polygon tests.
constexpr t_real X = 60, Y = 20;

void check_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        InstrumentSpace space = load_scene(c.placements);
        const std::array<std::pair<int, bool>, 3> methods{
            {{1, c.verdict.simplified}, {0, c.verdict.sweep}, {2, c.verdict.none}}};
        for (const auto& [method, expected] : methods) {
            space.SetPolyIntersectionMethod(method);
            EXPECT_EQ(space.CheckCollision2D(), expected) << c.name << ", method " << method;
        }
    }
}

TEST(CheckCollision2D, SceneDefaultsAreFree) { check_cases({{"defaults", {}, never}}); }

// Each of the instrument's pair tests, in their order, on a pair that only it covers.
TEST(CheckCollision2D, InstrumentPairTests) {
    check_cases({
        {"1 monochromator and sample cylinders", {cyl("MIC", X, Y), cyl("SNC", X + 0.8, Y)}, all},
        {"2 sample and analyser cylinders", {cyl("SOC", X, Y), cyl("AIC", X + 0.8, Y)}, all},
        {"3 monochromator and analyser cylinders", {cyl("MOC", X, Y), cyl("ANC", X, Y + 0.8)}, all},
        {"4 monochromator cylinder, analyser box", {cyl("MNC", X + 0.9, Y), box("AOB", X, Y)}, all},
        {"5 monochromator cylinder, sample box", {cyl("MIC", X, Y + 0.6), box("SIB", X, Y)}, all},
        {"6 sample cylinder, monochromator incoming box", {cyl("SIC", X - 0.9, Y), box("MIB", X, Y)}, all},
        {"7 sample cylinder, analyser box", {cyl("SOC", X + 0.9, Y), box("ANB", X, Y)}, all},
        {"8 analyser cylinder, monochromator box", {cyl("AIC", X + 0.9, Y), box("MOB", X, Y)}, all},
        {"9 analyser cylinder, sample incoming box", {cyl("AOC", X + 0.9, Y), box("SIB", X, Y)}, all},
        {"10 analyser box, monochromator box", {box("AIB", X, Y), box("MNB", X + 0.7, Y + 0.2)}, boxes},
        {"11 sample box, analyser outgoing box", {box("SNB", X, Y), box("AOB", X + 0.7, Y - 0.2)}, boxes},
    });
}

TEST(CheckCollision2D, UntestedPairs) {
    check_cases({
        {"monochromator box, sample box", {box("MOB", X, Y), box("SIB", X + 0.7, Y + 0.2)}, never},
        {"sample cylinder, monochromator outgoing box", {cyl("SIC", X + 0.9, Y), box("MOB", X, Y)}, never},
        {"analyser cylinder, sample outgoing box", {cyl("AOC", X + 0.9, Y), box("SOB", X, Y)}, never},
        {"sample box, analyser incoming box", {box("SOB", X, Y), box("AIB", X + 0.7, Y + 0.2)}, never},
        {"objects of one axis",
         {cyl("MIC", X + 0.9, Y), box("MOB", X, Y), box("AIB", X, Y + 5), box("AOB", X, Y + 5)},
         never},
        {"wall box, monochromator incoming box", {box("WLB", X, Y), box("MIB", X + 0.7, Y + 0.2)}, never},
        {"wall box, monochromator incoming cylinder", {box("WLB", X, Y), cyl("MIC", X + 0.9, Y)}, never},
        {"wall cylinder, monochromator incoming cylinder", {cyl("WLC", X, Y), cyl("MIC", X + 0.8, Y)}, never},
        {"touching cylinders", {cyl("MIC", X, Y, 0.5), cyl("SIC", X + 1, Y, 0.5)}, never},
        {"containment in an untested pair", {box("MIB", X, Y, 2, 2), box("SIB", X, Y, 0.3, 0.3)}, never},
    });
}

TEST(CheckCollision2D, WallTests) {
    check_cases({
        {"wall box, monochromator outgoing box", {box("WLB", X, Y), box("MOB", X + 0.7, Y + 0.2)}, boxes},
        {"wall box, monochromator internal box", {box("WLB", X, Y), box("MNB", X + 0.7, Y - 0.2)}, boxes},
        {"wall box, sample box", {box("WLB", X, Y), box("SIB", X + 0.2, Y + 0.4)}, boxes},
        {"wall box, analyser box", {box("WLB", X, Y), box("AOB", X - 0.7, Y + 0.1)}, boxes},
        {"wall box, monochromator internal cylinder", {box("WLB", X, Y), cyl("MNC", X + 0.9, Y)}, all},
        {"wall box, monochromator outgoing cylinder", {box("WLB", X, Y), cyl("MOC", X - 0.9, Y)}, all},
        {"wall box, sample cylinder", {box("WLB", X, Y), cyl("SOC", X + 0.9, Y)}, all},
        {"wall box, analyser cylinder", {box("WLB", X, Y), cyl("AIC", X + 0.9, Y)}, all},
        {"wall cylinder, monochromator internal cylinder", {cyl("WLC", X, Y), cyl("MNC", X, Y - 0.8)}, all},
        {"wall cylinder, monochromator outgoing cylinder", {cyl("WLC", X, Y), cyl("MOC", X + 0.8, Y)}, all},
        {"wall cylinder, sample cylinder", {cyl("WLC", X, Y), cyl("SIC", X + 0.8, Y)}, all},
        {"wall cylinder, analyser cylinder", {cyl("WLC", X, Y), cyl("ANC", X + 0.8, Y)}, all},
        {"wall cylinder, monochromator incoming box", {cyl("WLC", X + 0.9, Y), box("MIB", X, Y)}, all},
        {"wall cylinder, monochromator internal box", {cyl("WLC", X, Y + 0.6), box("MNB", X, Y)}, all},
        {"wall cylinder, monochromator outgoing box", {cyl("WLC", X - 0.9, Y), box("MOB", X, Y)}, all},
        {"wall cylinder, sample box", {cyl("WLC", X + 0.9, Y), box("SNB", X, Y)}, all},
        {"wall cylinder, analyser box", {cyl("WLC", X + 0.9, Y), box("AOB", X, Y)}, all},
    });
}

// A footprint wholly inside the other footprint of a tested pair, without edges crossing.
TEST(CheckCollision2D, ContainmentIsACollision) {
    check_cases({
        {"analyser box inside monochromator box", {box("MIB", X, Y, 2, 2), box("AIB", X, Y, 0.3, 0.3)}, boxes},
        {"monochromator box inside analyser box", {box("MOB", X, Y, 0.3, 0.3), box("ANB", X, Y, 2, 2)}, boxes},
        {"sample box inside analyser outgoing box", {box("SIB", X, Y, 0.3, 0.3), box("AOB", X, Y, 2, 2)}, boxes},
        {"sample cylinder inside analyser box", {cyl("SIC", X, Y, 0.3), box("AIB", X, Y, 2, 2)}, all},
        {"analyser box inside sample cylinder", {box("AIB", X, Y, 0.3, 0.3), cyl("SIC", X, Y, 2)}, all},
        {"analyser cylinder inside monochromator box", {cyl("AOC", X + 0.5, Y, 0.3), box("MNB", X, Y, 2, 2)}, all},
        {"sample cylinder inside wall box", {cyl("SNC", X, Y, 0.3), box("WLB", X, Y, 2, 2)}, all},
        {"wall box inside sample cylinder", {box("WLB", X, Y, 0.3, 0.3), cyl("SNC", X, Y, 2)}, all},
        {"wall cylinder inside analyser box", {cyl("WLC", X, Y, 0.3), box("ANB", X, Y, 2, 2)}, all},
        {"monochromator incoming box inside wall cylinder", {box("MIB", X, Y, 0.3, 0.3), cyl("WLC", X, Y, 2)}, all},
        {"sample box inside wall box", {box("SOB", X, Y, 0.3, 0.3), box("WLB", X, Y, 2, 2)}, boxes},
        {"wall box inside analyser box", {box("WLB", X, Y, 0.3, 0.3), box("AIB", X, Y, 2, 2)}, boxes},
    });
}

// Boxes overlapping lengthwise with their long edges on one line: every boundary contact is a
// vertex on an edge, which the edge-crossing tests let pass.
TEST(CheckCollision2D, OverlapAlongCollinearEdgesIsACollision) {
    check_cases({
        {"analyser box half over monochromator box", {box("AIB", X, Y), box("MNB", X + 0.5, Y)}, boxes},
        {"sample box over analyser outgoing box", {box("SNB", X, Y), box("AOB", X - 0.3, Y)}, boxes},
        {"wall box over sample box", {box("WLB", X, Y), box("SIB", X + 0.9, Y)}, boxes},
        {"boxes end to end, touching", {box("AIB", X, Y), box("MNB", X + 1, Y + 0.2)}, {true, true, false}},
        {"boxes side by side, apart", {box("AIB", X, Y), box("MNB", X + 1.01, Y)}, never},
    });
}

// Boxes of zero depth (the default of a box made from a script) have footprints without area:
// they collide where their edge meets another footprint, not with everything on their line.
TEST(CheckCollision2D, FootprintsWithoutArea) {
    check_cases({
        {"two plates on one line, apart", {box("AIB", X, Y, 0.5, 0), box("MNB", X + 5, Y, 0.5, 0)}, never},
        {"wall plate, sample cylinder on its line", {box("WLB", X, Y, 0.5, 0), cyl("SNC", X + 5, Y)}, never},
        {"wall plate, analyser box on its line", {box("WLB", X, Y, 0.5, 0), box("AOB", X + 5, Y)}, never},
        {"plate through a box", {box("AIB", X, Y, 0.5, 0), box("MNB", X, Y, 0.2, 0.5)}, boxes},
        {"plate inside a box", {box("SIB", X, Y, 0.3, 0), box("AOB", X, Y, 1, 1)}, boxes},
        {"plate through a cylinder", {box("WLB", X, Y, 0.5, 0), cyl("SOC", X + 0.6, Y, 0.3)}, all},
    });
}

// Footprints follow the angles set before the check: the monochromator's outgoing arm swings
// its box onto a wall cylinder and back.
TEST(CheckCollision2D, FootprintsFollowTheAngles) {
    InstrumentSpace space = load_scene({box("MOB", 10, 0), cyl("WLC", 0, 10)});
    Axis& mono = space.GetInstrument().GetMonochromator();
    EXPECT_FALSE(space.CheckCollision2D());
    mono.SetAxisAngleOut(std::numbers::pi / 2);
    EXPECT_TRUE(space.CheckCollision2D());
    mono.SetAxisAngleInternal(std::numbers::pi / 2);  // turns the crystal table, not the arm
    EXPECT_TRUE(space.CheckCollision2D());
    mono.SetAxisAngleOut(0);
    EXPECT_FALSE(space.CheckCollision2D());
}

// The two polygon methods agree on the example instrument at random angles; both verdicts
// occur, so the agreement means something.
TEST(CheckCollision2D, PolygonMethodsAgreeOnTheExampleInstrument) {
    const char* root = std::getenv("MOVRANE_SOURCE_DIR");
    InstrumentSpace space;
    const auto [ok, msg] = InstrumentSpace::load(std::string(root ? root : ".") + "/examples/instrument.xml", space);
    ASSERT_TRUE(ok) << msg;
    InstrumentSpace sweep(space);
    sweep.SetPolyIntersectionMethod(0);

    std::mt19937 rng(31);
    std::uniform_real_distribution<t_real> angle(-std::numbers::pi, std::numbers::pi);
    int hits = 0;
    const int n = 500;
    for (int i = 0; i < n; ++i) {
        const t_real a2 = angle(rng), a4 = angle(rng), a6 = angle(rng);
        for (InstrumentSpace* s : {&space, &sweep}) {
            Instrument& instr = s->GetInstrument();
            instr.GetMonochromator().SetAxisAngleOut(a2);
            instr.GetMonochromator().SetAxisAngleInternal(a2 / 2);
            instr.GetSample().SetAxisAngleOut(a4);
            instr.GetAnalyser().SetAxisAngleOut(a6);
        }
        const bool hit = space.CheckCollision2D();
        ASSERT_EQ(sweep.CheckCollision2D(), hit) << "position " << i;
        hits += hit;
    }
    EXPECT_GT(hits, n / 10);
    EXPECT_LT(hits, n - n / 10);
}

// More walls and more objects on one axis than a typical scene: the last wall of a long list
// and the last object of a long component list still take part.
TEST(CheckCollision2D, LongObjectLists) {
    InstrumentSpace space = load_scene({});
    std::vector<std::shared_ptr<Geometry>> walls;
    for (int i = 0; i < 20; ++i) {
        auto cyl = std::make_shared<CylinderGeometry>();
        cyl->SetPos(numx::create<t_vec>({60. + 2 * i, -15, 0}));
        cyl->SetRadius(0.5);
        walls.push_back(cyl);
    }
    space.AddWall(walls, "far walls");
    ASSERT_FALSE(space.CheckCollision2D());

    // 20 more cylinders on the analyser's outgoing side (appended by the axis reader), the
    // last one overlapping the last wall
    t_ptree axis;
    for (int i = 0; i < 20; ++i) {
        t_ptree cyl;
        cyl.put("pos", i < 19 ? std::to_string(60 + 2 * i) + " -25 0" : std::string("98.9 -15 0"));
        cyl.put("radius", "0.5");
        axis.add_child("geometry_out.cylinder", cyl);
    }
    Axis& ana = space.GetInstrument().GetAnalyser();
    ASSERT_TRUE(ana.Load(axis));
    ASSERT_EQ(ana.GetComps(AxisAngle::OUTGOING).size(), 22u);
    EXPECT_TRUE(space.CheckCollision2D());
}

// The closest approach of the tested pairs, in floor units, and the ids of the two objects
// (in either order). The scene's defaults are 4 apart at the nearest (MOC and SIC, once AIC is
// moved off its tie with SOC); every other case brings a pair nearer than that.
TEST(GetClosestApproach, KnownDistances) {
    constexpr t_real pi = std::numbers::pi, half_diagonal = 0.7071067811865476;  // of the unit square
    struct Case {
        std::string name;
        std::vector<Placement> placements;
        t_real distance;
        std::array<std::string, 2> objects;
        bool collides;         // CheckCollision2D: where the distance is 0, touching circles aside
        t_real turn_wall = 0;  // WLB turned about its centre (radians)
        int method = 1;
    };
    const Placement apart = cyl("AIC", 30.5, 5);
    const std::vector<Case> cases{
        {"defaults", {apart}, 4, {"MOC", "SIC"}, false},
        {"two boxes 1 apart", {box("AIB", X, Y), box("MNB", X + 2, Y + 0.2)}, 1, {"AIB", "MNB"}, false},
        {"two boxes 1 apart, box tests off",
         {apart, box("AIB", X, Y), box("MNB", X + 2, Y + 0.2)},
         4,
         {"MOC", "SIC"},
         false,
         0,
         2},
        {"a cylinder and a box", {cyl("SIC", X - 2, Y), box("MIB", X, Y)}, 1, {"SIC", "MIB"}, false},
        {"a cylinder off a box's corner",
         {cyl("SIC", X - 1.7, Y + 1.85), box("MIB", X, Y)},
         1.5,
         {"SIC", "MIB"},
         false},
        {"two cylinders", {cyl("MIC", X, Y), cyl("SNC", X + 3, Y)}, 2, {"MIC", "SNC"}, false},
        {"a wall cylinder and a sample cylinder",
         {cyl("WLC", X, Y), cyl("SIC", X, Y + 1.25)},
         0.25,
         {"WLC", "SIC"},
         false},
        {"boxes end to end, touching", {box("AIB", X, Y), box("MNB", X + 1, Y + 0.2)}, 0, {"AIB", "MNB"}, true},
        {"cylinders touching", {cyl("MIC", X, Y), cyl("SIC", X + 1, Y)}, 0, {"MIC", "SIC"}, false},
        {"boxes overlapping", {box("SNB", X, Y), box("AOB", X + 0.7, Y - 0.2)}, 0, {"SNB", "AOB"}, true},
        {"a cylinder inside a box", {cyl("SIC", X, Y, 0.3), box("AIB", X, Y, 2, 2)}, 0, {"SIC", "AIB"}, true},
        {"a box inside a cylinder", {box("WLB", X, Y, 0.3, 0.3), cyl("SNC", X, Y, 2)}, 0, {"WLB", "SNC"}, true},
        {"a turned box's corner, a cylinder",
         {box("WLB", X, Y, 0.5, 1), cyl("SOC", X + 2, Y)},
         1.5 - half_diagonal,
         {"WLB", "SOC"},
         false,
         pi / 4},
        {"a turned box's corner, a box's edge",
         {box("WLB", X, Y, 0.5, 1), box("SIB", X + 2, Y + 0.1)},
         1.5 - half_diagonal,
         {"WLB", "SIB"},
         false,
         pi / 4},
        {"an untested pair is not measured",
         {apart, box("MOB", X, Y), box("SIB", X + 1.1, Y)},
         4,
         {"MOC", "SIC"},
         false},
    };
    for (const Case& c : cases) {
        InstrumentSpace space = load_scene(c.placements);
        space.SetPolyIntersectionMethod(c.method);
        if (c.turn_wall != 0) {
            ASSERT_TRUE(std::get<0>(space.RotateObject("WLB", c.turn_wall))) << c.name;
        }
        const auto [distance, a, b] = space.GetClosestApproach();
        EXPECT_NEAR(distance, c.distance, 1e-12) << c.name;
        EXPECT_TRUE((a == c.objects[0] && b == c.objects[1]) || (a == c.objects[1] && b == c.objects[0]))
            << c.name << ": " << a << ", " << b;
        EXPECT_EQ(space.CheckCollision2D(), c.collides) << c.name;
    }
}

TEST(GetClosestApproach, WithoutAPairOrAPlace) {
    const InstrumentSpace empty;
    EXPECT_EQ(empty.GetClosestApproach(), std::make_tuple(std::numeric_limits<t_real>::infinity(), "", ""));
    InstrumentSpace space = load_scene({});
    space.GetInstrument().GetSample().SetAxisAngleOut(std::numeric_limits<t_real>::quiet_NaN());
    EXPECT_EQ(space.GetClosestApproach(), std::make_tuple(0.0, "", ""));
}

TEST(CheckCollision2D, EmptySpaceIsFree) {
    const InstrumentSpace space;
    EXPECT_FALSE(space.CheckCollision2D());
    EXPECT_TRUE(space.CheckAngularLimits());
}

TEST(CheckAngularLimits, EveryAngleAgainstItsLimits) {
    constexpr t_real pi = std::numbers::pi;
    enum Which { IN, INTERNAL, OUT };
    struct Case {
        std::string name;
        int axis;  // 0 monochromator, 1 sample, 2 analyser
        Which which;
        t_real angle;
        bool within;
    };
    const std::vector<Case> cases{
        {"at the upper limit", 0, IN, 0.5, true},
        {"just above the upper limit", 0, IN, 0.5 + 1e-12, false},
        {"at the lower limit", 1, INTERNAL, -0.25, true},
        {"just below the lower limit", 1, INTERNAL, -0.25 - 1e-12, false},
        {"analyser outgoing above", 2, OUT, 1.0, false},
        {"analyser outgoing inside", 2, OUT, 0.9, true},
        {"unset limits are -pi and pi", 1, OUT, pi, true},
        {"beyond pi without limits", 1, OUT, pi + 1e-9, false},
    };
    for (const Case& c : cases) {
        InstrumentSpace space;
        Instrument& instr = space.GetInstrument();
        std::array<Axis*, 3> axes{&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
        axes[0]->SetAxisAngleInLowerLimit(-0.5);
        axes[0]->SetAxisAngleInUpperLimit(0.5);
        axes[1]->SetAxisAngleInternalLowerLimit(-0.25);
        axes[1]->SetAxisAngleInternalUpperLimit(0.25);
        axes[2]->SetAxisAngleOutLowerLimit(-1.0);
        axes[2]->SetAxisAngleOutUpperLimit(0.95);
        ASSERT_TRUE(space.CheckAngularLimits()) << c.name;

        Axis& axis = *axes[c.axis];
        switch (c.which) {
            case IN: axis.SetAxisAngleIn(c.angle); break;
            case INTERNAL: axis.SetAxisAngleInternal(c.angle); break;
            case OUT: axis.SetAxisAngleOut(c.angle); break;
        }
        EXPECT_EQ(space.CheckAngularLimits(), c.within) << c.name;
    }
}

}  // namespace
