// Geometry objects, axes, instrument and instrument space: properties, transforms, copies,
// signals, object editing and dragging.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <thread>
#include <variant>

#include <boost/property_tree/xml_parser.hpp>

#include "instrument/instrument.h"

namespace {

using t_ptree = boost::property_tree::ptree;
constexpr t_real pi = std::numbers::pi_v<t_real>;
// Default tolerance for values that went through trigonometric functions or matrix products. The
// drag tests and the sphere radius check use 1e-9 instead.
constexpr t_real eps = 1e-12;

t_vec v(std::initializer_list<t_real> values) { return numx::create<t_vec>(values); }

// The size check comes first because the loop indexes both vectors. ASSERT_EQ leaves only this
// helper, so after a size mismatch the calling test still goes on to its next statement.
void expect_vec(const t_vec& actual, const t_vec& expected, t_real tol = eps) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tol) << "component " << i;
}

// Appends the homogeneous 1 so that the translation part of the matrix takes effect. The result
// therefore has four components, and expected values compared with it must end in 1. The point
// needs at least three components, since x, y and z are read without a check.
t_vec to_world(const t_mat& trafo, const t_vec& pt) {
    using namespace numx_ops;
    return trafo * v({pt[0], pt[1], pt[2], 1});
}

// Keeps the order of the properties, so comparing the result with a list checks the order as well
// as the names.
std::vector<std::string> keys(const std::vector<ObjectProperty>& props) {
    std::vector<std::string> names;
    for (const auto& prop : props)
        names.push_back(prop.key);
    return names;
}

// The returned tree is a nameless root above the parsed elements. Text with an outer element needs
// get_child first, as with "geo" and "s", while the axis tests pass bare sibling elements such as
// pos or angle_in and hand the root straight to Load. Malformed text makes read_xml throw, which
// fails the test.
t_ptree parse_xml(const std::string& text) {
    std::istringstream istr(text);
    t_ptree tree;
    boost::property_tree::read_xml(istr, tree);
    return tree;
}

// The height is fixed at 1, so a box with its end points at z = 0 has its centre at z = 0.5.
// Several tests below count on this.
std::shared_ptr<BoxGeometry> make_box(const std::string& id, const t_vec& p1, const t_vec& p2, t_real depth = 0.2) {
    auto box = std::make_shared<BoxGeometry>();
    box->SetId(id);
    box->SetProperties({{"position 1", p1}, {"position 2", p2}, {"height", 1.}, {"depth", depth}});
    return box;
}

}  // namespace

// ----------------------------------------------------------------------------
// geometry objects
// ----------------------------------------------------------------------------

TEST(Geometry, PropertyNamesInOrder) {
    using names = std::vector<std::string>;
    // The order is part of what callers use: other tests here read the end points of a box as
    // entries 0 and 1 of this list.
    EXPECT_EQ(keys(BoxGeometry().GetProperties()),
              (names{"position 1", "position 2", "height", "depth", "colour", "texture"}));
    EXPECT_EQ(keys(CylinderGeometry().GetProperties()), (names{"position", "height", "radius", "colour", "texture"}));
    EXPECT_EQ(keys(SphereGeometry().GetProperties()), (names{"position", "radius", "colour", "texture"}));
}

TEST(Geometry, SetPropertiesChecksTheValueType) {
    BoxGeometry box;
    // The order of the entries matters. The valid height comes first, the unknown key is passed
    // over without an error, the string for the depth throws, and the texture after it must not be
    // reached.
    const std::vector<ObjectProperty> props = {
        {"height", 2.}, {"no such key", 3}, {"depth", std::string("thick")}, {"texture", std::string("wood")}};
    EXPECT_THROW(box.SetProperties(props), std::bad_variant_access);
    EXPECT_EQ(box.GetHeight(), 2.);  // applied before the bad entry
    // A fresh box has depth 0, so this shows that the bad entry changed nothing. The file loader
    // starts from other defaults, see FactoryReadsKnownElements.
    EXPECT_EQ(box.GetDepth(), 0.);
    EXPECT_EQ(box.GetTexture(), "");

    box.SetProperties({{"position 1", v({0, 0, 0})}, {"position 2", v({3, 4, 0})}});
    EXPECT_NEAR(box.GetLength(), 5., eps);

    // Positions of other sizes, as scripts and files may give them: the frame uses x, y, z.
    box.SetProperties({{"position 1", v({0, 0})}, {"position 2", v({3, 0, 0, 4})}});
    // The differences are 3 in the first component and 4 in the fourth, which gives sqrt(9 + 16) =
    // 5. The centre has x = (0 + 3) / 2 = 1.5 and z = 2 / 2 = 1, because the height of 2 from the
    // earlier throwing call is still set.
    EXPECT_NEAR(box.GetLength(), 5., eps);
    expect_vec(box.GetCentre(), v({1.5, 0, 1}));
}

