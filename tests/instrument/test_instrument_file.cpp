// Reading and writing instrument files: the small example, loader messages, variables,
// the save/load round trip.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>

#include <unistd.h>

#include <boost/property_tree/xml_parser.hpp>

#include "instrument/file_values.h"
#include "instrument/instrument.h"
#include "instrument/own_stack.h"

namespace {

using t_ptree = boost::property_tree::ptree;
constexpr t_real pi = std::numbers::pi_v<t_real>;
// Absolute tolerance for values that went through arithmetic on the way in, such as degrees turned
// into radians or an evaluated expression. Values copied straight from text are compared with
// EXPECT_EQ instead, so a loss of digits there is not hidden.
constexpr t_real eps = 1e-12;

// The build has to define the macro as the root of the source tree; the sample data and the
// example hall are found by appending relative paths to it.
std::string source_dir() { return MOVRANE_SOURCE_DIR; }

std::string small_file() { return source_dir() + "/tests/instrument/data/small.xml"; }

// In a folder of this process's own: test runs beside this one (another build's) write files
// of the same names.
std::string write_temp(const std::string& name, const std::string& text) {
    const std::filesystem::path dir =
        std::filesystem::path(testing::TempDir()) / ("movrane-" + std::to_string(getpid()));
    // Creating a directory that already exists is no error, so the tests of one process can call
    // this repeatedly. A second call with the same name overwrites the earlier file.
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. A named stream would still hold the text in its buffer when the path is built, and
    // whoever opens the file must find it complete.
    std::ofstream(path) << text;
    return path;
}

t_real deg(t_real x) { return x / 180. * pi; }

// ASSERT_EQ leaves only this function, and for that it has to return void. A wrong length is
// reported once and the elements are then not touched, so the index below stays within the vector;
// the calling test carries on.
void expect_vec(const t_vec& v, std::initializer_list<t_real> expected) {
    ASSERT_EQ(v.size(), expected.size());
    std::size_t i = 0;
    // The index has already advanced when a failure message is built, hence the i - 1 there: a
    // mismatch in the first element is reported as component 0.
    for (t_real x : expected)
        EXPECT_NEAR(v[i++], x, eps) << "component " << i - 1;
}

// Every value of the small example, so that a loaded and a reloaded space are checked alike.
void expect_small_example(const InstrumentSpace& space) {
    EXPECT_EQ(space.GetFloorLenX(), 12.);
    EXPECT_EQ(space.GetFloorLenY(), 8.5);
    expect_vec(space.GetFloorColour(), {0.1, 0.2, 0.3});

    const auto& walls = space.GetWalls();
    ASSERT_EQ(walls.size(), 3u);
    EXPECT_EQ(walls[0]->GetId(), "north");
    EXPECT_EQ(walls[1]->GetId(), "pillars");  // no id of its own: the wall's
    EXPECT_EQ(walls[2]->GetId(), "ball");

    auto box = std::dynamic_pointer_cast<BoxGeometry>(walls[0]);
    // The cast gives a null pointer when the object is of another type. The assertion ends the
    // helper before the pointer is used, and the casts further down are guarded in the same way.
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->GetHeight(), 3., eps);  // HGT*1.5 with HGT = 2
    EXPECT_NEAR(box->GetDepth(), 0.2, eps);
    EXPECT_NEAR(box->GetLength(), 6., eps);
    expect_vec(box->GetColour(), {0.5, 0.5, 0.5});
    EXPECT_EQ(box->GetTexture(), "concrete");
    expect_vec(box->GetCentre(), {2., 3., 1.5});

    auto cyl = std::dynamic_pointer_cast<CylinderGeometry>(walls[1]);
    ASSERT_TRUE(cyl);
    expect_vec(cyl->GetPos(), {4., -2., 0.});
    EXPECT_NEAR(cyl->GetHeight(), 1., eps);  // file default
    EXPECT_NEAR(cyl->GetRadius(), 0.25, eps);
    expect_vec(cyl->GetColour(), {1., 0., 0.});
    EXPECT_EQ(cyl->GetTexture(), "");

    auto sphere = std::dynamic_pointer_cast<SphereGeometry>(walls[2]);
    ASSERT_TRUE(sphere);
    // Four components in the file stay four: vectors are not cut to three. expect_vec compares the
    // lengths first, so a dropped fourth component would fail here.
    expect_vec(sphere->GetPos(), {1., 2., 3., 4.});
    EXPECT_NEAR(sphere->GetRadius(), 0.1, eps);  // file default

    const Instrument& instr = space.GetInstrument();
    const Axis& mono = instr.GetMonochromator();
    expect_vec(mono.GetZeroPos(), {0., 0., 0.});
    EXPECT_NEAR(mono.GetAxisAngleIn(), 0., eps);
    EXPECT_NEAR(mono.GetAxisAngleInternal(), deg(45), eps);
    EXPECT_NEAR(mono.GetAxisAngleOut(), pi / 2., eps);
    EXPECT_NEAR(mono.GetAxisAngleOutLowerLimit(), deg(10), eps);
    EXPECT_NEAR(mono.GetAxisAngleOutUpperLimit(), deg(150), eps);
    EXPECT_NEAR(mono.GetAxisAngleInLowerLimit(), -pi, eps);
    EXPECT_NEAR(mono.GetAxisAngleOutSpeed(), 0.5, eps);
    EXPECT_NEAR(mono.GetAxisAngleInSpeed(), 1., eps);
    // The sizes are asserted, not just expected, because element 0 is read a few lines below.
    ASSERT_EQ(mono.GetComps(AxisAngle::INCOMING).size(), 1u);
    ASSERT_EQ(mono.GetComps(AxisAngle::INTERNAL).size(), 1u);
    EXPECT_TRUE(mono.GetComps(AxisAngle::OUTGOING).empty());
    EXPECT_EQ(mono.GetComps(AxisAngle::INCOMING)[0]->GetType(), GeometryType::CYLINDER);
    EXPECT_TRUE(mono.IsObjectOnAxis("mono crystal", AxisAngle::INTERNAL));

    const Axis& sample = instr.GetSample();
    expect_vec(sample.GetZeroPos(), {4., 0., 0.});        // DIST: the first definition wins
    EXPECT_NEAR(sample.GetAxisAngleInternal(), 0., eps);  // "2*2" is no plain number
    EXPECT_NEAR(sample.GetAxisAngleOut(), deg(-60), eps);
    EXPECT_NEAR(sample.GetAxisAngleInUpperLimit(), deg(2), eps);  // HGT alone is the number 2
    EXPECT_NEAR(sample.GetAxisAngleInternalSpeed(), 3., eps);
    auto table = std::dynamic_pointer_cast<CylinderGeometry>(sample.GetComps(AxisAngle::INTERNAL).at(0));
    ASSERT_TRUE(table);
    EXPECT_NEAR(table->GetRadius(), 0.3, eps);  // sqrt(0.09)
    auto arm = std::dynamic_pointer_cast<BoxGeometry>(sample.GetComps(AxisAngle::OUTGOING).at(0));
    ASSERT_TRUE(arm);
    EXPECT_EQ(arm->GetId(), "sample");        // no id: the axis's
    // DIST is 4, as the sample's position shows, so the arm runs from 0.4 to 3 and is 2.6 long.
    EXPECT_NEAR(arm->GetLength(), 2.6, eps);  // from 0.4 to DIST-1
    EXPECT_NEAR(arm->GetDepth(), 0.1, eps);   // file default

