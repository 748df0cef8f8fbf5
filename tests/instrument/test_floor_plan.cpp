// The floor plan of the collision kernel: known objects at known angles give known corners and
// centres, the records point at the footprints the check compares, and the pairs it names are
// those that make `collides` true.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "instrument/collision_scene.h"
#include "instrument/floor_plan.h"
#include "instrument/instrument.h"
#include "tests/support/scene_fixtures.h"

namespace {

using collision::Footprint;
using collision::Pose;
constexpr t_real deg = std::numbers::pi / 180;

// Monochromator at the origin, the sample 4 along its arm, the analyser 3 along the sample's;
// one wall box across the y axis at y = 5.5 and one wall post on the x axis.
const char* const small_hall = R"(<?xml version="1.0"?>
<movrane>
  <ident>brenlo_movrane</ident>
  <instrument_space>
    <walls>
      <wall id="wall"><geometry><box><pos1>-1 5.5 0</pos1><pos2>1 5.5 0</pos2><depth>0.4</depth></box></geometry></wall>
      <wall id="post"><geometry><cylinder><pos>9 0 0</pos><radius>0.5</radius></cylinder></geometry></wall>
    </walls>
    <instrument>
      <monochromator>
        <pos>0 0</pos>
        <geometry_in><cylinder id="drum"><pos>0 0 0</pos><radius>0.8</radius></cylinder></geometry_in>
        <geometry_out><box id="mono arm"><pos1>1 0 0</pos1><pos2>3 0 0</pos2><depth>0.5</depth></box></geometry_out>
      </monochromator>
      <sample>
        <pos>4 0</pos>
        <geometry_internal><cylinder id="table"><pos>0.5 0 0</pos><radius>0.3</radius></cylinder></geometry_internal>
        <geometry_out><box id="sample arm"><pos1>0.5 0 0</pos1><pos2>2.5 0 0</pos2><depth>0.4</depth></box></geometry_out>
      </sample>
      <analyser>
        <pos>3 0</pos>
        <geometry_out><cylinder id="detector"><pos>1 0 0</pos><radius>0.25</radius></cylinder></geometry_out>
      </analyser>
    </instrument>
  </instrument_space>
</movrane>)";

InstrumentSpace small_space() {
    std::istringstream text(small_hall);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(text, tree);
    InstrumentSpace space;
    const auto [ok, msg] = InstrumentSpace::load(tree, space);
    EXPECT_TRUE(ok) << msg;
    return space;
}

// Monochromator arm, sample table, sample arm (radians); everything else at 0.
Pose pose(t_real mono_out, t_real sample_internal, t_real sample_out) {
    Pose p;
    p.out[0] = mono_out;
    p.internal[1] = sample_internal;
    p.out[1] = sample_out;
    return p;
}

const Footprint* find(const std::vector<Footprint>& fs, const std::string& name) {
    auto it = std::find_if(fs.begin(), fs.end(), [&name](const Footprint& f) { return f.name == name; });
    return it == fs.end() ? nullptr : &*it;
}

// The corners of a polygon as a set, rounded to 1e-9, whichever corner the list starts at.
std::set<std::pair<long long, long long>> corners(const std::vector<std::array<t_real, 2>>& points) {
    std::set<std::pair<long long, long long>> out;
    for (const auto& p : points)
        out.insert({std::llround(p[0] * 1e9), std::llround(p[1] * 1e9)});
    return out;
}

t_real signed_area2(const collision::footprint::t_poly& poly) {
    t_real a = 0;
    for (std::size_t i = 0; i < poly.size(); ++i)
        a += poly[i][0] * poly[(i + 1) % 4][1] - poly[i][1] * poly[(i + 1) % 4][0];
    return a;
}

