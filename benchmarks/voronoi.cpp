// The two Voronoi backends against the bare library calls under them, on the same segments:
// rectilinear staircase obstacles in a frame, as traced configuration-space contours look.
// Prints the time per call, segments per second, and the share of the backend's time spent
// outside the library (result building, filters, graph, maps and index).
//
//   bench_voronoi [--segments N] [--seed S]
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "geo/voronoi.h"
#include "geo/voronoi_bare.h"

namespace {

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

struct Scene {
    std::vector<geo::t_voro_line> lines;
    std::vector<geo::t_line_group> groups;
    std::vector<bool> inverted;
    std::size_t width = 0, height = 0;
    std::vector<unsigned char> obstacle;  // one byte per pixel, like the configuration space

    bool in_obstacle(const t_vec2& v) const {
        if (v[0] < 0 || v[1] < 0)
            return true;
        const auto x = std::size_t(v[0]), y = std::size_t(v[1]);
        return x >= width || y >= height || obstacle[y * width + x] != 0;
    }
};

void add_polygon(Scene& scene, const std::vector<t_vec2>& pts) {
    const std::size_t begin = scene.lines.size();
    for (std::size_t i = 0; i < pts.size(); ++i)
        scene.lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
    scene.groups.emplace_back(begin, scene.lines.size());
    scene.inverted.push_back(false);
}

// A frame and a grid of obstacles with a flat bottom and a staircase top, each cell a few
// dozen segments, until about num_segments segments.
Scene make_scene(std::size_t num_segments, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> step(1, 3), rise(-3, 3);
    const int cell = 40;
    const int cells = std::max(2, int(std::ceil(std::sqrt(double(num_segments) / 30.))));
    Scene scene;
    scene.width = scene.height = std::size_t(cells * cell);
    scene.obstacle.assign(scene.width * scene.height, 0);

    const t_real size = t_real(cells * cell);
    for (const auto& [a, b] : std::vector<std::pair<t_vec2, t_vec2>>{{v2(0, 0), v2(size, 0)},
                                                                    {v2(size, 0), v2(size, size)},
                                                                    {v2(size, size), v2(0, size)},
                                                                    {v2(0, size), v2(0, 0)}})
        scene.lines.emplace_back(a, b);

    for (int cx = 0; cx < cells; ++cx)
        for (int cy = 0; cy < cells; ++cy) {
            const int x0 = cx * cell + 6, x1 = (cx + 1) * cell - 6, y0 = cy * cell + 6;
            std::vector<t_vec2> pts{v2(x0, y0), v2(x1, y0)};
            int x = x1, h = 14;
            std::vector<int> top(std::size_t(x1 - x0), h);
            while (x > x0) {
                pts.push_back(v2(x, y0 + h));
                const int nx = std::max(x0, x - step(rng));
                for (int i = nx; i < x; ++i)
                    top[std::size_t(i - x0)] = h;
                pts.push_back(v2(nx, y0 + h));
                x = nx;
                if (x > x0) {
                    // a new height every step, so that no segment has zero length
                    const int nh = std::clamp(h + rise(rng), 6, 26);
                    h = nh != h ? nh : (h < 26 ? h + 1 : h - 1);
                }
            }
            add_polygon(scene, pts);
            for (int i = x0; i < x1; ++i)
                for (int y = y0; y < y0 + top[std::size_t(i - x0)]; ++y)
                    scene.obstacle[std::size_t(y) * scene.width + std::size_t(i)] = 255;
        }
    return scene;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t num_segments = 3000;
    unsigned seed = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--segments" && i + 1 < argc) {
            num_segments = std::stoul(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = unsigned(std::stoul(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--segments N] [--seed S]\n", argv[0]);
            return 1;
        }
    }

    const Scene scene = make_scene(num_segments, seed);
    const geo::t_vertex_test region = [&scene](const t_vec2& v) { return scene.in_obstacle(v); };
    const geo::t_vertex_test validate = [](const t_vec2& v) { return std::fmod(v[0] + v[1], 7.) > 1.; };
    geo::VoronoiLinesRegions regions;
    regions.filter_group_bisectors = true;
    regions.remove_vertices_in_regions = true;
    regions.line_groups = &scene.groups;
    regions.inverted_regions = &scene.inverted;
    regions.region_func = &region;
    regions.validate_func = &validate;

    const auto& lines = scene.lines;
    const t_real eps = 1e-3, edge_eps = 1e-2;
    const auto boost_r = geo::calc_voro(lines, eps, edge_eps, &regions);
    const auto cgal_r = geo::calc_voro_cgal(lines, eps, edge_eps, &regions);
    std::printf("%zu segments; kept vertices: boost %zu, cgal %zu\n", lines.size(), boost_r.vertices.size(),
                cgal_r.vertices.size());

    struct Row {
        std::string name;
        double ns;
    };
    auto time = [](const std::string& name, auto&& func) {
        return Row{name, bench::measure(name, func, 1, 0.5)};
    };
    const Row bare_boost = time("bare Boost.Polygon diagram", [&] { return double(geo::detail::bare_voronoi_boost(lines)); });
    const Row boost_plain =
        time("calc_voro, no filters", [&] { return double(geo::calc_voro(lines, eps, edge_eps, nullptr).vertices.size()); });
    const Row boost_full = time("calc_voro, all filters", [&] {
        return double(geo::calc_voro(lines, eps, edge_eps, &regions).vertices.size());
    });
    const Row bare_cgal = time("bare CGAL segment Delaunay graph", [&] { return double(geo::detail::bare_voronoi_cgal(lines)); });
    const Row cgal_plain = time("calc_voro_cgal, no filters", [&] {
        return double(geo::calc_voro_cgal(lines, eps, edge_eps, nullptr).vertices.size());
    });
    const Row cgal_full = time("calc_voro_cgal, all filters", [&] {
        return double(geo::calc_voro_cgal(lines, eps, edge_eps, &regions).vertices.size());
    });

    std::printf("\n%-34s %12s %14s %10s\n", "", "ms/call", "segments/s", "vs bare");
    for (const auto& [row, bare] : std::vector<std::pair<Row, Row>>{{bare_boost, bare_boost},
                                                                   {boost_plain, bare_boost},
                                                                   {boost_full, bare_boost},
                                                                   {bare_cgal, bare_cgal},
                                                                   {cgal_plain, bare_cgal},
                                                                   {cgal_full, bare_cgal}})
        std::printf("%-34s %12.3f %14.0f %10.2f\n", row.name.c_str(), row.ns * 1e-6, double(lines.size()) / (row.ns * 1e-9),
                    row.ns / bare.ns);
    return 0;
}