    const Axis& ana = instr.GetAnalyser();
    expect_vec(ana.GetZeroPos(), {2.5, 0., 0.});
    EXPECT_NEAR(ana.GetAxisAngleIn(), deg(10), eps);
    EXPECT_NEAR(ana.GetAxisAngleInternal(), deg(-30.5), eps);
    EXPECT_NEAR(ana.GetAxisAngleOut(), deg(-61), eps);
    EXPECT_NEAR(ana.GetAxisAngleInternalLowerLimit(), deg(-170), eps);
    EXPECT_NEAR(ana.GetAxisAngleInSpeed(), 1., eps);  // "fast" counts as absent
    EXPECT_EQ(ana.GetComps(AxisAngle::OUTGOING).size(), 2u);
    EXPECT_TRUE(ana.IsObjectOnAxis("detector", AxisAngle::OUTGOING));

    // The chain mono -> sample -> analyser: the sample stands DIST along the mono's arm at 90 deg.
    const t_mat& trafo = sample.GetTrafo(AxisAngle::INCOMING);
    // Column 3 of the matrix holds the translation. The offset (4, 0) along the arm, turned by the
    // monochromator's outgoing angle of pi/2, becomes (0, 4); a chain that ignored that angle
    // would leave the sample at (4, 0).
    EXPECT_NEAR(trafo(0, 3), 0., eps);
    EXPECT_NEAR(trafo(1, 3), 4., eps);
}

}  // namespace

TEST(InstrumentFile, LoadsEveryValueOfTheSmallExample) {
    // The loader's message is the file's time stamp as readable text, which depends on the time
    // zone. Fixing the zone makes the expected text the same on any machine; tzset makes the C
    // library take up the changed variable. The setting stays for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();

    InstrumentSpace space;
    auto [ok, msg] = InstrumentSpace::load(small_file(), space);
    ASSERT_TRUE(ok) << msg;
    EXPECT_EQ(msg, "Fri 1970-Jan-02 00:00:00 UTC");
    expect_small_example(space);
}

