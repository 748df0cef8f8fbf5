// The safety of returned paths on the example instruments and on randomly furnished halls:
// every move of every path is sampled finer than a pixel, and each sample is asked of the
// instrument model itself (angular limits and collisions), not of the image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "instrument/geometry.h"
#include "paths/config_space.h"
#include "paths/paths_builder.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;

std::string source_path(const std::string& rel) { return std::string(MOVRANE_TEST_SOURCE_DIR) + "/" + rel; }

// Every move sampled at `step` radians at most; each sample placed on the instrument model as
// the configuration space places it and asked for its limits and collisions.
::testing::AssertionResult drivable(const PathsBuilder& b, const InstrumentSpace& space,
                                    const std::vector<t_vec2>& verts, t_real step) {
    const ConfigSpaceAxes axes = config_space_axes(space, b.IsMonochromatorMoving());
    InstrumentSpace model(space);
    for (std::size_t i = 0; i + 1 < verts.size(); ++i) {
        const t_vec2 &p = verts[i], &q = verts[i + 1];
        const std::size_t n = 1 + std::size_t(std::hypot(q[0] - p[0], q[1] - p[1]) / step);
        for (std::size_t k = 0; k <= n; ++k) {
            const t_real t = t_real(k) / t_real(n);
            t_vec2 a;
            a[0] = p[0] + (q[0] - p[0]) * t;
            a[1] = p[1] + (q[1] - p[1]) * t;
            const t_vec2 with_senses = b.PixelToAngle(b.AngleToPixel(a, false, false), false, true);
            set_config_space_angles(model, axes, with_senses[0], with_senses[1]);
            if (config_space_pixel(model) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION)
                return ::testing::AssertionFailure()
                       << "move " << i << " of " << verts.size() - 1 << " is blocked at a4 = " << a[0] / deg
                       << " deg, a = " << a[1] / deg << " deg";
        }
    }
    return ::testing::AssertionSuccess();
}

// A free pixel whose neighbourhood of `clearance` pixels is free, as angles.
t_vec2 random_free(const PathsBuilder& b, std::mt19937& rng, int clearance) {
    const auto& img = b.GetImage();
    std::uniform_int_distribution<int> ux(0, int(img.GetWidth()) - 1), uy(0, int(img.GetHeight()) - 1);
    for (int attempt = 0; attempt < 100000; ++attempt) {
        const int x = ux(rng), y = uy(rng);
        bool ok = true;
        for (int dy = -clearance; ok && dy <= clearance; ++dy)
            for (int dx = -clearance; ok && dx <= clearance; ++dx) {
                const int px = x + dx, py = y + dy;
                ok = px >= 0 && py >= 0 && px < int(img.GetWidth()) && py < int(img.GetHeight()) &&
                     img.GetPixel(std::size_t(px), std::size_t(py)) == 0;
            }
        if (ok) {
            t_vec2 pix;
            pix[0] = x + 0.5;
            pix[1] = y + 0.5;
            return b.PixelToAngle(pix, false, false);
        }
    }
    ADD_FAILURE() << "no free position";
    return t_vec2{};
}

struct Outcome {
    std::size_t asked = 0, found = 0;
};

// Random queries on a built mesh; every returned path must be drivable, as the roadmap gives it
// and pulled taut by the shortening pass.
Outcome check_queries(PathsBuilder& b, const InstrumentSpace& space, PathStrategy strategy, std::mt19937& rng,
                      std::size_t num, t_real pixel, const std::string& what) {
    Outcome out;
    const t_real step = pixel / 2;
    for (std::size_t q = 0; q < num; ++q) {
        const t_vec2 s = random_free(b, rng, 3), t = random_free(b, rng, 3);
        const InstrumentPath path = b.FindPath(s[1], s[0], t[1], t[0], strategy);
        ++out.asked;
        if (!path.ok)
            continue;
        for (bool shorten : {false, true}) {
            b.SetShortenPath(shorten);
            const std::vector<t_vec2> verts = b.GetPathVertices(path, true, false);
            b.SetShortenPath(false);
            if (verts.empty())
                continue;
            out.found += shorten ? 0 : 1;
            EXPECT_TRUE(drivable(b, space, verts, step)) << what << ", query " << q << (shorten ? ", shortened" : "");
        }
    }
    return out;
}

// The example hall with pillars and cabinets at random places.
std::string furnished_hall(std::mt19937& rng) {
    std::ifstream in(source_path("examples/instrument.xml"));
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();

    // Within reach of the sample table and the analyser, around the monochromator.
    std::uniform_real_distribution<t_real> radius(2.2, 6), angle(0, 2 * std::numbers::pi), size(0.2, 0.8);
    std::ostringstream walls;
    for (int i = 0; i < 8; ++i) {
        const t_real r = radius(rng), where = angle(rng), len = size(rng), phi = angle(rng);
        const t_real x = r * std::cos(where), y = r * std::sin(where);
        walls << "<wall id=\"random " << i << "\"><geometry><box>"
              << "<pos1>" << x << " " << y << " 0</pos1>"
              << "<pos2>" << x + len * std::cos(phi) << " " << y + len * std::sin(phi) << " 0</pos2>"
              << "<height>2</height><depth>" << size(rng) << "</depth></box></geometry></wall>\n";
    }
    xml.insert(xml.find("</walls>"), walls.str());
    return xml;
}