// The entries before a bad one stay applied, and the cached transform and the box length must
// follow them, although the call throws.
TEST(Geometry, ThrowingSetPropertiesLeavesAConsistentObject) {
    struct Case {
        std::string name;
        std::shared_ptr<Geometry> obj;
        std::vector<ObjectProperty> props;
        t_vec centre;
    };
    // Each list puts its wrongly typed value last, so the entries before it must show in the
    // centre. The box gets x = (10 + 14) / 2 = 12 and stays at z = 0 because its height is still
    // 0. The sphere takes its radius first and is lifted to z = 2 / 2 = 1, although its position
    // is then refused.
    const std::vector<Case> cases = {
        {"box",
         std::make_shared<BoxGeometry>(),
         {{"position 1", v({10, 0, 0})}, {"position 2", v({14, 0, 0})}, {"height", std::string("tall")}},
         v({12, 0, 0})},
        {"cylinder",
         std::make_shared<CylinderGeometry>(),
         {{"position", v({3, 4, 0})}, {"radius", v({1})}},
         v({3, 4, 0})},
        {"sphere", std::make_shared<SphereGeometry>(), {{"radius", 2.}, {"position", 1.}}, v({0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this call the transform might be computed for the first time after the throw,
        // and a missing invalidation would go unnoticed.
        c.obj->GetTrafo();  // a cached transform that the change makes stale
        EXPECT_THROW(c.obj->SetProperties(c.props), std::bad_variant_access);
        expect_vec(c.obj->GetCentre(), c.centre);
    }
    // The length is kept apart from the transform and needs its own check: 14 - 10 = 4.
    EXPECT_NEAR(std::dynamic_pointer_cast<BoxGeometry>(cases[0].obj)->GetLength(), 4., eps);
}

TEST(Geometry, TransformsAndCentres) {
    struct Case {
        std::string name;
        std::shared_ptr<Geometry> obj;
        t_vec centre;
    };
    auto cyl = std::make_shared<CylinderGeometry>();
    cyl->SetProperties({{"position", v({1, 2, 3})}, {"height", 4.}, {"radius", 0.5}});
    auto sphere = std::make_shared<SphereGeometry>();
    sphere->SetProperties({{"position", v({1, 2, 3})}, {"radius", 2.}});
    // A position marks the foot of the object, and the centre lies above it: 1 / 2 = 0.5 for the
    // box, 3 + 4 / 2 = 5 for the cylinder and 3 + 2 / 2 = 4 for the sphere.
    const std::vector<Case> cases = {
        {"box", make_box("b", v({1, 1, 0}), v({1, 3, 0})), v({1, 2, 0.5})},
        {"cylinder: middle of the axis", cyl, v({1, 2, 5})},
        {"sphere: lifted by half the radius", sphere, v({1, 2, 4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_vec(c.obj->GetCentre(), c.centre);

        // A two-component centre moves the object to z = 0.
        c.obj->SetCentre(v({-1, 5}));
        expect_vec(c.obj->GetCentre(), v({-1, 5, 0}));
    }

    // The box's long side follows the line from position 1 to position 2.
    auto box = make_box("b", v({1, 1, 0}), v({1, 3, 0}));
    // The box is 2 long and centred at (1, 2, 0.5), so one unit along its local x axis ends at
    // position 2, raised to half the height.
    expect_vec(to_world(box->GetTrafo(), v({1, 0, 0})), v({1, 3, 0.5, 1}));
}

// A positive angle turns counterclockwise about the centre. Position 1 lies at (-1, 0) relative to
// the centre (2, 0), and a quarter turn takes it to (0, -1), so it ends at (2, -1). Length and
// centre must not change. For a cylinder the call is accepted but leaves the position alone.
TEST(Geometry, RotateTurnsOnlyBoxes) {
    auto box = make_box("b", v({1, 0, 0}), v({3, 0, 0}));
    box->Rotate(pi / 2.);
    auto props = box->GetProperties();
    expect_vec(std::get<t_vec>(props[0].value), v({2, -1, 0}));
    expect_vec(std::get<t_vec>(props[1].value), v({2, 1, 0}));
    expect_vec(box->GetCentre(), v({2, 0, 0.5}));
    EXPECT_NEAR(box->GetLength(), 2., eps);

    CylinderGeometry cyl;
    cyl.SetPos(v({1, 0, 0}));
    cyl.Rotate(pi / 2.);
    expect_vec(cyl.GetPos(), v({1, 0, 0}));
}

// The centre is at y = 1, so a length of 4 puts the ends at 1 - 2 = -1 and 1 + 2 = 3. The end
// points come back with z = 0 although they were given with z = 2.
TEST(Geometry, SetLengthKeepsTheCentreAndDirection) {
    auto box = make_box("b", v({0, 0, 2}), v({0, 2, 2}));
    box->SetLength(4);
    auto props = box->GetProperties();
    expect_vec(std::get<t_vec>(props[0].value), v({0, -1, 0}));
    expect_vec(std::get<t_vec>(props[1].value), v({0, 3, 0}));
}

// Coincident end points give no direction: the box must stay finite.
TEST(Geometry, BoxWithCoincidentPositionsStaysFinite) {
    auto box = make_box("b", v({1, 1, 0}), v({1, 1, 0}));
    // Normalising a zero direction would divide by zero and fill the matrix with NaN, which
    // isfinite catches.
    for (t_real x : box->GetTrafo().data())
        EXPECT_TRUE(std::isfinite(x));
    expect_vec(box->GetCentre(), v({1, 1, 0.5}));

    // With no direction to keep, the box grows along the x axis: one unit to either side of (1,
    // 1).
    box->SetLength(2);
    auto props = box->GetProperties();
    expect_vec(std::get<t_vec>(props[0].value), v({0, 1, 0}));
    expect_vec(std::get<t_vec>(props[1].value), v({2, 1, 0}));
    for (t_real x : box->GetTrafo().data())
        EXPECT_TRUE(std::isfinite(x));
}

// Vertices are not shared between triangles, so there are three for each one, but a single normal
// per triangle. A box needs 12, two for each of its six faces.
TEST(Geometry, TriangleCounts) {
    struct Case {
        std::shared_ptr<Geometry> obj;
        std::size_t triangles;
    };
    auto sphere = std::make_shared<SphereGeometry>();
    sphere->SetRadius(2);
    for (const Case& c : {Case{make_box("b", v({0, 0, 0}), v({2, 0, 0})), 12},
                          Case{std::make_shared<CylinderGeometry>(), 124}, Case{sphere, 320}}) {
        auto [verts, normals, uvs] = c.obj->GetTriangles();
        EXPECT_EQ(verts.size(), 3 * c.triangles);
        EXPECT_EQ(normals.size(), c.triangles);
    }
    auto [verts, normals, uvs] = sphere->GetTriangles();
    // The vertices are in the local frame around the origin, so each one's distance from the
    // origin is the radius. The lift by half the radius belongs to the transform and does not show
    // here.
    for (const t_vec& vert : verts)
        EXPECT_NEAR(numx::norm(vert), 2., 1e-9);
}

TEST(Geometry, FactoryReadsKnownElements) {
    // The input covers the tolerant parts of the reader: coordinates separated by a comma or a
    // space, a missing z that becomes 0, an arithmetic expression (2*3 gives 6), a number that
    // cannot be read, missing ids and an unknown element.
    const t_ptree tree = parse_xml(
        "<geo><box id=\"a\"><pos1>0, 1</pos1><pos2>2 1 0</pos2></box><cone id=\"c\"/>"
        "<cylinder><radius>$</radius><height>2*3</height></cylinder><sphere id=\"s\"/></geo>");

    // The capture must enclose the load alone, because the message is compared in full. An unknown
    // element is reported and skipped, and the load still succeeds with the other three objects.
    testing::internal::CaptureStderr();
    auto [ok, objs] = Geometry::load(tree.get_child("geo"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown geometry type \"cone\".\n");
    EXPECT_TRUE(ok);
    ASSERT_EQ(objs.size(), 3u);

    auto box = std::dynamic_pointer_cast<BoxGeometry>(objs[0]);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetId(), "a");
    EXPECT_EQ(box->GetHeight(), 1.);  // file defaults
    EXPECT_EQ(box->GetDepth(), 0.1);
    EXPECT_EQ(box->GetLength(), 2.);
    expect_vec(std::get<t_vec>(box->GetProperties()[0].value), v({0, 1, 0}));

    auto cyl = std::dynamic_pointer_cast<CylinderGeometry>(objs[1]);
    ASSERT_TRUE(cyl);
    EXPECT_EQ(cyl->GetId(), "");
    EXPECT_EQ(cyl->GetHeight(), 6.);
    EXPECT_EQ(cyl->GetRadius(), 0.1);  // unreadable text: the file default
    EXPECT_EQ(objs[2]->GetType(), GeometryType::SPHERE);

    // No elements at all counts as success too.
    EXPECT_TRUE(std::get<0>(Geometry::load(t_ptree{})));
}

// Copies of a space share their objects and are read from several threads at once.
TEST(Geometry, SharedTransformCacheReadFromThreads) {
    auto box = make_box("b", v({0, 0, 0}), v({0, 2, 0}));
    for (int round = 0; round < 20; ++round) {
        // Changing the height makes the cached transform stale, so in every round the four threads
        // meet a cache that has to be rebuilt. Without this, only the first round would test
        // concurrent filling.
        box->SetHeight(1 + round);
        std::vector<std::thread> threads;
        std::vector<t_vec> centres(4);
        // The index is captured by value because the loop variable changes while the threads run.
        // Each thread writes its own element of a vector that is already at full size, so the test
        // itself adds no data race.
        for (std::size_t t = 0; t < centres.size(); ++t)
            threads.emplace_back([&, t] { centres[t] = box->GetCentre(); });
        for (auto& thread : threads)
            thread.join();
        for (const t_vec& centre : centres)
            expect_vec(centre, v({0, 1, (1. + round) / 2.}));
    }
}

// ----------------------------------------------------------------------------
// axes
// ----------------------------------------------------------------------------

TEST(Axis, FreshAxisDefaults) {
    Axis axis("a");
    const auto props = axis.GetProperties();
    // Properties give angles in degrees, while the getters checked at the end return radians. The
    // key "incoming angle upper_limit" has an underscore where the other limits have a space, and
    // it must be used in exactly this form.
    const std::vector<std::pair<std::string, t_real>> expected = {
        {"incoming angle lower limit", -180}, {"incoming angle upper_limit", 180},
        {"internal angle lower limit", -180}, {"internal angle upper limit", 180},
        {"outgoing angle lower limit", -180}, {"outgoing angle upper limit", 180},
        {"incoming angular speed", 1},        {"internal angular speed", 1},
        {"outgoing angular speed", 1},
    };
    ASSERT_EQ(props.size(), expected.size());
    for (std::size_t i = 0; i < props.size(); ++i) {
        EXPECT_EQ(props[i].key, expected[i].first);
        EXPECT_NEAR(std::get<t_real>(props[i].value), expected[i].second, eps);
    }
    EXPECT_EQ(axis.GetAxisAngleInternalLowerLimit(), -pi);
    EXPECT_EQ(axis.GetAxisAngleOutUpperLimit(), pi);
    EXPECT_EQ(axis.GetAxisAngleOutSpeed(), 1.);
}

TEST(Axis, SetPropertiesConvertsLimits) {
    struct Case {
        std::string key;
        t_real value;
        // A pointer to the getter that belongs to the key, so that each row shows that its key
        // reaches the right member.
        t_real (Axis::*getter)() const;
        t_real expected;
    };
    // Limits are converted from degrees to radians, for example 30 to pi / 6, but speeds pass
    // through unchanged. The row with the unknown name expects pi, the default limit, because
    // unknown keys are ignored.
    const std::vector<Case> cases = {
        {"incoming angle lower limit", -90, &Axis::GetAxisAngleInLowerLimit, -pi / 2},
        {"incoming angle upper_limit", 90, &Axis::GetAxisAngleInUpperLimit, pi / 2},
        {"incoming angle upper limit", 45, &Axis::GetAxisAngleInUpperLimit, pi},  // not a name of the axis
        {"internal angle lower limit", -45, &Axis::GetAxisAngleInternalLowerLimit, -pi / 4},
        {"internal angle upper limit", 45, &Axis::GetAxisAngleInternalUpperLimit, pi / 4},
        {"outgoing angle lower limit", 30, &Axis::GetAxisAngleOutLowerLimit, pi / 6},
        {"outgoing angle upper limit", 60, &Axis::GetAxisAngleOutUpperLimit, pi / 3},
        {"incoming angular speed", 2, &Axis::GetAxisAngleInSpeed, 2},
        {"internal angular speed", 3, &Axis::GetAxisAngleInternalSpeed, 3},
        {"outgoing angular speed", 4, &Axis::GetAxisAngleOutSpeed, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new axis for each row keeps a value set by one key from hiding the failure of another.
        Axis axis("a");
        axis.SetProperties({{c.key, c.value}});
        EXPECT_NEAR((axis.*c.getter)(), c.expected, eps);
    }

    Axis axis("a");
    // The literal 5 is an int, and the property accepts only t_real, so it throws without being
    // converted. The speed set just before it stays, as with the geometry objects.
    EXPECT_THROW(axis.SetProperties({{"outgoing angular speed", 2.}, {"internal angular speed", 5}}),
                 std::bad_variant_access);
    EXPECT_EQ(axis.GetAxisAngleOutSpeed(), 2.);
}

TEST(Axis, ChainedTransforms) {
    Axis mono("mono");
    Axis sample("sample", &mono);
    // The chain is linked in both directions: the constructor gives the sample its previous axis,
    // and this call tells the monochromator which axis comes next.
    mono.SetNextAxis(&sample);
    sample.Load(parse_xml("<pos>1 0</pos>"));
    // The sample sits one unit along the outgoing direction of the monochromator, which stands at
    // the origin. A quarter turn moves it from (1, 0) to (0, 1).
    mono.SetAxisAngleOut(pi / 2);
    expect_vec(to_world(sample.GetTrafo(), v({0, 0, 0})), v({0, 1, 0, 1}));

    // A change of the previous axis reaches the next one.
    mono.SetAxisAngleOut(pi);
    expect_vec(to_world(sample.GetTrafo(), v({0, 0, 0})), v({-1, 0, 0, 1}));

    // The outgoing arm turns with the incoming frame only.
    sample.SetAxisAngleInternal(pi / 6);
    sample.SetAxisAngleOut(pi / 3);
    const t_vec arm = to_world(sample.GetTrafo(AxisAngle::OUTGOING), v({1, 0, 0}));
    expect_vec(arm, v({-1 - std::cos(pi / 3), -std::sin(pi / 3), 0, 1}));
    const t_vec table = to_world(sample.GetTrafo(AxisAngle::INTERNAL), v({1, 0, 0}));
    expect_vec(table, v({-1 - std::cos(pi / 6), -std::sin(pi / 6), 0, 1}));
}

TEST(Axis, ObjectLookUp) {
    Axis axis("a");
    // The id "x" is used twice, for a box on the incoming frame and a cylinder on the internal
    // one, so the lookups below show which is found first. The sphere has no id.
    axis.Load(
        parse_xml("<geometry_in><box id=\"x\"/></geometry_in><geometry_internal><box id=\"y\"/>"
                  "<cylinder id=\"x\"/></geometry_internal><geometry_out><sphere/></geometry_out>"));
    EXPECT_TRUE(axis.IsObjectOnAxis("x", AxisAngle::INCOMING));
    EXPECT_TRUE(axis.IsObjectOnAxis("a", AxisAngle::OUTGOING));  // no id: the axis's
    EXPECT_FALSE(axis.IsObjectOnAxis("y", AxisAngle::OUTGOING));
    // A value outside the enumeration matches no object here, but GetComps answers it with the
    // incoming list. The addresses are compared to show that it is that very list.
    EXPECT_FALSE(axis.IsObjectOnAxis("x", static_cast<AxisAngle>(3)));
    EXPECT_EQ(&axis.GetComps(static_cast<AxisAngle>(7)), &axis.GetComps(AxisAngle::INCOMING));

    // The first match, searched incoming, internal, outgoing.
    EXPECT_EQ(axis.GetProperties("x").size(), 6u);
    auto [found, obj] = axis.SetProperties("x", {{"height", 7.}});
    EXPECT_TRUE(found);
    EXPECT_EQ(obj, axis.GetComps(AxisAngle::INCOMING)[0]);
    EXPECT_TRUE(axis.GetProperties("nothing").empty());
    EXPECT_EQ(axis.SetProperties("nothing", {}), std::make_tuple(false, std::shared_ptr<Geometry>{}));
}

TEST(Axis, ClearKeepsAnglesAndDropsLimits) {
    Axis axis("a");
    axis.Load(
        parse_xml("<angle_in>10</angle_in><angle_out_lower_limit>-20</angle_out_lower_limit>"
                  "<angle_in_speed>2</angle_in_speed><geometry_in><box/></geometry_in>"));
    // Shows that the limit was written before Clear, so its absence afterwards is really the
    // effect of Clear.
    ASSERT_TRUE(axis.Save().get_optional<t_real>("angle_out_lower_limit"));
    axis.Clear();

    EXPECT_NEAR(axis.GetAxisAngleIn(), 10. / 180. * pi, eps);
    EXPECT_TRUE(axis.GetComps().empty());
    // Limits and speeds that are no longer set are left out of the saved tree, whereas the
    // geometry node is written even with no components. The angle is saved in degrees again.
    const t_ptree saved = axis.Save();
    for (const char* key : {"angle_out_lower_limit", "angle_in_speed"})
        EXPECT_FALSE(saved.get_child_optional(key)) << key;
    EXPECT_TRUE(saved.get_child_optional("geometry_in"));
    EXPECT_NEAR(saved.get<t_real>("angle_in"), 10., 1e-12);
}

// ----------------------------------------------------------------------------
// instrument and instrument space
// ----------------------------------------------------------------------------

class SpaceTest : public testing::Test {
protected:
    void SetUp() override {
        // The monochromator stands at the origin. The sample lies 2 units along its outgoing
        // direction of 80 degrees, and the analyser 1 unit along that of the sample. Both walls
        // have the same id on purpose, so that tests can tell whether an operation takes the first
        // match. If loading fails, the fatal assertion keeps the test body from running.
        const t_ptree tree = parse_xml(
            "<s><walls><wall id=\"w\"><geometry><box id=\"wall box\"><pos1>5 5 0</pos1><pos2>7 5 0</pos2></box>"
            "<box id=\"wall box\"><pos1>5 6 0</pos1><pos2>7 6 0</pos2></box></geometry></wall></walls>"
            "<instrument><monochromator><angle_out>80</angle_out></monochromator>"
            "<sample><pos>2 0</pos><geometry_internal><cylinder id=\"table\"/></geometry_internal></sample>"
            "<analyser><pos>1 0</pos><angle_out>30</angle_out><geometry_internal><box id=\"ana\"/></geometry_internal>"
            "<geometry_out><box id=\"det\"/></geometry_out></analyser></instrument></s>");
        ASSERT_TRUE(space.Load(tree.get_child("s")));
    }

    // These return references into the space, so a test changes the instrument itself and not a
    // copy.
    Axis& mono() { return space.GetInstrument().GetMonochromator(); }
    Axis& sample() { return space.GetInstrument().GetSample(); }
    Axis& ana() { return space.GetInstrument().GetAnalyser(); }

    InstrumentSpace space;
};

TEST_F(SpaceTest, CopiesRelinkTheirAxesAndShareObjects) {
    space.SetEpsilon(0.01);
    auto copy = std::make_unique<InstrumentSpace>(space);
    // Epsilon is not copied along: a constructed copy starts at 1e-6, and an assigned space keeps
    // the value it had.
    EXPECT_EQ(copy->GetEpsilon(), 1e-6);

    InstrumentSpace assigned;
    assigned.SetEpsilon(0.5);
    assigned = space;
    EXPECT_EQ(assigned.GetEpsilon(), 0.5);

    // The copy's chain runs through its own axes, also after the source is gone.
    const t_vec before = to_world(sample().GetTrafo(), v({0, 0, 0}));
    {
        // The source dies at the end of this block. Links from the copy to axes of the source
        // would then dangle, and the transform read below would go through them.
        InstrumentSpace source = space;
        copy = std::make_unique<InstrumentSpace>(source);
    }
    // At angle 0 the sample of the copy moves to (2, 0), while that of the original must stay at
    // 80 degrees. This separates the two chains in both directions.
    copy->GetInstrument().GetMonochromator().SetAxisAngleOut(0);
    expect_vec(to_world(copy->GetInstrument().GetSample().GetTrafo(), v({0, 0, 0})), v({2, 0, 0, 1}));
    expect_vec(to_world(sample().GetTrafo(), v({0, 0, 0})), before);
    EXPECT_NEAR(mono().GetAxisAngleOut(), 80. / 180. * pi, eps);

    // Objects are shared.
    auto [found, wall] = copy->SetProperties("wall box", {{"height", 9.}});
    ASSERT_TRUE(found);
    EXPECT_EQ(wall, space.GetWalls()[0]);
    EXPECT_EQ(std::dynamic_pointer_cast<BoxGeometry>(space.GetWalls()[0])->GetHeight(), 9.);
}

// A change of the first axis reaches the last one's cached frame: the whole chain turns about
// the monochromator.
TEST_F(SpaceTest, MonochromatorAngleReachesTheAnalyser) {
    // Reading the transform first fills the caches along the chain. The later result is then right
    // only if the change at the first axis also invalidates the third, two links away.
    const t_vec before = to_world(ana().GetTrafo(AxisAngle::OUTGOING), v({1, 0, 0}));
    const t_real turn = 0.3;
    mono().SetAxisAngleOut(mono().GetAxisAngleOut() + turn);
    const t_vec after = to_world(ana().GetTrafo(AxisAngle::OUTGOING), v({1, 0, 0}));
    // The monochromator is at the origin, so turning the whole chain is a plain rotation of the
    // earlier point about z.
    expect_vec(after, v({std::cos(turn) * before[0] - std::sin(turn) * before[1],
                         std::sin(turn) * before[0] + std::cos(turn) * before[1], 0, 1}));
}

TEST_F(SpaceTest, UpdateSignals) {
    int instr_updates = 0, space_updates = 0;
    space.GetInstrument().AddUpdateSlot([&](const Instrument&) { ++instr_updates; });
    space.AddUpdateSlot([&](const InstrumentSpace&) { ++space_updates; });

    sample().SetAxisAngleOut(0.1);
    EXPECT_EQ(instr_updates, 1);
    // Blocking silences the instrument only, and the space still calls its own slots. That
    // space_updates is exactly 1 also shows that the angle changes of the sample did not reach the
    // listeners of the space.
    space.GetInstrument().SetBlockUpdates(true);
    sample().SetAxisAngleIn(0.1);
    space.EmitUpdate();
    EXPECT_EQ(instr_updates, 1);
    EXPECT_EQ(space_updates, 1);

    // Copies start without listeners and unblocked.
    InstrumentSpace copy = space;
    EXPECT_FALSE(copy.GetInstrument().GetBlockUpdates());
    copy.GetInstrument().GetSample().SetAxisAngleOut(0.2);
    copy.EmitUpdate();
    EXPECT_EQ(instr_updates, 1);
    EXPECT_EQ(space_updates, 1);

    // Clear drops the listeners.
    space.GetInstrument().SetBlockUpdates(false);
    space.Clear();
    sample().SetAxisAngleOut(0.3);
    space.EmitUpdate();
    EXPECT_EQ(instr_updates, 1);
    EXPECT_EQ(space_updates, 1);
}

TEST_F(SpaceTest, ObjectEditing) {
    // Deleting, renaming and rotating search the walls alone. An id found only on an axis is
    // treated like an unknown one.
    EXPECT_FALSE(space.DeleteObject("table"));  // axis components stay
    EXPECT_FALSE(space.RenameObject("table", "x"));
    EXPECT_EQ(space.RotateObject("table", 1.), std::make_tuple(false, std::shared_ptr<Geometry>{}));

    // Two walls match, and only the first is renamed. The second keeps its id and is what the
    // following rotation finds.
    EXPECT_TRUE(space.RenameObject("wall box", "first"));
    EXPECT_EQ(space.GetWalls()[0]->GetId(), "first");
    EXPECT_EQ(space.GetWalls()[1]->GetId(), "wall box");

    auto [rotated, wall] = space.RotateObject("wall box", pi / 2);
    EXPECT_TRUE(rotated);
    EXPECT_EQ(wall, space.GetWalls()[1]);
    // The second wall runs from (5, 6) to (7, 6) with its centre at (6, 6). A quarter turn takes
    // position 1 from (-1, 0) to (0, -1) relative to the centre, so it ends at (6, 5).
    expect_vec(std::get<t_vec>(wall->GetProperties()[0].value), v({6, 5, 0}));

    EXPECT_TRUE(space.DeleteObject("first"));
    EXPECT_TRUE(space.DeleteObject("wall box"));
    EXPECT_FALSE(space.DeleteObject("wall box"));
    EXPECT_TRUE(space.GetWalls().empty());

    // The id passed in goes only to objects without one: the cylinder becomes "new" and the box
    // stays "own".
    space.AddWall({std::make_shared<CylinderGeometry>(), make_box("own", v({0, 0, 0}), v({1, 0, 0}))}, "new");
    ASSERT_EQ(space.GetWalls().size(), 2u);
    EXPECT_EQ(space.GetWalls()[0]->GetId(), "new");
    EXPECT_EQ(space.GetWalls()[1]->GetId(), "own");

    // The space's own list, as a script may pass it: each wall once more, in order.
    const InstrumentSpace::t_walls before = space.GetWalls();
    space.AddWall(space.GetWalls(), "again");
    EXPECT_EQ(space.GetWalls(), (InstrumentSpace::t_walls{before[0], before[1], before[0], before[1]}));
}

TEST_F(SpaceTest, PropertiesFallBackToTheAxes) {
    // The count tells what was found: an axis has nine properties and a box six.
    EXPECT_EQ(space.GetProperties("sample").size(), 9u);
    EXPECT_EQ(space.GetProperties("wall box").size(), 6u);
    EXPECT_TRUE(space.GetProperties("table").empty());  // components only through their axis

    auto [found, obj] = space.SetProperties("analyser", {{"outgoing angle upper limit", 90.}});
    EXPECT_TRUE(found);
    // An axis is not a geometry object, so success comes with a null pointer. Callers must test
    // the flag, not the pointer, to know whether the name was found.
    EXPECT_EQ(obj, nullptr);
    EXPECT_NEAR(ana().GetAxisAngleOutUpperLimit(), pi / 2, eps);
    EXPECT_EQ(space.SetProperties("nothing", {}), std::make_tuple(false, std::shared_ptr<Geometry>{}));
}

TEST_F(SpaceTest, DragSampleAboutTheMonochromator) {
    struct Case {
        t_real start_deg, turn_deg, expected_deg;
    };
    // The last case crosses the half turn: 170 + 20 = 190 degrees must come back as -170.
    const std::vector<Case> cases = {{80, 10, 90}, {80, -100, -20}, {170, 20, -170}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start_deg + c.turn_deg);
        mono().SetAxisAngleOut(c.start_deg / 180. * pi);
        const t_vec pos = to_world(sample().GetTrafo(), v({0, 0, 0}));
        const t_real phi = (c.start_deg + c.turn_deg) / 180. * pi;

        // Grabbed off the station's centre: only the pointer's displacement counts.
        const t_real grab_x = pos[0] + 0.1, grab_y = pos[1] - 0.2;
        // A drag takes two kinds of call. The first, with true, records the start position; later
        // ones, with false, measure the pointer against the grab point.
        space.DragObject(true, "table", grab_x, grab_y, grab_x, grab_y);
        // The displacement is the new sample position, 2 units from the monochromator at angle
        // phi, minus the old one. Adding it to the grab point leaves the grab offset without
        // effect.
        space.DragObject(false, "table", grab_x, grab_y, grab_x + 2 * std::cos(phi) - pos[0],
                         grab_y + 2 * std::sin(phi) - pos[1]);
        EXPECT_NEAR(mono().GetAxisAngleOut(), c.expected_deg / 180. * pi, 1e-9);
        // The internal angle follows at half the outgoing one: 45, -10 and -85 degrees for the
        // three cases.
        EXPECT_NEAR(mono().GetAxisAngleInternal(), c.expected_deg / 360. * pi, 1e-9);
    }
}

TEST_F(SpaceTest, DragAnalyserAndDetector) {
    // Analyser table: the sample's outgoing angle follows; the analyser stays.
    const t_vec ana_pos = to_world(ana().GetTrafo(), v({0, 0, 0}));
    const t_vec sample_pos = to_world(sample().GetTrafo(), v({0, 0, 0}));
    const t_real beam = 80. / 180. * pi;  // direction of the beam arriving at the sample
    const t_real phi = 0.5;
    // One unit from the sample, the same distance at which the analyser already sits, turned by
    // phi from the arriving beam. The outgoing angle is measured from that beam, so the result is
    // phi itself and not 80 degrees plus phi.
    const t_vec target = v({sample_pos[0] + std::cos(beam + phi), sample_pos[1] + std::sin(beam + phi)});
    space.DragObject(true, "ana", 0, 0, 0, 0);
    space.DragObject(false, "ana", 0, 0, target[0] - ana_pos[0], target[1] - ana_pos[1]);
    EXPECT_NEAR(sample().GetAxisAngleOut(), phi, 1e-9);
    EXPECT_EQ(ana().GetAxisAngleInternal(), 0.);

    // Detector: the analyser's own outgoing and internal angles.
    space.DragObject(true, "det", 0, 0, 0, 0);
    const t_vec arm_end = to_world(ana().GetTrafo(AxisAngle::OUTGOING), v({2, 0, 0}));
    const t_vec centre = to_world(ana().GetTrafo(), v({0, 0, 0}));
    // Turn the arm end by a further 20 degrees about the analyser.
    const t_real turn = 20. / 180. * pi;
    const t_real dx = arm_end[0] - centre[0], dy = arm_end[1] - centre[1];
    const t_real nx = centre[0] + std::cos(turn) * dx - std::sin(turn) * dy;
    const t_real ny = centre[1] + std::sin(turn) * dx + std::cos(turn) * dy;
    space.DragObject(false, "det", 0, 0, nx - arm_end[0], ny - arm_end[1]);
    // The loaded 30 degrees plus the turn of 20 give 50, and the internal angle is again half of
    // that.
    EXPECT_NEAR(ana().GetAxisAngleOut(), 50. / 180. * pi, 1e-9);
    EXPECT_NEAR(ana().GetAxisAngleInternal(), 25. / 180. * pi, 1e-9);
}

// Before any start there is no start position: nothing may move.
TEST_F(SpaceTest, DragWithoutStartDoesNothing) {
    int updates = 0;
    space.AddUpdateSlot([&](const InstrumentSpace&) { ++updates; });
    space.AddWall({make_box("mover", v({0, 0, 0}), v({1, 0, 0}))}, "");
    const t_real a2 = mono().GetAxisAngleOut();
    // The fixture loads two walls, so the added one has index 2.
    const t_vec wall_centre = space.GetWalls()[2]->GetCentre();

    space.DragObject(false, "table", 0, 0, 1, 1);
    space.DragObject(false, "mover", 0, 0, 1, 1);
    EXPECT_EQ(mono().GetAxisAngleOut(), a2);
    expect_vec(space.GetWalls()[2]->GetCentre(), wall_centre);
    // Neither adding the wall nor the ignored drags sent an update.
    EXPECT_EQ(updates, 0);

    // A started drag moves the wall by the pointer's displacement, z unchanged.
    space.DragObject(true, "mover", 1, 1, 1, 1);
    space.DragObject(false, "mover", 1, 1, 2, -1);
    expect_vec(space.GetWalls()[2]->GetCentre(), v({wall_centre[0] + 1, wall_centre[1] - 2, wall_centre[2]}));
    // One update comes from the start call and one from the move. The pointer went from (1, 1) to
    // (2, -1), hence the shift by 1 and -2.
    EXPECT_EQ(updates, 2);
}
