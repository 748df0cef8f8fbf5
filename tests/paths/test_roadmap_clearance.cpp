// The roadmap's clearance and verdicts against their first way of taking them, kept here as the
// oracle: the distance transform in one double grid on one thread, then the nearest wall pixel of
// every vertex and the least clearance along every edge in the graph's order; the instrument's
// verdict on every vertex and then every curved bisector's samples, one after the other. Both
// must give the same records to the bit, in the same order of entries, on the example
// instruments' meshes at a few steps, in the plain metric and in motor time, on one thread and
// on several.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "geo/shortest_path.h"
#include "paths/mesh.h"
#include "paths/path_vertices.h"
#include "paths/paths_builder.h"
#include "paths/placement.h"
#include "paths/wall_distance_field.h"
#include "tests/support/scaled_distance_reference.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;

paths::RoadmapClearance first_way(const paths::t_image& image, const PixelMetric& metric,
                                  const paths::t_voronoi_results& voronoi, const WallDistanceField& walls) {
    paths::RoadmapClearance out;
    if (!walls.GetIndex().empty()) {
        for (const t_vec2& vertex : voronoi.vertices)
            out.vertex_walls.push_back(*walls.NearestIndexed(pixel_of(vertex[0]), pixel_of(vertex[1])));
        out.walls_id = walls.GetId();
    }
    const auto [len_x, len_y] = metric.StepLengthsXY();
    const std::vector<float> pixels = reference::scaled_distance_transform(
        image.GetWidth(), image.GetHeight(), len_x, len_y,
        [&image](std::size_t x, std::size_t y) { return image.GetPixel(x, y) != 0; });
    out.pixels.assign(pixels.begin(), pixels.end());

    const auto& verts = voronoi.vertices;
    const std::size_t n = std::min(verts.size(), voronoi.graph.GetNumVertices());
    auto least_on = [&](const t_vec2& a, const t_vec2& b, t_real least) {
        return std::min(least, paths::line_clearance(image, out.pixels, a, b));
    };
    for (std::size_t u = 0; u < n; ++u)
        geo::detail::for_each_out_neighbour(voronoi.graph, u, [&](std::size_t v) {
            if (v >= n || out.edges.contains({u, v}))
                return;
            t_real least = std::numeric_limits<t_real>::max();
            const auto curved = voronoi.parabolic_edge_map.find({u, v});
            if (curved != voronoi.parabolic_edge_map.end() && curved->second.size() >= 2) {
                const auto& samples = curved->second;
                for (std::size_t k = 0; k + 1 < samples.size(); ++k)
                    least = least_on(samples[k], samples[k + 1], least);
                least = least_on(verts[u], verts[u], least);
                least = least_on(verts[v], verts[v], least);
            } else {
                least = least_on(verts[u], verts[v], least);
            }
            out.edges.emplace(geo::t_bisector_key{u, v}, least);
        });
    return out;
}

void expect_same(const paths::RoadmapClearance& got, const paths::RoadmapClearance& expected,
                 const std::string& where) {
    ASSERT_EQ(got.pixels.size(), expected.pixels.size()) << where;
    std::size_t differing = 0, first = 0;
    for (std::size_t i = got.pixels.size(); i-- > 0;)
        if (std::bit_cast<std::uint32_t>(got.pixels[i]) != std::bit_cast<std::uint32_t>(expected.pixels[i])) {
            ++differing;
            first = i;
        }
    EXPECT_EQ(differing, 0u) << where << ": first at " << first << ", " << got.pixels[first] << " against "
                             << expected.pixels[first];
    EXPECT_EQ(got.walls_id, expected.walls_id) << where;
    EXPECT_EQ(got.vertex_walls, expected.vertex_walls) << where;
    // the same entries in the same order, to the bit
    ASSERT_EQ(got.edges.size(), expected.edges.size()) << where;
    auto it = got.edges.begin();
    for (const auto& [key, least] : expected.edges) {
        EXPECT_EQ(it->first, key) << where;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(it->second), std::bit_cast<std::uint64_t>(least))
            << where << ", edge " << key.first << "-" << key.second;
        ++it;
    }
}

paths::RoadmapVerdicts first_way_verdicts(const paths::t_voronoi_results& voronoi, const PixelGrid& grid,
                                          const std::pair<t_real, t_real>& senses, const collision::Scene& scene,
                                          bool mono_moves) {
    collision::Scratch scratch;
    const ConfigSpaceAxes axes = config_space_axes(scene, mono_moves);
    auto allowed = [&](const t_vec2& pix) {
        const t_vec2 a = paths::pixel_to_angle(grid, pix, false, &senses);
        return std::uint8_t(position_verdict(scene, axes, PlacementRule::SEARCH, a[0], a[1], scratch) ==
                            PATHSBUILDER_PIXEL_VALUE_NOCOLLISION);
    };
    paths::RoadmapVerdicts verdicts{true, {}, {}};
    for (const t_vec2& vertex : voronoi.vertices)
        verdicts.vertices.push_back(allowed(vertex));
    verdicts.samples.reserve(voronoi.parabolic_edge_map.size());
    for (const auto& [key, samples] : voronoi.parabolic_edge_map) {
        std::vector<std::uint8_t> sample_verdicts;
        for (const t_vec2& sample : samples)
            sample_verdicts.push_back(allowed(sample));
        verdicts.samples.emplace(key, std::move(sample_verdicts));
    }
    return verdicts;
}