TEST(FloorPlan, KnownObjectsAtKnownAngles) {
    struct Row {
        std::string at;
        Pose pose;
        std::string name;
        std::uint8_t axis, side;
        // a box's corners, or a circle's centre and radius
        std::vector<std::array<t_real, 2>> points;
        t_real radius = 0;
    };
    const Pose zero = pose(0, 0, 0), arm_up = pose(90 * deg, 0, 0), turned = pose(90 * deg, 90 * deg, -90 * deg);
    const std::vector<Row> rows{
        {"zero", zero, "wall", Footprint::WALL, 0, {{-1, 5.3}, {1, 5.3}, {1, 5.7}, {-1, 5.7}}},
        {"zero", zero, "post", Footprint::WALL, 0, {{9, 0}}, 0.5},
        {"zero", zero, "drum", 0, 0, {{0, 0}}, 0.8},
        {"zero", zero, "mono arm", 0, 2, {{1, -0.25}, {3, -0.25}, {3, 0.25}, {1, 0.25}}},
        {"zero", zero, "table", 1, 1, {{4.5, 0}}, 0.3},
        {"zero", zero, "sample arm", 1, 2, {{4.5, -0.2}, {6.5, -0.2}, {6.5, 0.2}, {4.5, 0.2}}},
        {"zero", zero, "detector", 2, 2, {{8, 0}}, 0.25},
        // the arm turned to +y carries the sample and everything after it along
        {"arm up", arm_up, "drum", 0, 0, {{0, 0}}, 0.8},
        {"arm up", arm_up, "mono arm", 0, 2, {{-0.25, 1}, {0.25, 1}, {0.25, 3}, {-0.25, 3}}},
        {"arm up", arm_up, "table", 1, 1, {{0, 4.5}}, 0.3},
        {"arm up", arm_up, "sample arm", 1, 2, {{-0.2, 4.5}, {0.2, 4.5}, {0.2, 6.5}, {-0.2, 6.5}}},
        {"arm up", arm_up, "detector", 2, 2, {{0, 8}}, 0.25},
        // the table turns on its own; the sample arm turns back to +x
        {"turned", turned, "table", 1, 1, {{-0.5, 4}}, 0.3},
        {"turned", turned, "sample arm", 1, 2, {{0.5, 3.8}, {2.5, 3.8}, {2.5, 4.2}, {0.5, 4.2}}},
        {"turned", turned, "detector", 2, 2, {{4, 4}}, 0.25},
        {"turned", turned, "wall", Footprint::WALL, 0, {{-1, 5.3}, {1, 5.3}, {1, 5.7}, {-1, 5.7}}},
    };
    const collision::Scene scene(small_space());
    for (const Row& row : rows) {
        const std::vector<Footprint> fs = collision::footprints(scene, row.pose);
        EXPECT_EQ(fs.size(), 7u) << row.at;
        const Footprint* f = find(fs, row.name);
        ASSERT_NE(f, nullptr) << row.at << ": no " << row.name;
        EXPECT_EQ(int(f->axis), int(row.axis)) << row.at << ", " << row.name;
        EXPECT_EQ(int(f->side), int(row.side)) << row.at << ", " << row.name;
        ASSERT_EQ(f->is_poly, row.points.size() == 4) << row.at << ", " << row.name;
        if (f->is_poly) {
            std::vector<std::array<t_real, 2>> got;
            for (const t_vec2& v : f->poly)
                got.push_back({v[0], v[1]});
            EXPECT_EQ(corners(got), corners(row.points)) << row.at << ", " << row.name;
            EXPECT_GT(signed_area2(f->poly), 0) << row.at << ", " << row.name << ": not counter-clockwise";
        } else {
            const auto& [centre, radius] = f->circle;
            EXPECT_NEAR(centre[0], row.points[0][0], 1e-12) << row.at << ", " << row.name;
            EXPECT_NEAR(centre[1], row.points[0][1], 1e-12) << row.at << ", " << row.name;
            EXPECT_EQ(radius, row.radius) << row.at << ", " << row.name;
        }
    }
}

// The axes' frames: where each axis stands and where its beam leaves, per pose.
TEST(FloorPlan, AxisFramesCarryTheBeam) {
    struct Row {
        std::string at;
        Pose pose;
        std::array<std::array<t_real, 2>, 3> position;
        std::array<t_real, 3> outgoing;  // direction of the beam leaving each axis
    };
    const std::vector<Row> rows{
        {"zero", pose(0, 0, 0), {{{0, 0}, {4, 0}, {7, 0}}}, {0, 0, 0}},
        {"arm up", pose(90 * deg, 0, 0), {{{0, 0}, {0, 4}, {0, 7}}}, {90 * deg, 90 * deg, 90 * deg}},
        {"turned", pose(90 * deg, 90 * deg, -90 * deg), {{{0, 0}, {0, 4}, {3, 4}}}, {90 * deg, 0, 0}},
    };
    const collision::Scene scene(small_space());
    for (const Row& row : rows) {
        const collision::FloorPlan plan = collision::floor_plan(scene, row.pose);
        for (std::size_t a = 0; a < 3; ++a) {
            EXPECT_NEAR(plan.incoming[a].x, row.position[a][0], 1e-12) << row.at << ", axis " << a;
            EXPECT_NEAR(plan.incoming[a].y, row.position[a][1], 1e-12) << row.at << ", axis " << a;
            EXPECT_NEAR(std::atan2(plan.outgoing[a].s, plan.outgoing[a].c), row.outgoing[a], 1e-12)
                << row.at << ", axis " << a;
            EXPECT_EQ(plan.outgoing[a].x, plan.incoming[a].x) << row.at << ": an arm turns about its axis";
        }
    }
}

