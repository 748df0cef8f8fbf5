// The image's fields that the walls step starts on threads of their own and the Voronoi step
// takes: whatever happens between the two steps (the metric changes, another image, the walls
// again, a copy of the builder, the end of the workflow), the mesh ends with the walls'
// transform of the walls' own image and the clearance of its own image in its own metric, as
// taken from scratch; and before the transform is in, the queries answer as they do after.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paths/mesh.h"
#include "paths/paths_builder.h"
#include "paths/wall_distance_field.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;

struct Instrument {
    InstrumentSpace space;
    TasCalculator calc;
};

std::unique_ptr<Instrument> load(const std::string& file) {
    auto instr = std::make_unique<Instrument>();
    EXPECT_TRUE(InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/examples/" + file, instr->space).first);
    return instr;
}

void expect_walls_transform_of(const WallDistanceField& walls, const paths::t_image& img, const std::string& where) {
    const WallDistanceField expected(img);
    ASSERT_TRUE(walls.HasDistances()) << where;
    ASSERT_TRUE(walls.Covers(img)) << where;
    for (std::size_t y = 0; y < img.GetHeight(); ++y)
        for (std::size_t x = 0; x < img.GetWidth(); ++x)
            ASSERT_EQ(walls.SquaredPixelDistanceAt(t_int(x), t_int(y)),
                      expected.SquaredPixelDistanceAt(t_int(x), t_int(y)))
                << where << ", pixel " << x << ", " << y;
}

void expect_clearance_of(const paths::Mesh& mesh, const std::string& where) {
    const geo::t_scaled_distances expected = paths::pixel_clearances(mesh.image, mesh.metric.StepLengthsXY());
    ASSERT_EQ(mesh.clearance.pixels.size(), expected.size()) << where;
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(mesh.clearance.pixels[i]), std::bit_cast<std::uint32_t>(expected[i]))
            << where << ", pixel " << i % mesh.image.GetWidth() << ", " << i / mesh.image.GetWidth();
    const paths::RoadmapClearance again =
        paths::measure_roadmap_clearance(mesh.image, mesh.metric, mesh.voronoi, mesh.walls);
    ASSERT_FALSE(again.edges.empty()) << where;
    EXPECT_EQ(mesh.clearance.edges, again.edges) << where;
    EXPECT_EQ(mesh.clearance.vertex_walls, again.vertex_walls) << where;
}

TEST(ImageFields, TheRoadmapStepTakesThoseOfItsOwnImageAndMetric) {
    const std::unique_ptr<Instrument> instr = load("instrument.xml");
    struct Case {
        const char* between;
        bool motor_speeds;
        // what happens between the walls step and the Voronoi step; returns the builder that
        // goes on
        std::function<PathsBuilder&(PathsBuilder&, std::unique_ptr<PathsBuilder>&)> step;
        // whether the metric the fields were started for is the one the roadmap is taken in
        bool same_metric = true;
    };
    auto same = [](PathsBuilder& b, std::unique_ptr<PathsBuilder>&) -> PathsBuilder& { return b; };
    const std::vector<Case> cases{
        {"nothing", false, same},
        {"nothing, motor time", true, same},
        {"the metric turns to motor time", false,
         [](PathsBuilder& b, std::unique_ptr<PathsBuilder>&) -> PathsBuilder& {
             b.SetUseMotorSpeeds(true);
             return b;
         },
         false},
        {"the metric turns to angles", true,
         [](PathsBuilder& b, std::unique_ptr<PathsBuilder>&) -> PathsBuilder& {
             b.SetUseMotorSpeeds(false);
             return b;
         },
         false},
        {"the walls again", false,
         [](PathsBuilder& b, std::unique_ptr<PathsBuilder>&) -> PathsBuilder& {
             EXPECT_TRUE(b.CalculateWallsIndexTree());
             return b;
         }},
        {"the end of the workflow", true,
         [](PathsBuilder& b, std::unique_ptr<PathsBuilder>&) -> PathsBuilder& {
             b.FinishPathMeshWorkflow();
             EXPECT_TRUE(b.GetMesh().walls.HasDistances());
             return b;
         }},
        {"a copy of the builder", false,
         [](PathsBuilder& b, std::unique_ptr<PathsBuilder>& copy) -> PathsBuilder& {
             copy = std::make_unique<PathsBuilder>(b);
             return *copy;
         }},
    };
    for (const Case& c : cases)
        for (unsigned threads : {1u, 2u, 4u}) {
            const std::string where = std::string(c.between) + ", " + std::to_string(threads) + " threads";
            PathsBuilder b;
            b.SetInstrumentSpace(&instr->space);
            b.SetTasCalculator(&instr->calc);
            b.SetMaxNumThreads(threads);
            b.SetUseMotorSpeeds(c.motor_speeds);
            ASSERT_TRUE(b.CalculateConfigSpace(1 * deg, 1 * deg)) << where;
            ASSERT_TRUE(b.CalculateWallsIndexTree()) << where;
            EXPECT_FALSE(b.GetMesh().walls.HasDistances()) << where;
            const auto started_for = b.GetMesh().metric.StepLengthsXY();

            std::unique_ptr<PathsBuilder> copy;
            PathsBuilder& r = c.step(b, copy);
            const std::uint64_t walls_id = r.GetMesh().walls.GetId();
            ASSERT_TRUE(r.CalculateWallContours()) << where;
            ASSERT_TRUE(r.CalculateLineSegments()) << where;
            ASSERT_TRUE(r.CalculateVoronoi()) << where;

            const paths::Mesh mesh = r.GetMesh();
            EXPECT_EQ(mesh.metric.StepLengthsXY() == started_for, c.same_metric) << where;
            EXPECT_EQ(mesh.walls.GetId(), walls_id) << where;
            expect_walls_transform_of(mesh.walls, mesh.image, where);
            expect_clearance_of(mesh, where);
        }
}