TEST(InstrumentFile, LoaderMessages) {
    // The fragment ends with instrument and instrument_space still open. The cases below add an
    // analyser or leave it out and then close both, so that the same content serves the failing
    // load and the loads that succeed with an unusable time stamp.
    const std::string instr_space =
        "<instrument_space><floor><len_x>7</len_x></floor>"
        "<walls><wall id=\"w\"><geometry><box/></geometry></wall></walls>"
        "<instrument><monochromator><angle_out>30</angle_out></monochromator>"
        "<sample><angle_out>20</angle_out></sample>";
    struct Case {
        std::string name;
        std::optional<std::string> content;  // no content: the file is not written
        bool ok;
        std::string msg;  // $ stands for the file name
    };
    // The order follows how far the loader gets: no file, wrong or absent identifier, no
    // instrument, an incomplete instrument. The last two entries load: a stamp that is no number,
    // or one too large for a date, does not make the file invalid.
    const std::vector<Case> cases = {
        {"missing.xml", std::nullopt, false, "Instrument file \"$\" does not exist."},
        {"other_ident.xml", "<movrane><ident>someone_else</ident></movrane>", false,
         "Instrument file \"$\" has invalid identifier."},
        {"no_ident.xml", "<movrane><instrument_space/></movrane>", false,
         "Instrument file \"$\" has invalid identifier."},
        {"no_space.xml", "<movrane><ident>brenlo_movrane</ident></movrane>", false,
         "No instrument definition found in \"$\"."},
        {"no_analyser.xml",
         "<movrane><ident>brenlo_movrane</ident>" + instr_space + "</instrument></instrument_space></movrane>", false,
         "Instrument configuration \"$\" could not be loaded."},
        {"bad_stamp.xml",
         "<movrane><ident>brenlo_movrane</ident><timestamp>12x</timestamp>" + instr_space +
             "<analyser/></instrument></instrument_space></movrane>",
         true, ""},
        {"huge_stamp.xml",
         "<movrane><ident>brenlo_movrane</ident><timestamp>1e300</timestamp>" + instr_space +
             "<analyser/></instrument></instrument_space></movrane>",
         true, ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without content needs a path at which nothing exists, so it points directly
        // into the temporary folder and writes nothing.
        const std::string path = c.content ? write_temp(c.name, *c.content) : testing::TempDir() + "/" + c.name;
        std::string expected = c.msg;
        if (auto pos = expected.find('$'); pos != std::string::npos)
            expected.replace(pos, 1, path);

        InstrumentSpace space;
        auto [ok, msg] = InstrumentSpace::load(path, space);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(msg, expected);

        // A failed load is not rolled back. Floor, walls, monochromator and sample come before the
        // absent analyser and are already in the caller's space, so a caller must not take the
        // space for unchanged after a false result.
        if (c.name == "no_analyser.xml") {
            // Loaded up to the failing step.
            EXPECT_EQ(space.GetFloorLenX(), 7.);
            EXPECT_EQ(space.GetWalls().size(), 1u);
            EXPECT_NEAR(space.GetInstrument().GetMonochromator().GetAxisAngleOut(), deg(30), eps);
            EXPECT_NEAR(space.GetInstrument().GetSample().GetAxisAngleOut(), deg(20), eps);
        }
    }

    InstrumentSpace space;
    EXPECT_EQ(InstrumentSpace::load("", space),
              std::make_pair(false, std::string("Instrument file \"\" does not exist.")));
    // A directory exists but cannot be read as a file.
    const std::string dir = testing::TempDir();
    // The existence check passes for a directory, so the failure comes from the reading step and
    // has a message of its own, different from that for a missing file.
    EXPECT_EQ(InstrumentSpace::load(dir, space),
              std::make_pair(false, "Could not read instrument file \"" + dir + "\"."));

    t_ptree tree;
    // This overload gets a tree and knows no file name, so its messages carry the placeholder
    // <unknown> where the others name the path.
    EXPECT_EQ(InstrumentSpace::load(tree, space),
              std::make_pair(false, std::string("No instrument definition found in \"<unknown>\".")));
}

TEST(InstrumentFile, MalformedXmlThrowsTheReadersMessage) {
    std::string deep = "<movrane>\n<ident>brenlo_movrane</ident>\n<instrument_space>\n<!-- <a><a><a> -->";
    // With movrane and instrument_space around them, the 999th of these elements is at level 1001,
    // the first beyond the limit. None is ever closed, so the expected message also shows that the
    // depth is reported ahead of the missing end tags.
    for (int i = 0; i < 100000; ++i)
        deep += "<a x='>'>";
    struct Case {
        std::string name, content;
        unsigned long line;
        std::string what;
    };
    const std::vector<Case> cases = {
        {"malformed.xml", "<movrane>\n<ident>brenlo_movrane</ident>\n<instrument_space <floor/>\n</movrane>\n", 3, ""},
        {"deep.xml", deep, 4, "elements nested deeper than 1000 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_temp(c.name, c.content);
        InstrumentSpace space;
        // Broken XML is the one kind of bad file here that is reported by an exception and not
        // through the returned pair, so a plain return from load is itself a failure. The
        // exception has to carry the file's path and the line.
        try {
            InstrumentSpace::load(path, space);
            ADD_FAILURE() << "no exception";
        } catch (const boost::property_tree::xml_parser_error& err) {
            EXPECT_EQ(err.filename(), path);
            EXPECT_EQ(err.line(), c.line);
            EXPECT_NE(std::string(err.what()).find(path), std::string::npos);
            EXPECT_NE(err.message().find(c.what), std::string::npos);
        }
    }

    // Depth that a real file could have is read.
    std::string nested = "<movrane>";
    // Each round opens one level and adds an empty sibling. Together with movrane that makes 901
    // levels, below the limit of 1000; a counter that took <a/> for an open element would arrive
    // at about 1800 and refuse the text.
    for (int i = 0; i < 900; ++i)
        nested += "<a/><a>";
    for (int i = 0; i < 900; ++i)
        nested += "</a>";
    std::istringstream istr(nested + "</movrane>");
    t_ptree tree;
    EXPECT_NO_THROW(read_instrument_xml(istr, tree));
}

TEST(InstrumentFile, VariablesReplaceSubstringsOfEveryText) {
    std::istringstream xml(
        "<movrane><variables><d value=\"2\"/><e/></variables>"
        "<a id=\"d1\">2*d<b>dd</b></a><e>e</e></movrane>");
    t_ptree tree;
    boost::property_tree::read_xml(xml, tree);

    // The map has no defined order, so the entries are chosen not to depend on one: no replacement
    // contains the name of another entry. Where the order matters, the variables are passed as a
    // list, as the tests of the order and of the limits do.
    std::unordered_map<std::string, std::string> vars{{"d", "2"}, {"", "x"}, {"e", ""}};
    replace_ptree_values(tree, vars);
    EXPECT_EQ(tree.get<std::string>("movrane.a"), "2*2");
    EXPECT_EQ(tree.get<std::string>("movrane.a.b"), "22");
    EXPECT_EQ(tree.get<std::string>("movrane.a.<xmlattr>.id"), "21");
    EXPECT_EQ(tree.get<std::string>("movrane.variables.d.<xmlattr>.value"), "2");
    EXPECT_EQ(tree.get<std::string>("movrane.e"), "");  // keys stay, texts change
    EXPECT_TRUE(tree.get_child_optional("movrane.a.b"));
}

TEST(InstrumentFile, ParsePtreeValue) {
    t_ptree tree;
    // Powers group from the left: (2^3)^2 is 8^2 = 64, whereas grouping from the right would give
    // 2^9 = 512.
    tree.put("expr", "2^3^2");
    tree.put("bad", "$");
    tree.put("empty", "");
    struct Case {
        std::string key;
        std::optional<std::string> default_text;
        std::optional<t_real> expected;
    };
    // The default stands in for an absent key only. A key whose text cannot be evaluated gives no
    // value even when a default is passed, as "bad" shows, and the default is itself an
    // expression: "pi/2" is evaluated, not read as a plain number.
    const std::vector<Case> cases = {
        {"expr", std::nullopt, 64.},  {"expr", "1", 64.},         {"absent", "pi/2", pi / 2.},
        {"absent", std::nullopt, {}}, {"bad", "1", std::nullopt}, {"empty", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(parse_ptree_value<t_real>(tree, c.key, c.default_text), c.expected);
    }
}

TEST(InstrumentFile, VectorTextWriting) {
    EXPECT_EQ(geo_vec_to_str(numx::create<t_vec>({1, 2.5, 3})), "1 2.5 3 ");
    // Numbers are written with eight significant digits, and each is followed by a blank, the last
    // one too. 123456789 has nine digits before the point and so changes to exponent form, rounded
    // to 1.2345679e+08.
    EXPECT_EQ(geo_vec_to_str(numx::create<t_vec>({1. / 3., -1e-9, 123456789.})), "0.33333333 -1e-09 1.2345679e+08 ");
    EXPECT_EQ(geo_vec_to_str(t_vec{}), "");
}

// A geometry element's own id wins over the wall's; without either the object stays unnamed.
TEST(InstrumentFile, WallObjectIdentifiers) {
    // Walls are counted by geometry object, not by wall element. The first wall gives two objects,
    // the second one, and the comment and the wall without geometry give none, which makes three
    // identifiers.
    std::istringstream xml(
        "<s><walls><wall id=\"w\"><geometry><box id=\"own\"/><box/></geometry></wall>"
        "<wall><geometry><sphere/></geometry></wall><!-- no geometry --><wall id=\"empty\"/></walls>"
        "<instrument><monochromator/><sample/><analyser/></instrument></s>");
    t_ptree tree;
    boost::property_tree::read_xml(xml, tree);

    InstrumentSpace space;
    // The member function takes the node that directly holds walls and instrument, here "s". The
    // identifier and the time stamp are matters of the static load, which is why this document can
    // do without them.
    ASSERT_TRUE(space.Load(tree.get_child("s")));
    std::vector<std::string> ids;
    for (const auto& wall : space.GetWalls())
        ids.push_back(wall->GetId());
    EXPECT_EQ(ids, (std::vector<std::string>{"own", "w", ""}));
}

TEST(InstrumentFile, SaveWritesWallsInOrder) {
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(small_file(), space).first);

    const t_ptree tree = space.Save();
    const t_ptree& walls = tree.get_child("movrane.instrument_space.walls");
    std::vector<std::string> ids, geo_ids;
    // Saving writes one wall element per object and numbers them afresh, while the object's own
    // name goes to the geometry element inside. Because that name wins over the wall's on loading,
    // a reloaded space gets "north" back and not "wall 1".
    for (const auto& [name, wall] : walls) {
        EXPECT_EQ(name, "wall");
        ids.push_back(wall.get<std::string>("<xmlattr>.id"));
        geo_ids.push_back(wall.get_child("geometry").begin()->second.get<std::string>("<xmlattr>.id"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"wall 1", "wall 2", "wall 3"}));
    EXPECT_EQ(geo_ids, (std::vector<std::string>{"north", "pillars", "ball"}));
    // The member Save gives the bare content. The static save has to add the identifier, without
    // which its own files would be refused on loading, and the time stamp, which the round trip
    // below finds in the message.
    EXPECT_FALSE(tree.get_child_optional("movrane.ident"));
    EXPECT_FALSE(tree.get_child_optional("movrane.timestamp"));
}

TEST(InstrumentFile, RoundTripKeepsEveryValue) {
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(small_file(), space).first);

    const std::string path = testing::TempDir() + "/round_trip.xml";
    auto [saved, save_msg] = InstrumentSpace::save(path, space);
    ASSERT_TRUE(saved) << save_msg;

    InstrumentSpace reloaded;
    auto [ok, msg] = InstrumentSpace::load(path, reloaded);
    ASSERT_TRUE(ok) << msg;
    EXPECT_FALSE(msg.empty());  // the timestamp of writing
    expect_small_example(reloaded);

    // Saving the reloaded space gives the same document apart from the timestamp.
    std::ostringstream first, second;
    // Comparing the written text covers the whole document, including values that
    // expect_small_example does not look at. It also shows that a second pass through text changes
    // nothing more: the rounding to eight digits happens once.
    boost::property_tree::write_xml(first, space.Save());
    boost::property_tree::write_xml(second, reloaded.Save());
    EXPECT_EQ(first.str(), second.str());

    // Missing folders are not created; the failure comes back as false and not as an exception.
    EXPECT_FALSE(InstrumentSpace::save(testing::TempDir() + "/no/such/dir/x.xml", space).first);
}

TEST(InstrumentFile, SavedNumbersKeepTheirPrecision) {
    BoxGeometry box;
    // Both numbers have more digits than vector text keeps, so the two ways of writing can be told
    // apart: positions go out as rounded vector text, the height as a single real in full.
    box.SetProperties({{"position 1", numx::create<t_vec>({0.123456789012, 0, 0})},
                       {"position 2", numx::create<t_vec>({2, 0, 0})},
                       {"height", 0.1234567890123456789}});
    const t_ptree tree = box.Save();

    BoxGeometry loaded;
    // Save wraps the properties in an element named after the type, whereas Load expects that
    // element's content, so the child is taken out first.
    ASSERT_TRUE(loaded.Load(tree.get_child("box")));
    const t_vec pos1 = std::get<t_vec>(loaded.GetProperties()[0].value);
    EXPECT_EQ(pos1[0], 0.12345679);                  // vector text: 8 significant digits
    EXPECT_EQ(loaded.GetHeight(), box.GetHeight());  // reals: all digits
    // The length is derived from the two positions and not stored on its own, so it follows the
    // rounded one and differs slightly from the length of the box that was saved.
    EXPECT_EQ(loaded.GetLength(), 2. - 0.12345679);  // follows the loaded positions
}

TEST(InstrumentFile, LoadsTheHallExample) {
    InstrumentSpace space;
    auto [ok, msg] = InstrumentSpace::load(source_dir() + "/examples/instrument.xml", space);
    ASSERT_TRUE(ok) << msg;

    std::vector<std::string> ids;
    for (const auto& wall : space.GetWalls())
        ids.push_back(wall->GetId());
    EXPECT_EQ(ids, (std::vector<std::string>{"guide shielding", "back wall", "side wall", "front wall", "pillar",
                                             "electronics rack", "cable tower"}));
    // -DRUM_RADIUS-0.2 with DRUM_RADIUS = 1.4
    expect_vec(std::get<t_vec>(space.GetProperties("guide shielding")[1].value), {-1.6, 0, 0});

    const Instrument& instr = space.GetInstrument();
    EXPECT_NEAR(instr.GetMonochromator().GetAxisAngleOut(), deg(79), eps);
    expect_vec(instr.GetSample().GetZeroPos(), {3, 0, 0});
    EXPECT_EQ(instr.GetSample().GetComps(AxisAngle::INTERNAL).size(), 3u);
    EXPECT_NEAR(instr.GetAnalyser().GetAxisAngleOutSpeed(), 1.5, eps);
}

namespace {

// A minimal loadable document around the given parts.
std::string document(const std::string& variables, const std::string& walls, const std::string& mono = "") {
    // The parts are inserted as they are, so a caller must escape characters that XML reserves.
    // The empty sample and analyser are needed: a document without an analyser fails to load, as
    // the loader messages show.
    return "<movrane><ident>brenlo_movrane</ident><variables>" + variables + "</variables><instrument_space><walls>" +
           walls + "</walls><instrument><monochromator>" + mono +
           "</monochromator><sample/><analyser/></instrument></instrument_space></movrane>";
}

t_ptree read_doc(const std::string& doc) {
    std::istringstream istr(doc);
    t_ptree tree;
    // This is the reader that also enforces the nesting limit, so documents built in memory meet
    // the same rules as files. Malformed text makes it throw, which ends the calling test.
    read_instrument_xml(istr, tree);
    return tree;
}

// Written as a file is, then read back as a file is.
InstrumentSpace save_and_load(const InstrumentSpace& space, std::string* doc = nullptr) {
    std::ostringstream ostr;
    auto [saved, msg] = InstrumentSpace::save(ostr, space);
    // The function returns a value, so the fatal ASSERT macros, which need a void function, cannot
    // be used here. After a failure it goes on and returns whatever was loaded.
    EXPECT_TRUE(saved) << msg;
    if (doc)
        *doc = ostr.str();
    t_ptree tree = read_doc(ostr.str());
    InstrumentSpace loaded;
    auto [ok, load_msg] = InstrumentSpace::load(tree, loaded);
    EXPECT_TRUE(ok) << load_msg;
    return loaded;
}

void expect_same_real(t_real expected, t_real actual, const std::string& what) {
    // NaN is unequal to itself, so it needs a test of its own; its sign is left open. For other
    // values equality is not enough, as 0. == -0. holds, and the sign bit is compared in addition.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << ": " << actual;
    } else {
        EXPECT_EQ(expected, actual) << what;
        EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what;
    }
}

constexpr t_real inf = std::numeric_limits<t_real>::infinity();
constexpr t_real qnan = std::numeric_limits<t_real>::quiet_NaN();

}  // namespace