// The sample table (a3, the sample's internal angle) turns the table's objects about the
// sample's axis, from the beam's incoming direction; the arm and what hangs after it stay. A full
// turn is where the table started.
TEST(FloorPlan, TheSampleTableTurnsWithA3) {
    struct Row {
        t_real a3;
        std::array<t_real, 2> table;  // the centre of the table's cylinder
        t_real frame;                 // the direction of the table's frame
    };
    const std::vector<Row> rows{
        {0, {4.5, 0}, 0},         {90 * deg, {4, 0.5}, 90 * deg},  {-90 * deg, {4, -0.5}, -90 * deg},
        {360 * deg, {4.5, 0}, 0}, {450 * deg, {4, 0.5}, 90 * deg},
    };
    const collision::Scene scene(small_space());
    const collision::FloorPlan still = collision::floor_plan(scene, pose(0, 0, 0));
    for (const Row& row : rows) {
        const collision::FloorPlan plan = collision::floor_plan(scene, pose(0, row.a3, 0));
        const Footprint* table = find(plan.footprints, "table");
        ASSERT_NE(table, nullptr);
        const auto& [centre, radius] = table->circle;
        EXPECT_NEAR(centre[0], row.table[0], 1e-12) << "a3 " << row.a3 / deg;
        EXPECT_NEAR(centre[1], row.table[1], 1e-12) << "a3 " << row.a3 / deg;
        const collision::footprint::Frame& frame = plan.internal[1];
        EXPECT_NEAR(std::atan2(frame.s, frame.c), row.frame, 1e-12) << "a3 " << row.a3 / deg;
        EXPECT_NEAR(frame.x, 4, 1e-12) << "a3 " << row.a3 / deg;
        EXPECT_NEAR(frame.y, 0, 1e-12) << "a3 " << row.a3 / deg;
        for (const char* name : {"sample arm", "detector"}) {
            const Footprint *f = find(plan.footprints, name), *g = find(still.footprints, name);
            ASSERT_TRUE(f && g) << name;
            EXPECT_EQ(f->poly, g->poly) << "a3 " << row.a3 / deg << ", " << name;
            EXPECT_EQ(f->circle, g->circle) << "a3 " << row.a3 / deg << ", " << name;
        }
    }
}

// The named pairs at known poses, by the objects' names, and the closest pair of a free one.
TEST(FloorPlan, CollidingAndClosestPairs) {
    using t_names = std::set<std::pair<std::string, std::string>>;
    struct Row {
        std::string at;
        Pose pose;
        t_names colliding;
        std::pair<std::string, std::string> closest;
        t_real distance;
        std::array<std::array<t_real, 2>, 2> nearest{};  // where the distance is above 0
    };
    const std::vector<Row> rows{
        // the detector 0.25 from the post's rim
        {"zero", pose(0, 0, 0), {}, {"post", "detector"}, 0.25, {{{8.5, 0}, {8.25, 0}}}},
        {"arm up", pose(90 * deg, 0, 0), {{"wall", "sample arm"}}, {"wall", "sample arm"}, 0},
        // the table turned towards the wall, 1 from it (the sample arm 1.1)
        {"turned", pose(90 * deg, 90 * deg, -90 * deg), {}, {"table", "wall"}, 1, {{{-0.5, 4.3}, {-0.5, 5.3}}}},
        // the sample arm swung back over the monochromator's arm, a pair that is not tested,
        // puts the detector into the drum
        {"back", pose(0, 0, 180 * deg), {{"drum", "detector"}}, {"drum", "detector"}, 0},
    };
    const collision::Scene scene(small_space());
    for (const Row& row : rows) {
        const collision::FloorPlan plan = collision::floor_plan(scene, row.pose);
        t_names named;
        for (const auto& [i, j] : plan.colliding)
            named.insert({plan.footprints[i].name, plan.footprints[j].name});
        EXPECT_EQ(named, row.colliding) << row.at;
        collision::Scratch scratch;
        EXPECT_EQ(plan.collides, collision::collides(scene, row.pose, scratch)) << row.at;
        EXPECT_EQ(plan.collides, !row.colliding.empty()) << row.at;
        ASSERT_TRUE(plan.has_closest) << row.at;
        EXPECT_EQ(std::pair(plan.footprints[plan.closest.first].name, plan.footprints[plan.closest.second].name),
                  row.closest)
            << row.at;
        EXPECT_NEAR(plan.distance, row.distance, 1e-12) << row.at;
        if (row.distance > 0) {
            const auto& [p, q] = plan.nearest;
            for (std::size_t k = 0; k < 2; ++k) {
                EXPECT_NEAR(p[k], row.nearest[0][k], 1e-12) << row.at;
                EXPECT_NEAR(q[k], row.nearest[1][k], 1e-12) << row.at;
            }
        }
    }
}