void expect_same(const paths::RoadmapVerdicts& got, const paths::RoadmapVerdicts& expected, const std::string& where) {
    EXPECT_EQ(got.taken, expected.taken) << where;
    EXPECT_EQ(got.vertices, expected.vertices) << where;
    ASSERT_EQ(got.samples.size(), expected.samples.size()) << where;
    auto it = got.samples.begin();
    for (const auto& [key, verdicts] : expected.samples) {
        EXPECT_EQ(it->first, key) << where;
        EXPECT_EQ(it->second, verdicts) << where << ", edge " << key.first << "-" << key.second;
        ++it;
    }
}

struct Example {
    const char* file;
    t_real step_deg;
    bool motor_speeds;
};

// The whole mesh of an example instrument at a step, on the builder's default threads.
struct Built {
    InstrumentSpace space;
    TasCalculator calc;
    PathsBuilder b;
};

std::unique_ptr<Built> build(const Example& c) {
    auto built = std::make_unique<Built>();
    EXPECT_TRUE(InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/examples/" + c.file, built->space).first);
    PathsBuilder& b = built->b;
    b.SetInstrumentSpace(&built->space);
    b.SetTasCalculator(&built->calc);
    b.SetUseMotorSpeeds(c.motor_speeds);
    EXPECT_TRUE(b.CalculateConfigSpace(c.step_deg * deg, c.step_deg * deg));
    EXPECT_TRUE(b.CalculateWallsIndexTree());
    EXPECT_TRUE(b.CalculateWallContours());
    EXPECT_TRUE(b.CalculateLineSegments());
    EXPECT_TRUE(b.CalculateVoronoi());
    return built;
}

// a small image on one band, then images on two and on several
const std::vector<Example> examples{{"instrument.xml", 1, false},     {"instrument.xml", 0.5, true},
                                    {"instrument.xml", 0.25, false},  {"crowded_hall.xml", 1, true},
                                    {"crowded_hall.xml", 0.5, false}, {"crowded_hall.xml", 0.25, true}};

std::string name_of(const Example& c) { return std::string(c.file) + " at " + std::to_string(c.step_deg) + " deg"; }

TEST(RoadmapClearance, AsTheFirstWayOnTheExamples) {
    for (const Example& c : examples) {
        const std::unique_ptr<Built> built = build(c);
        const paths::Mesh mesh = built->b.GetMesh();
        const std::string where = name_of(c);
        const paths::RoadmapClearance expected = first_way(mesh.image, mesh.metric, mesh.voronoi, mesh.walls);
        ASSERT_FALSE(expected.edges.empty()) << where;
        expect_same(mesh.clearance, expected, where + ", the builder's");
        for (unsigned threads : {1u, 3u, 16u})
            expect_same(paths::measure_roadmap_clearance(mesh.image, mesh.metric, mesh.voronoi, mesh.walls, threads),
                        expected, where + ", " + std::to_string(threads) + " threads");
    }
}

// On the roadmap's own grid, whose points are nearly all allowed, and on a grid of other angle
// ranges, which puts many of them into collisions, so that a verdict given to the wrong point
// shows.
TEST(RoadmapVerdicts, AsTheFirstWayOnTheExamples) {
    for (const Example& c : examples) {
        const std::unique_ptr<Built> built = build(c);
        const paths::Mesh mesh = built->b.GetMesh();
        const std::string where = name_of(c);
        ASSERT_TRUE(mesh.pictured) << where;
        const collision::Scene& scene = *mesh.pictured;
        expect_same(mesh.verdicts,
                    first_way_verdicts(mesh.voronoi, mesh.Grid(), mesh.senses, scene, mesh.pictured_mono_moves),
                    where + ", the builder's");
        PixelGrid other = mesh.Grid();
        other.range_a2[1] = other.range_a2[0] + 2.5 * (other.range_a2[1] - other.range_a2[0]);
        other.range_a4[0] -= 0.3;
        const paths::RoadmapVerdicts expected =
            first_way_verdicts(mesh.voronoi, other, mesh.senses, scene, mesh.pictured_mono_moves);
        std::size_t allowed = 0;
        for (std::uint8_t v : expected.vertices)
            allowed += v;
        ASSERT_GT(allowed, 0u) << where;
        ASSERT_LT(allowed, expected.vertices.size()) << where;
        for (unsigned threads : {1u, 3u, 16u})
            expect_same(
                paths::check_roadmap_points(mesh.voronoi, other, mesh.senses, scene, mesh.pictured_mono_moves, threads),
                expected, where + ", other ranges, " + std::to_string(threads) + " threads");
    }
}

}  // namespace