TEST(InstrumentFile, EveryRealSurvivesSaveAndLoad) {
    struct Case {
        std::string what;
        std::function<void(InstrumentSpace&, t_real)> set;
        std::function<t_real(const InstrumentSpace&)> get;
    };
    // The cast shares ownership of the very box inside the space, so a change made through the
    // returned pointer changes that space, even though it is reached through a const reference.
    // The setters and getters below capture this lambda by reference and must not outlive it.
    auto wall = [](const InstrumentSpace& space) {
        return std::dynamic_pointer_cast<BoxGeometry>(space.GetWalls().at(0));
    };
    const std::vector<Case> cases = {
        {"upper limit",
         [](InstrumentSpace& s, t_real x) { s.GetInstrument().GetSample().SetAxisAngleOutUpperLimit(x); },
         [](const InstrumentSpace& s) { return s.GetInstrument().GetSample().GetAxisAngleOutUpperLimit(); }},
        {"lower limit",
         [](InstrumentSpace& s, t_real x) { s.GetInstrument().GetAnalyser().SetAxisAngleInLowerLimit(x); },
         [](const InstrumentSpace& s) { return s.GetInstrument().GetAnalyser().GetAxisAngleInLowerLimit(); }},
        {"speed", [](InstrumentSpace& s, t_real x) { s.GetInstrument().GetMonochromator().SetAxisAngleOutSpeed(x); },
         [](const InstrumentSpace& s) { return s.GetInstrument().GetMonochromator().GetAxisAngleOutSpeed(); }},
        {"angle", [](InstrumentSpace& s, t_real x) { s.GetInstrument().GetSample().SetAxisAngleOut(x); },
         [](const InstrumentSpace& s) { return s.GetInstrument().GetSample().GetAxisAngleOut(); }},
        {"height", [&wall](InstrumentSpace& s, t_real x) { wall(s)->SetHeight(x); },
         [&wall](const InstrumentSpace& s) { return wall(s)->GetHeight(); }},
        {"position",
         [&wall](InstrumentSpace& s, t_real x) {
             wall(s)->SetProperties({{"position 2", numx::create<t_vec>({1, x, 0})}});
         },
         [&wall](const InstrumentSpace& s) { return std::get<t_vec>(wall(s)->GetProperties()[1].value)[1]; }},
    };
    // Angles are written in degrees, so that their finite values come back only close.
    const std::vector<t_real> values = {inf, -inf, qnan, -qnan, 0., -0., 0.5, 1e300};

    for (const Case& c : cases) {
        for (t_real x : values) {
            const std::string what = c.what + " " + std::to_string(x);
            InstrumentSpace space;
            // Each value starts from a fresh space, so nothing set by an earlier case can be
            // mistaken for a loaded value. The wall has to be added before c.set, since the height
            // and position cases reach for wall 0.
            space.AddWall({std::make_shared<BoxGeometry>()}, "w");
            c.set(space, x);
            const t_real loaded = c.get(save_and_load(space));
            // This decides how strictly the result is compared. Angles and limits pass through
            // degrees and back, so 0.5 may return with a relative error of up to 1e-15. Zero
            // survives the conversion exactly, so it is left to the strict comparison, which also
            // tells 0 from -0.
            const bool in_degrees = c.what == "upper limit" || c.what == "lower limit" || c.what == "angle";
            if (std::isfinite(x) && in_degrees && x != 0.)
                EXPECT_NEAR(loaded, x, std::abs(x) * 1e-15) << what;
            else if (c.what == "position" && std::isfinite(x))
                EXPECT_NEAR(loaded, x, std::abs(x) * 1e-8) << what;  // vector text: 8 digits
            else
                expect_same_real(x, loaded, what);
        }
    }
}