// On the example halls and random instruments at random poses: the pairs named are exactly the
// tested pairs that collide, so that none is named where nothing collides and one at least where
// something does; and every pair's indices point at the footprint that the check placed for it.
TEST(FloorPlan, PairsAgreeWithTheCheckOnRandomPoses) {
    std::vector<std::pair<std::string, InstrumentSpace>> spaces;
    spaces.emplace_back("instrument.xml", scene_fixtures::load_space("examples/instrument.xml"));
    spaces.emplace_back("crowded_hall.xml", scene_fixtures::load_space("examples/crowded_hall.xml"));
    for (unsigned seed = 1; seed <= 4; ++seed)
        spaces.emplace_back("random " + std::to_string(seed), scene_fixtures::random_space(seed));

    std::mt19937 rng(7);
    std::size_t hits = 0, misses = 0;
    for (const auto& [name, space] : spaces) {
        const collision::Scene scene(space);
        for (int trial = 0; trial < 200; ++trial) {
            const Pose p = scene_fixtures::random_pose(rng);
            collision::Scratch scratch;
            const bool hit = collision::collides(scene, p, scratch);
            (hit ? hits : misses)++;
            const std::vector<std::size_t> pairs = collision::colliding_pairs(scene, p);
            EXPECT_EQ(!pairs.empty(), hit) << name << ", trial " << trial;

            const collision::FloorPlan plan = collision::floor_plan(scene, p);
            ASSERT_EQ(plan.colliding.size(), pairs.size()) << name << ", trial " << trial;
            collision::place(scene, p, scratch);
            for (std::size_t k = 0; k < scene.GetPairs().size(); ++k) {
                const collision::TestedPair& pair = scene.GetPairs()[k];
                for (const collision::FootprintRef& ref : {pair.a, pair.b}) {
                    const Footprint& f = plan.footprints.at(collision::footprint_index(scene, ref));
                    ASSERT_EQ(f.axis, ref.axis) << name;
                    ASSERT_EQ(f.is_poly, ref.is_poly) << name;
                    ASSERT_EQ(f.name, collision::name_of(scene, ref)) << name;
                    if (ref.axis == Footprint::WALL)
                        continue;
                    if (f.is_poly) {
                        const auto& placed = scratch.polys[ref.axis][ref.index];
                        for (std::size_t v = 0; v < 4; ++v)
                            ASSERT_TRUE(f.poly[v][0] == placed[v][0] && f.poly[v][1] == placed[v][1]) << name;
                    } else {
                        ASSERT_EQ(std::get<0>(f.circle)[0], std::get<0>(scratch.circles[ref.axis][ref.index])[0]);
                        ASSERT_EQ(std::get<0>(f.circle)[1], std::get<0>(scratch.circles[ref.axis][ref.index])[1]);
                    }
                }
            }
            if (plan.has_closest && plan.distance > 0) {
                const auto& [p, q] = plan.nearest;
                EXPECT_NEAR(std::hypot(p[0] - q[0], p[1] - q[1]), plan.distance, 1e-9) << name << ", trial " << trial;
            }
            for (std::size_t k = 0; k < pairs.size(); ++k) {
                const collision::TestedPair& pair = scene.GetPairs()[pairs[k]];
                EXPECT_EQ(plan.colliding[k], std::pair(collision::footprint_index(scene, pair.a),
                                                       collision::footprint_index(scene, pair.b)))
                    << name;
            }
        }
    }
    // both verdicts must be common, or the agreement says little
    EXPECT_GT(hits, 200u);
    EXPECT_GT(misses, 200u);
}

TEST(FloorPlan, AnAngleThatIsNoNumberCannotBePlaced) {
    const collision::Scene scene(small_space());
    Pose p = pose(0, 0, 0);
    p.internal[2] = std::numeric_limits<t_real>::quiet_NaN();
    EXPECT_THROW(collision::floor_plan(scene, p), std::invalid_argument);
    EXPECT_THROW(collision::footprints(scene, p), std::invalid_argument);
    EXPECT_TRUE(collision::colliding_pairs(scene, p).empty());
}

// The space's own entry: its current angles, its epsilon and polygon method.
TEST(FloorPlan, TheSpaceAtItsAngles) {
    InstrumentSpace space = small_space();
    space.GetInstrument().GetMonochromator().SetAxisAngleOut(90 * deg);
    collision::FloorPlan plan = space.GetFloorPlan();
    ASSERT_EQ(plan.colliding.size(), 1u);
    EXPECT_TRUE(plan.collides);
    EXPECT_EQ(plan.footprints[plan.colliding[0].second].name, "sample arm");
    // with the box tests off, the wall box and the sample arm no longer collide
    space.SetPolyIntersectionMethod(2);
    plan = space.GetFloorPlan();
    EXPECT_FALSE(plan.collides);
    EXPECT_TRUE(plan.colliding.empty());
    EXPECT_EQ(plan.collides, space.CheckCollision2D());
}

}  // namespace