// Another image between the walls step and the roadmap: the walls stay those of the first image
// (their transform is theirs), the clearance is the new image's. At another step the metric
// differs too; on the same grid with an obstacle drawn in, only the image does.
TEST(ImageFields, AnotherImageKeepsTheWallsOfTheFirst) {
    const std::unique_ptr<Instrument> instr = load("instrument.xml");
    for (const bool same_grid : {false, true}) {
        const std::string where = same_grid ? "the same grid, an obstacle drawn in" : "another step";
        PathsBuilder b;
        b.SetInstrumentSpace(&instr->space);
        b.SetTasCalculator(&instr->calc);
        ASSERT_TRUE(b.CalculateConfigSpace(1 * deg, 1 * deg));
        ASSERT_TRUE(b.CalculateWallsIndexTree());
        const paths::Mesh first = b.GetMesh();
        if (same_grid) {
            paths::t_image drawn = first.image;
            for (std::size_t y = 0; y < drawn.GetHeight() / 4; ++y)
                for (std::size_t x = 0; x < drawn.GetWidth() / 4; ++x)
                    drawn.SetPixel(x, y, 255);
            const PixelGrid& grid = first.Grid();
            b.SetConfigSpace(drawn, grid.range_a2[0], grid.range_a2[1], grid.range_a4[0], grid.range_a4[1]);
            ASSERT_EQ(b.GetMesh().metric.StepLengthsXY(), first.metric.StepLengthsXY()) << where;
        } else {
            ASSERT_TRUE(b.CalculateConfigSpace(0.75 * deg, 0.75 * deg));
            ASSERT_NE(b.GetMesh().image.GetWidth(), first.image.GetWidth()) << where;
        }
        ASSERT_TRUE(b.CalculateWallContours()) << where;
        ASSERT_TRUE(b.CalculateLineSegments()) << where;
        ASSERT_TRUE(b.CalculateVoronoi()) << where;
        const paths::Mesh mesh = b.GetMesh();
        expect_walls_transform_of(mesh.walls, first.image, where + ": the walls of the first image");
        expect_clearance_of(mesh, where + ": the clearance of the second");
    }
}

// Between the walls step and the end of the workflow the walls have no transform yet: every
// straight move, with and without a wall distance to keep, gets the verdict that it gets once
// the transform is in, which spares index searches but must not change an answer.
TEST(ImageFields, QueriesAnswerTheSameBeforeTheTransformIsIn) {
    const std::unique_ptr<Instrument> instr = load("crowded_hall.xml");
    PathsBuilder b;
    b.SetInstrumentSpace(&instr->space);
    b.SetTasCalculator(&instr->calc);
    ASSERT_TRUE(b.CalculateConfigSpace(0.5 * deg, 0.5 * deg));
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    const paths::Mesh before = b.GetMesh();
    b.FinishPathMeshWorkflow();
    const paths::Mesh after = b.GetMesh();
    ASSERT_FALSE(before.walls.Covers(before.image));
    ASSERT_TRUE(after.walls.Covers(after.image));

    const auto w = t_real(before.image.GetWidth()), h = t_real(before.image.GetHeight());
    const t_real s_min = before.metric.StepLengths().first;
    std::mt19937 rng(5);
    std::uniform_real_distribution<t_real> x(0, w), y(0, h), along(0, 40);
    std::size_t collide = 0, clear = 0;
    for (int i = 0; i < 3000; ++i) {
        t_vec2 p1, p2;
        p1[0] = x(rng);
        p1[1] = y(rng);
        // short moves, so that many stay free and the wall distance decides
        p2[0] = std::clamp(p1[0] + along(rng) - 20, t_real(0), w - 1);
        p2[1] = std::clamp(p1[1] + along(rng) - 20, t_real(0), h - 1);
        for (const std::optional<t_real> keep : {std::optional<t_real>(), std::optional<t_real>(1.5 * s_min),
                                                 std::optional<t_real>(4 * s_min), std::optional<t_real>(9 * s_min)}) {
            const bool expected = paths::direct_path_collides(after, p1, p2, keep);
            ASSERT_EQ(paths::direct_path_collides(before, p1, p2, keep), expected)
                << "move " << p1[0] << ", " << p1[1] << " to " << p2[0] << ", " << p2[1] << ", keeping "
                << (keep ? *keep / s_min : 0) << " pixel steps";
            ++(expected ? collide : clear);
        }
    }
    // both verdicts occur often, so that the agreement says something
    EXPECT_GT(collide, 2000u);
    EXPECT_GT(clear, 2000u);
}

}  // namespace