TEST(InstrumentFile, NonFiniteTexts) {
    struct Case {
        std::string text;
        std::optional<t_real> expected;
    };
    // Accepted are the lower-case words inf and nan, with at most one sign and with white space
    // around them. Longer, shorter and upper-case spellings, a doubled sign and ordinary numbers
    // are turned away, so that the caller can go on to its normal parsing.
    const std::vector<Case> cases = {
        {"inf", inf},         {"-inf", -inf},        {"+inf", inf},           {" inf\n", inf},
        {"nan", qnan},        {"-nan", -qnan},       {"\tnan ", qnan},        {"infinity", std::nullopt},
        {"in", std::nullopt}, {"INF", std::nullopt}, {"--inf", std::nullopt}, {"", std::nullopt},
        {"1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto val = parse_non_finite(c.text);
        ASSERT_EQ(val.has_value(), c.expected.has_value());
        if (val)
            expect_same_real(*c.expected, *val, c.text);

        // The same texts as plain numbers, expressions and vector pieces.
        t_ptree tree;
        tree.put("x", c.text);
        const auto number = parse_ptree_number(tree, "x");
        const auto expr = parse_ptree_value<t_real>(tree, "x");
        // The text is put between two numbers to show that the word also works as one piece of a
        // vector. The piece is looked at only where a non-finite value is expected; for other
        // texts the second element may be something else.
        const t_real piece = parse_vec_text("1 " + c.text + " 2")[1];
        if (c.expected) {
            ASSERT_TRUE(number && expr);
            expect_same_real(*c.expected, *number, "number");
            expect_same_real(*c.expected, *expr, "expression");
            expect_same_real(*c.expected, piece, "vector");
        } else if (c.text == "1") {
            // An ordinary number is no business of parse_non_finite, yet the number reader built
            // for both kinds still has to return it.
            EXPECT_EQ(number, 1.);
        } else {
            EXPECT_FALSE(number);
        }
    }
}

TEST(InstrumentFile, TextsWithANulCharacterAreNotWritten) {
    InstrumentSpace space;
    // The explicit length of 3 is needed: built from the literal alone, the string would end at
    // the NUL and hold just "a". The message shows the character as a visible backslash and zero,
    // so that it can be printed.
    space.AddWall({std::make_shared<BoxGeometry>()}, std::string("a\0b", 3));
    const std::string message = "the text \"a\\0b\" holds a NUL character.";

    std::ostringstream ostr;
    EXPECT_EQ(InstrumentSpace::save(ostr, space), std::make_pair(false, "Could not write instrument file: " + message));
    // The texts have to be checked before the first character goes out, or the caller's stream
    // would be left with half a document.
    EXPECT_EQ(ostr.str(), "");

    // An existing file is left as it was.
    const std::string path = write_temp("nul.xml", "before");
    EXPECT_EQ(InstrumentSpace::save(path, space),
              std::make_pair(false, "Could not write instrument file \"" + path + "\": " + message));
    // Opening a file for writing normally empties it at once, so finding the old content again
    // shows that the refusal came before the file was touched.
    std::ifstream ifstr(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ifstr), {}), "before");

    // The texture is written as text; it is refused as well.
    InstrumentSpace textured;
    auto box = std::make_shared<BoxGeometry>();
    box->SetTexture(std::string("\0", 1));
    textured.AddWall({box}, "w");
    EXPECT_FALSE(InstrumentSpace::save(ostr, textured).first);
}

// The system ends a file name at a NUL: saving must not write the shorter name, loading must not
// read it.
TEST(InstrumentFile, FileNamesWithANulCharacterAreRefused) {
    const std::string dir = testing::TempDir() + "/nul_names";
    // A file "a" left by an earlier run would make the check below, that nothing was written under
    // the shorter name, fail for the wrong reason.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string shorter = dir + "/a";
    const std::string name = shorter + std::string("\0b", 2);

    InstrumentSpace space;
    EXPECT_EQ(InstrumentSpace::save(name, space), std::make_pair(false, "Could not write instrument file \"" + shorter +
                                                                            "\\0b\": the name holds a NUL character."));
    EXPECT_FALSE(std::filesystem::exists(shorter));

    // Now the shorter name does exist, so a load that cut the name at the NUL would succeed. The
    // refusal must therefore come from the full name. Its message repeats the name with the NUL in
    // it, unlike the one from save, which writes it out as \0.
    ASSERT_TRUE(InstrumentSpace::save(shorter, space).first);
    EXPECT_EQ(InstrumentSpace::load(name, space),
              std::make_pair(false, "Instrument file \"" + name + "\" does not exist."));
}