// The example hall and randomly furnished ones, each image computed once, with both backends
// and both strategies.
TEST(DrivablePaths, ExampleAndFurnishedHalls) {
    std::mt19937 rng(2026);
    std::vector<std::pair<std::string, std::string>> files{{"example", source_path("examples/instrument.xml")}};
    for (int hall = 0; hall < 2; ++hall) {
        // named for this process: a test run beside this one (another build's) writes its own
        const std::string file =
            ::testing::TempDir() + "movrane_hall_" + std::to_string(getpid()) + "_" + std::to_string(hall) + ".xml";
        std::ofstream(file) << furnished_hall(rng);
        files.emplace_back("furnished hall " + std::to_string(hall), file);
    }

    for (const auto& [name, file] : files) {
        InstrumentSpace space;
        const auto [loaded, msg] = InstrumentSpace::load(file, space);
        if (name != "example")
            std::remove(file.c_str());
        ASSERT_TRUE(loaded) << name << ": " << msg;
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        // pixels of one degree on the example, of two on the furnished halls
        const t_real pixel = (name == "example" ? 1 : 2) * deg;
        ASSERT_TRUE(b.CalculateConfigSpace(pixel, pixel));
        ASSERT_TRUE(b.CalculateWallsIndexTree());
        ASSERT_TRUE(b.CalculateWallContours(true, false));
        ASSERT_TRUE(b.CalculateLineSegments(false));
        for (VoronoiBackend backend : {VoronoiBackend::BOOST, VoronoiBackend::CGAL}) {
            ASSERT_TRUE(b.CalculateVoronoi(true, backend, true));
            for (PathStrategy strategy : {PathStrategy::SHORTEST, PathStrategy::PENALISE_WALLS}) {
                const std::string what = name + (backend == VoronoiBackend::BOOST ? ", Boost" : ", CGAL") +
                                         (strategy == PathStrategy::SHORTEST ? ", shortest" : ", penalise walls");
                const Outcome out = check_queries(b, space, strategy, rng, 16, pixel, what);
                RecordProperty(what, std::to_string(out.found) + " of " + std::to_string(out.asked));
                // On the example the free space is one open region: nearly every query gives a path.
                // Random furniture can split it, or close passages narrower than twice the minimum
                // wall distance, so there only some must.
                if (name == "example")
                    EXPECT_GE(out.found * 10, out.asked * 9) << what << ": " << out.found << " of " << out.asked;
                else
                    EXPECT_GE(out.found * 10, out.asked * 3) << what << ": " << out.found << " of " << out.asked;
            }
        }
    }
}

// The instrument's verdicts on the roadmap points are taken with the roadmap; a query looks
// them up instead of placing the instrument again, and must give exactly what the live checks
// give. The roadmap here is the example's, checked on a hall with furniture that stands on some
// of its points, so that the verdicts drop vertices.
TEST(RoadmapVerdicts, GiveTheLiveChecksAnswers) {
    std::mt19937 rng(7);
    InstrumentSpace example, hall;
    ASSERT_TRUE(InstrumentSpace::load(source_path("examples/instrument.xml"), example).first);
    const std::string file = ::testing::TempDir() + "movrane_verdicts_hall.xml";
    std::ofstream(file) << furnished_hall(rng);
    const auto [loaded, msg] = InstrumentSpace::load(file, hall);
    std::remove(file.c_str());
    ASSERT_TRUE(loaded) << msg;

    // the example's image as if made elsewhere, so that the roadmap's verdicts are taken on the
    // hall and differ from the image
    PathsBuilder image_of_example;
    image_of_example.SetInstrumentSpace(&example);
    ASSERT_TRUE(image_of_example.CalculateConfigSpace(1 * deg, 1 * deg));
    PathsBuilder b;
    b.SetConfigSpace(image_of_example.GetImage(), 0, std::numbers::pi, 0, std::numbers::pi);
    b.SetInstrumentSpace(&hall);
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    ASSERT_TRUE(b.CalculateWallContours(true, false));
    ASSERT_TRUE(b.CalculateLineSegments(false));
    ASSERT_TRUE(b.CalculateVoronoi(true, VoronoiBackend::BOOST, true));

    // the same builder on a copy of the hall: no verdicts stand for it, every point is placed
    InstrumentSpace hall_copy(hall);
    PathsBuilder live(b);
    live.SetInstrumentSpace(&hall_copy);
    PathsBuilder unchecked(b);
    unchecked.SetVerifyPath(false);

    std::size_t found = 0, dropped = 0;
    for (int q = 0; q < 40; ++q) {
        const t_vec2 s = random_free(b, rng, 3), t = random_free(b, rng, 3);
        const InstrumentPath path = b.FindPath(s[1], s[0], t[1], t[0], PathStrategy::SHORTEST);
        if (!path.ok)
            continue;
        for (bool subdivide : {false, true}) {
            const std::vector<t_vec2> verts = b.GetPathVertices(path, subdivide, false);
            EXPECT_EQ(verts, live.GetPathVertices(path, subdivide, false)) << "query " << q;
            found += verts.empty() ? 0 : 1;
            dropped += verts != unchecked.GetPathVertices(path, subdivide, false) ? 1 : 0;
        }
    }
    EXPECT_GT(found, 0u);
    // the furniture must have made the checks drop something, or the verdicts were not tested
    EXPECT_GT(dropped, 0u);
}

}  // namespace