TEST(InstrumentFile, IdentifiersKeepEveryCharacter) {
    const std::vector<std::string> ids = {
        "a\tb", "a\nb", "a\rb", "a\r\nb", "\t", "\n", " a ", " ", "   ", "a&b<c>\"d'", "&#9;", "\x01", "ü",
    };
    for (const std::string& id : ids) {
        SCOPED_TRACE(testing::PrintToString(id));
        InstrumentSpace space;
        auto box = std::make_shared<BoxGeometry>();
        // The identifier is written as an attribute and the texture as element text, which follow
        // different rules for white space and escaping. Using the same characters in both, with a
        // carriage return added, tests the two paths at once.
        box->SetTexture(id + "\r" + id);
        space.AddWall({box}, id);

        std::string doc;
        const InstrumentSpace loaded = save_and_load(space, &doc);
        ASSERT_EQ(loaded.GetWalls().size(), 1u);
        EXPECT_EQ(loaded.GetWalls()[0]->GetId(), id);
        EXPECT_EQ(loaded.GetWalls()[0]->GetTexture(), id + "\r" + id);

        // A conforming reader turns white space in attribute values into blanks and line ends
        // into line feeds: the document carries them as character references.
        const auto start = doc.find("<box id=\"") + 9;
        // The value ends at the next quotation mark. That holds even for the identifier that
        // contains one, because a quotation mark inside the attribute has to be escaped in the
        // document.
        const std::string attr = doc.substr(start, doc.find('"', start) - start);
        EXPECT_EQ(attr.find_first_of("\t\n\r"), std::string::npos) << attr;
        // The whole document is searched this time, so the carriage return in the texture must
        // have been written as a reference too; a raw one would come back as a line feed.
        EXPECT_EQ(doc.find('\r'), std::string::npos);
    }
}

// Variables are applied one after another, each to the text as the previous ones left it. With b =
// "a" first and a = "1" second, "ab" becomes "aa" and then "11"; in the opposite order it becomes
// "1b" and then "1a". In the case with two d entries the second is ignored and the first has had
// its turn before x, so the inserted "d" stays.
TEST(InstrumentFile, VariablesApplyInTheFilesOrder) {
    struct Case {
        std::string variables;
        std::string text;
        std::string texture;
    };
    // Text inserted by one variable is seen by those after it; the first definition of a name
    // stays, at its place.
    const std::vector<Case> cases = {
        {"<a value=\"1\"/><ab value=\"2\"/>", "ab", "1b"},
        {"<ab value=\"2\"/><a value=\"1\"/>", "ab", "2"},
        {"<b value=\"a\"/><a value=\"1\"/>", "ab", "11"},
        {"<a value=\"1\"/><b value=\"a\"/>", "ab", "1a"},
        {"<ab value=\"2\"/><!-- a comment --><a value=\"1\"/><ab value=\"3\"/>", "ab", "2"},
        {"<d value=\"1\"/><x value=\"d\"/><d value=\"2\"/>", "x", "d"},
        {"", "ab", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables);
        t_ptree tree = read_doc(
            document(c.variables, "<wall><geometry><box><texture>" + c.text + "</texture></box></geometry></wall>"));
        InstrumentSpace space;
        ASSERT_EQ(InstrumentSpace::load(tree, space), std::make_pair(true, std::string()));
        EXPECT_EQ(space.GetWalls().at(0)->GetTexture(), c.texture);
    }

    // A comment among the variables defines nothing, not even a variable of its own name.
    t_ptree tree = read_doc(
        document("<!-- c -->", "<wall><geometry><box><texture>&lt;xmlcomment&gt;</texture></box></geometry></wall>"));
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(tree, space).first);
    // The tree reader stores a comment as a child with the key <xmlcomment>. If that child were
    // taken for a variable, the texture, which spells out this very key, would be replaced.
    EXPECT_EQ(space.GetWalls().at(0)->GetTexture(), "<xmlcomment>");
}

TEST(InstrumentFile, SubstitutionStopsAtItsLimits) {
    struct Case {
        std::string name;
        std::size_t text_size;
        t_variables variables;
        Substitution expected;
    };
    // One text of the given size, of 'x' alone; the texts may grow to 64 times their size plus
    // the allowance, and the search may scan the work limit (each scan costs the text's size
    // and 16 more).
    const std::size_t limit = g_substitution_growth + g_substitution_allowance;
    // The size is chosen so that one scan costs exactly 2^20 units, the text's length plus 16. The
    // number of scans that fit is then the work limit divided by 2^20, and one scan more is the
    // first to be refused.
    const std::size_t big = (std::size_t(1) << 20) - 16, scans = g_substitution_work / (big + 16);
    // The names begin with y and the text consists of x alone, so nothing is ever replaced. Each
    // variable costs one full scan without changing the size, which tests the work limit apart
    // from the growth limit.
    auto misses = [](std::size_t n) {
        t_variables vars;
        for (std::size_t i = 0; i < n; ++i)
            vars.emplace_back("y" + std::to_string(i), "");
        return vars;
    };
    // Size and work have separate results, TOO_LARGE and TOO_LONG. Growth adds up over the
    // variables: in the stepwise case the text goes from 1 to 2 to 4 characters, and the last
    // variable makes it 4 * (limit / 4 + 1), which exceeds the limit even though its own
    // replacement is far below it.
    const std::vector<Case> cases = {
        {"grows to the limit", 1, {{"x", std::string(limit, 'z')}}, Substitution::DONE},
        {"grows past it", 1, {{"x", std::string(limit + 1, 'z')}}, Substitution::TOO_LARGE},
        {"grows past it in steps",
         1,
         {{"x", "xx"}, {"x", "xx"}, {"x", std::string(limit / 4 + 1, 'x')}},
         Substitution::TOO_LARGE},
        {"shrinks first", 1, {{"x", ""}, {"", std::string(limit + 1, 'z')}}, Substitution::DONE},
        {"scans to the limit", big, misses(scans), Substitution::DONE},
        {"scans past it", big, misses(scans + 1), Substitution::TOO_LONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t_ptree tree;
        tree.put("t", std::string(c.text_size, 'x'));
        EXPECT_EQ(replace_ptree_values(tree, c.variables), c.expected);
        if (c.name == "grows to the limit") {
            // The limit itself is still allowed, and the text holds the complete replacement, not
            // a shortened one.
            EXPECT_EQ(tree.get<std::string>("t").size(), limit);
        }
    }
}

TEST(InstrumentFile, ExpandingVariablesAreRefused) {
    // Each of n variables names all n: the texts would grow as n to the power n.
    auto expanding = [](int n) {
        // With n = 20 the value of each variable is "vA vB ... vT ", 60 characters naming all
        // twenty. The two characters "vA" in the wall thus become 60 in the first step, and each
        // later variable multiplies the text again.
        std::string vars, all;
        for (int i = 0; i < n; ++i)
            all += "v" + std::string(1, char('A' + i)) + " ";
        for (int i = 0; i < n; ++i)
            vars += "<v" + std::string(1, char('A' + i)) + " value=\"" + all + "\"/>";
        return document(vars, "<wall><geometry><box><texture>vA</texture></box></geometry></wall>");
    };
    // The names use one capital letter each, so 26 is the largest number this helper can build.
    for (int n : {20, 26}) {
        SCOPED_TRACE(n);
        const std::string path = write_temp("expanding.xml", expanding(n));
        InstrumentSpace space;
        EXPECT_EQ(InstrumentSpace::load(path, space),
                  std::make_pair(false, "Variables of \"" + path + "\" expand its texts beyond 64 times their size."));
    }

    // A few variables that grow the texts a little load.
    const std::string path =
        write_temp("growing.xml", document("<a value=\"bb\"/><b value=\"cc\"/>",
                                           "<wall><geometry><box><texture>aaaa</texture></box></geometry></wall>"));
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(path, space).first);
    // Four a become eight b, and these become sixteen c: growth by a factor of four, well inside
    // the permitted 64.
    EXPECT_EQ(space.GetWalls().at(0)->GetTexture(), std::string(16, 'c'));
}

TEST(InstrumentFile, VectorTextsSplitAtAnyWhiteSpace) {
    struct Case {
        std::string text;
        std::vector<t_real> expected;
    };
    // Commas and semicolons separate as white space does, and a separator followed by a line end
    // does not create an empty element. Each piece is evaluated, so "2*2" is 4. Short vectors are
    // filled up with zeros to three elements, longer ones keep their length.
    const std::vector<Case> cases = {
        {"1\n2\n3", {1, 2, 3}},         {"\n  1\r\n  2\r\n  3\r\n", {1, 2, 3}},
        {"1,\n2;\n3\n4", {1, 2, 3, 4}}, {"1\v2\f3", {1, 2, 3}},
        {"2*2\n", {4, 0, 0}},           {"1 2\r", {1, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const t_vec vec = parse_vec_text(c.text);
        ASSERT_EQ(vec.size(), c.expected.size());
        for (std::size_t i = 0; i < vec.size(); ++i)
            EXPECT_EQ(vec[i], c.expected[i]) << i;
    }
}

TEST(InstrumentFile, ExpressionsWithCarriageReturns) {
    t_ptree tree;
    tree.put("cr", "2\r");
    tree.put("crlf", "\r\n3");
    // A carriage return is tolerated at the end of an expression, where Windows line ends put it,
    // but not between its parts.
    tree.put("inner", "2\r+1");
    EXPECT_EQ(parse_ptree_value<t_real>(tree, "cr"), 2.);
    EXPECT_EQ(parse_ptree_value<t_real>(tree, "crlf"), std::nullopt);  // a line feed ends the text
    EXPECT_EQ(parse_ptree_value<t_real>(tree, "inner"), std::nullopt);

    // A box height read from a file with Windows line ends.
    t_ptree doc = read_doc(document("", "<wall><geometry><box><height>2*2\r</height></box></geometry></wall>"));
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(doc, space).first);
    EXPECT_EQ(std::dynamic_pointer_cast<BoxGeometry>(space.GetWalls().at(0))->GetHeight(), 4.);
}

TEST(InstrumentFile, CommentsAmongGeometryElementsAreSkippedSilently) {
    t_ptree tree = read_doc(
        document("", "<wall id=\"w\"><geometry><!-- first --><box/><!-- second --><sphere/><cone/></geometry></wall>",
                 "<geometry_out><!-- arm --><box id=\"arm\"/></geometry_out>"));
    InstrumentSpace space;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(InstrumentSpace::load(tree, space).first);
    // The comparison covers the whole error output, so a complaint about one of the comments would
    // fail here just as a missing one about the cone would.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown geometry type \"cone\".\n");
    // An unknown geometry type is skipped and the load goes on: box and sphere are both there,
    // although the cone follows them in the same wall.
    EXPECT_EQ(space.GetWalls().size(), 2u);
    EXPECT_EQ(space.GetInstrument().GetMonochromator().GetComps(AxisAngle::OUTGOING).size(), 1u);
}

namespace {

std::string repeat(const std::string& text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += text;
    return out;
}

// A document whose wall "w" has a box of the given height text, with nesting elements around the
// monochromator's values.
std::string box_document(const std::string& height, std::size_t nesting = 0) {
    // The added elements have a name that means nothing to the loader. They deepen the document
    // without changing the instrument, so the box height remains the value to check.
    return document("", "<wall id=\"w\"><geometry><box><height>" + height + "</height></box></geometry></wall>",
                    repeat("<a>", nesting) + repeat("</a>", nesting));
}

}  // namespace

// The loader's own stack is enough for the deepest input it accepts, whatever the caller's.
TEST(InstrumentFile, LoadsTheDeepestInputOnASmallStack) {
    using t_parser = numx::ExprParser<t_real>;
    // The document's elements above the monochromator's values: movrane, instrument_space,
    // instrument, monochromator.
    constexpr std::size_t outer_elements = 4;
    struct Case {
        std::string what, doc;
        t_real height;
    };
    // Each case lies exactly on a limit, so that it is accepted with the deepest recursion
    // possible. The sum has MAX_TREE_DEPTH ones, each plus adding a level to the tree, and so
    // evaluates to MAX_TREE_DEPTH; with a limit of 3 it would be 1+1+1 = 3. The nested elements
    // leave room for the four around them, which brings the innermost to the permitted depth.
    const std::vector<Case> cases = {
        {"parentheses", box_document(repeat("(", t_parser::MAX_NESTING) + "2.5" + repeat(")", t_parser::MAX_NESTING)),
         2.5},
        {"calls", box_document(repeat("abs(", t_parser::MAX_NESTING) + "-2.5" + repeat(")", t_parser::MAX_NESTING)),
         2.5},
        {"syntax tree", box_document("1" + repeat("+1", t_parser::MAX_TREE_DEPTH - 1)),
         t_real(t_parser::MAX_TREE_DEPTH)},
        {"elements", box_document("2", g_max_xml_depth - outer_elements), 2.},
    };

    for (std::size_t stack_size : {std::size_t(64) << 10, std::size_t(128) << 10}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + " on " + std::to_string(stack_size >> 10) + " KB");
            const std::string path = write_temp("deep.xml", c.doc);
            InstrumentSpace space;
            std::pair<bool, std::string> result;
            // Only the load runs on the small stack. Its result is handed out by reference and
            // asserted afterwards, because an ASSERT inside the lambda would leave just the lambda
            // and not the test.
            run_with_stack(stack_size, [&] { result = InstrumentSpace::load(path, space); });
            ASSERT_EQ(result, std::make_pair(true, std::string()));
            auto box = std::dynamic_pointer_cast<BoxGeometry>(space.GetWalls().at(0));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->GetHeight(), c.height);
        }

        // The example hall, also from a tree that the caller has read (the XML reader alone
        // needs more than 64 KB).
        const std::string hall = source_dir() + "/examples/instrument.xml";
        std::ifstream ifstr(hall);
        t_ptree tree;
        // Reading happens here, on the test's normal stack, so that the tree overload below is
        // tried with nothing but its own work on the small one.
        read_instrument_xml(ifstr, tree);
        InstrumentSpace from_file, from_tree;
        std::pair<bool, std::string> file_result, tree_result;
        run_with_stack(stack_size, [&] {
            file_result = InstrumentSpace::load(hall, from_file);
            tree_result = InstrumentSpace::load(tree, from_tree);
        });
        EXPECT_TRUE(file_result.first) << file_result.second;
        EXPECT_TRUE(tree_result.first) << tree_result.second;
        for (const InstrumentSpace* space : {&from_file, &from_tree})
            EXPECT_NEAR(space->GetInstrument().GetSample().GetAxisAngleOut(), deg(-70), eps);
    }
}