// The mesh pictures the space as it stood: once the borrowed space changes in place, a query
// must not hand out paths checked against the old one, until the mesh is built again. Only the
// angles that the mesh sets itself (a4 and the moving crystal's) may change freely.
TEST(StaleMesh, QueriesRefuseAChangedSpaceUntilTheMeshIsRebuilt) {
    InstrumentSpace space;
    ASSERT_TRUE(InstrumentSpace::load(source_path("examples/instrument.xml"), space).first);
    Instrument& instr = space.GetInstrument();
    auto build = [&space](PathsBuilder& b) {
        b.SetInstrumentSpace(&space);
        b.SetMinDistToWalls(2 * deg);
        ASSERT_TRUE(b.CalculateConfigSpace(1 * deg, 1 * deg));
        ASSERT_TRUE(b.CalculateWallsIndexTree());
        ASSERT_TRUE(b.CalculateWallContours(true, false));
        ASSERT_TRUE(b.CalculateLineSegments(false));
        ASSERT_TRUE(b.CalculateVoronoi(true, VoronoiBackend::BOOST, true));
    };
    PathsBuilder b;
    build(b);

    // a move over the roadmap
    std::mt19937 rng(11);
    InstrumentPath path;
    t_vec2 s{}, t{};
    for (int attempt = 0; attempt < 200 && !(path.ok && !path.is_direct); ++attempt) {
        s = random_free(b, rng, 3);
        t = random_free(b, rng, 3);
        path = b.FindPath(s[1], s[0], t[1], t[0], PathStrategy::SHORTEST);
    }
    ASSERT_TRUE(path.ok && !path.is_direct);
    const std::vector<t_vec2> verts = b.GetPathVertices(path, true, false);
    ASSERT_FALSE(verts.empty());

    auto offset = [](const t_vec& v, t_real dx) {
        t_vec moved = v;
        moved[0] += dx;
        return moved;
    };
    Axis& mono = instr.GetMonochromator();
    const std::shared_ptr<Geometry> wall = space.GetWalls().front();
    const std::shared_ptr<Geometry> mono_part = mono.GetComps(AxisAngle::OUTGOING).front();
    Axis& fixed = b.IsMonochromatorMoving() ? instr.GetAnalyser() : mono;
    const t_real upper = mono.GetAxisAngleOutUpperLimit();
    const t_vec wall_centre = wall->GetCentre(), part_centre = mono_part->GetCentre();
    const t_real fixed_angle = fixed.GetAxisAngleOut();
    struct Change {
        const char* name;
        std::function<void()> apply, undo;
        bool refused;
    };
    const std::vector<Change> changes{
        {"a tighter limit", [&] { mono.SetAxisAngleOutUpperLimit(upper - 10 * deg); },
         [&] { mono.SetAxisAngleOutUpperLimit(upper); }, true},
        {"a moved wall", [&] { wall->SetCentre(offset(wall_centre, 0.5)); }, [&] { wall->SetCentre(wall_centre); },
         true},
        {"a moved object of an axis", [&] { mono_part->SetCentre(offset(part_centre, 0.1)); },
         [&] { mono_part->SetCentre(part_centre); }, true},
        {"the fixed crystal turned", [&] { fixed.SetAxisAngleOut(fixed_angle + 1 * deg); },
         [&] { fixed.SetAxisAngleOut(fixed_angle); }, true},
        {"a4 and a2 driven",
         [&] {
             instr.GetSample().SetAxisAngleOut(s[0]);
             (b.IsMonochromatorMoving() ? mono : instr.GetAnalyser()).SetAxisAngleOut(s[1]);
         },
         [] {}, false},
    };
    for (const Change& change : changes) {
        change.apply();
        const InstrumentPath again = b.FindPath(s[1], s[0], t[1], t[0], PathStrategy::SHORTEST);
        EXPECT_EQ(again.ok, !change.refused) << change.name;
        EXPECT_EQ(b.GetPathVertices(path, true, false).empty(), change.refused) << change.name;
        change.undo();
        // the same contents again: the mesh pictures them
        EXPECT_EQ(b.GetPathVertices(path, true, false), verts) << change.name;
    }

    // a rebuilt mesh pictures the changed space
    mono.SetAxisAngleOutUpperLimit(upper - 10 * deg);
    EXPECT_FALSE(b.FindPath(s[1], s[0], t[1], t[0], PathStrategy::SHORTEST).ok);
    build(b);
    EXPECT_TRUE(drivable(b, space, b.GetPathVertices(path, true, false), 0.1 * deg));
}