// A value that evaluates to an infinity or NaN refuses the file, naming where it stands; a
// finite value at the same place loads.
TEST(InstrumentFile, NonFiniteValuesAreRefused) {
    const std::string axes = "<sample/><analyser/></instrument>";
    auto mono = [&](const std::string& xml) { return "<instrument><monochromator>" + xml + "</monochromator>" + axes; };
    // The getters in the table capture this pointer by reference and follow it when called. It is
    // set only after a successful load, to a space that lives for one round of the inner loop, so
    // a getter may run only between that assignment and the end of the round.
    const InstrumentSpace* loaded = nullptr;
    // The return type deduces to a plain Axis, so each call works on a copy. The callers take a
    // number out of it within the same expression, before the copy is gone.
    auto mono_axis = [&] { return loaded->GetInstrument().GetMonochromator(); };
    // The axes keep radians and the file states degrees, so the loaded angle is turned back to
    // compare it with the 2.5 in the text.
    auto in_deg = [](t_real rad) { return rad / pi * 180.; };
    auto prop_vec = [&](const std::string& obj, std::size_t idx) {
        return std::get<t_vec>(loaded->GetProperties(obj).at(idx).value);
    };
    // Properties are addressed by their position in the list: for a box 0 and 1 are the two
    // positions, 2 the height, 3 the depth and 4 the colour. A new property inserted among them
    // would shift the indices used in the table below.
    auto prop_real = [&](const std::string& obj, std::size_t idx) {
        return std::get<t_real>(loaded->GetProperties(obj).at(idx).value);
    };
    auto internal = [&](std::size_t idx) {
        return std::get<t_real>(mono_axis().GetComps(AxisAngle::INTERNAL).at(0)->GetProperties().at(idx).value);
    };

    struct Case {
        std::string path;             // below movrane.instrument_space
        std::string space;            // its content, $ standing for the value
        std::function<t_real()> get;  // the value loaded, in the file's units
    };
    const std::string wall = "<walls><wall id=\"w\"><geometry><box id=\"b\">";
    const std::string end_wall = "</box></geometry></wall></walls>";
    const std::vector<Case> cases = {
        {"floor.len_x", "<floor><len_x>$</len_x></floor>" + mono(""), [&] { return loaded->GetFloorLenX(); }},
        {"floor.len_y", "<floor><len_y>$</len_y></floor>" + mono(""), [&] { return loaded->GetFloorLenY(); }},
        {"floor.colour", "<floor><colour>0 $ 0</colour></floor>" + mono(""),
         [&] { return loaded->GetFloorColour()[1]; }},
        {"instrument.monochromator.pos", mono("<pos>1;$</pos>"), [&] { return mono_axis().GetZeroPos()[1]; }},
        {"instrument.monochromator.angle_in", mono("<angle_in>$</angle_in>"),
         [&] { return in_deg(mono_axis().GetAxisAngleIn()); }},
        {"instrument.monochromator.angle_internal", mono("<angle_internal>$</angle_internal>"),
         [&] { return in_deg(mono_axis().GetAxisAngleInternal()); }},
        {"instrument.monochromator.angle_out", mono("<angle_out>$</angle_out>"),
         [&] { return in_deg(mono_axis().GetAxisAngleOut()); }},
        {"instrument.monochromator.angle_in_lower_limit", mono("<angle_in_lower_limit>$</angle_in_lower_limit>"),
         [&] { return in_deg(mono_axis().GetAxisAngleInLowerLimit()); }},
        {"instrument.monochromator.angle_internal_upper_limit",
         mono("<angle_internal_upper_limit>$</angle_internal_upper_limit>"),
         [&] { return in_deg(mono_axis().GetAxisAngleInternalUpperLimit()); }},
        {"instrument.monochromator.angle_out_lower_limit", mono("<angle_out_lower_limit>$</angle_out_lower_limit>"),
         [&] { return in_deg(mono_axis().GetAxisAngleOutLowerLimit()); }},
        {"instrument.monochromator.angle_in_speed", mono("<angle_in_speed>$</angle_in_speed>"),
         [&] { return mono_axis().GetAxisAngleInSpeed(); }},
        {"instrument.monochromator.angle_out_speed", mono("<angle_out_speed>$</angle_out_speed>"),
         [&] { return mono_axis().GetAxisAngleOutSpeed(); }},
        {"walls.wall[id=\"w\"].geometry.box[id=\"b\"].height", wall + "<height>$</height>" + end_wall + mono(""),
         [&] { return prop_real("b", 2); }},
        {"walls.wall[id=\"w\"].geometry.box[id=\"b\"].depth", wall + "<depth>$</depth>" + end_wall + mono(""),
         [&] { return prop_real("b", 3); }},
        {"walls.wall[id=\"w\"].geometry.box[id=\"b\"].pos2", wall + "<pos2>1 0 $</pos2>" + end_wall + mono(""),
         [&] { return prop_vec("b", 1)[2]; }},
        {"walls.wall[id=\"w\"].geometry.box[id=\"b\"].colour", wall + "<colour>$ 0 0</colour>" + end_wall + mono(""),
         [&] { return std::get<t_vec>(loaded->GetProperties("b").at(4).value)[0]; }},
        {"instrument.monochromator.geometry_internal.cylinder[id=\"c\"].radius",
         mono("<geometry_internal><cylinder id=\"c\"><radius>$</radius></cylinder></geometry_internal>"),
         [&] { return internal(2); }},
        {"instrument.monochromator.geometry_internal.sphere[id=\"s\"].pos",
         mono("<geometry_internal><sphere id=\"s\"><pos>$ 0 0</pos></sphere></geometry_internal>"),
         [&] {
             return std::get<t_vec>(mono_axis().GetComps(AxisAngle::INTERNAL).at(0)->GetProperties().at(0).value)[0];
         }},
    };

    for (const Case& c : cases) {
        // The first four give NaN, both infinities and an overflow: 1e308*10 has finite operands
        // but a result beyond the largest double. The words inf and nan written out are another
        // matter and do load, as the save and load test relies on; only a computed result of this
        // kind is refused.
        for (const std::string value : {"0/0", "1/0", "-1/0", "1e308*10", "2.5"}) {
            SCOPED_TRACE(c.path + " = " + value);
            std::string space = c.space;
            space.replace(space.find('$'), 1, value);
            // The document has no identifier. The overload that takes a tree does not ask for one,
            // as the accepted value 2.5 shows.
            t_ptree tree = read_doc("<movrane><instrument_space>" + space + "</instrument_space></movrane>");
            InstrumentSpace result;
            const auto [ok, msg] = InstrumentSpace::load(tree, result);
            if (value == "2.5") {
                ASSERT_TRUE(ok) << msg;
                loaded = &result;
                EXPECT_NEAR(c.get(), 2.5, eps);
            } else {
                // The message quotes the text as it stood in the file, and for a vector only the
                // offending piece: with "1;1/0" it names "1/0". Elements that have an identifier
                // show it in the path, which tells equal elements apart.
                EXPECT_EQ(
                    std::make_pair(ok, msg),
                    std::make_pair(false, "Instrument configuration \"<unknown>\" could not be loaded: the value \"" +
                                              value + "\" of movrane.instrument_space." + c.path +
                                              " is not a finite number."));
            }
        }
    }
}
