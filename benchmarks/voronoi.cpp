// The two Voronoi backends against the bare library calls under them, on the same segments,
// in the same run: first on rectilinear staircase obstacles in a frame (a synthetic scene of
// about N segments), then the builder's whole Voronoi step on the segments of the example
// instruments' configuration spaces. Prints the time per call, segments per second, and the
// time relative to the bare library call, whose difference is the share spent outside the
// library (result building, filters, graph, maps and index).
//
//   bench_voronoi [--segments N] [--seed S] [--steps DEG...]   (default 3000, 7, 0.5 0.1)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/measure.h"
#include "geo/voronoi.h"
#include "geo/voronoi_bare.h"
#include "paths/paths_builder.h"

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

struct Case {
    std::string name;
    std::function<double()> func;
};

// Calls the cases round-robin, one call each per round, until every case has run at least
// five times and the rounds have taken at least min_seconds; the median call of each case is
// its time (ns). Interleaving lets a machine shared with other work slow all cases alike.
std::vector<double> run_interleaved(const std::vector<Case>& cases, double min_seconds) {
    using t_clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> ns(cases.size());
    const auto start = t_clock::now();
    for (int round = 0; round < 5 || std::chrono::duration<double>(t_clock::now() - start).count() < min_seconds;
         ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const auto t0 = t_clock::now();
            bench::g_sink = bench::g_sink + cases[k].func();
            ns[k].push_back(std::chrono::duration<double, std::nano>(t_clock::now() - t0).count());
        }
    std::vector<double> medians;
    for (const auto& times : ns)
        medians.push_back(bench::median(times));
    return medians;
}

// Six cases: a bare library call and two backend calls on it, for Boost and then CGAL.
void print_table(std::size_t num_segments, const std::vector<Case>& cases, const std::vector<double>& ns) {
    std::printf("\n%-40s %10s %14s %9s %14s\n", "", "ms/call", "segments/s", "vs bare", "outside lib ms");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const double bare = ns[k < 3 ? 0 : 3];
        std::printf("%-40s %10.3f %14.0f %9.2f %14.3f\n", cases[k].name.c_str(), ns[k] * 1e-6,
                    double(num_segments) / (ns[k] * 1e-9), ns[k] / bare, (ns[k] - bare) * 1e-6);
    }
}

void synthetic(std::size_t num_segments, unsigned seed) {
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
    std::printf("synthetic staircase scene: %zu segments; kept vertices: boost %zu, cgal %zu\n", lines.size(),
                geo::calc_voro(lines, eps, edge_eps, &regions).vertices.size(),
                geo::calc_voro_cgal(lines, eps, edge_eps, &regions).vertices.size());

    const std::vector<Case> cases{
        {"bare Boost.Polygon diagram", [&] { return double(geo::detail::bare_voronoi_boost(lines)); }},
        {"calc_voro, no filters",
         [&] { return double(geo::calc_voro(lines, eps, edge_eps, nullptr).vertices.size()); }},
        {"calc_voro, all filters",
         [&] { return double(geo::calc_voro(lines, eps, edge_eps, &regions).vertices.size()); }},
        {"bare CGAL segment Delaunay graph", [&] { return double(geo::detail::bare_voronoi_cgal(lines)); }},
        {"calc_voro_cgal, no filters",
         [&] { return double(geo::calc_voro_cgal(lines, eps, edge_eps, nullptr).vertices.size()); }},
        {"calc_voro_cgal, all filters",
         [&] { return double(geo::calc_voro_cgal(lines, eps, edge_eps, &regions).vertices.size()); }},
    };
    print_table(lines.size(), cases, run_interleaved(cases, 4.));
}

// The builder's step with its default filters on the configuration space of an example.
int example(const std::string& root, const std::string& file, double step_deg) {
    InstrumentSpace space;
    if (auto [ok, msg] = InstrumentSpace::load(root + "/" + file, space); !ok) {
        std::fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }
    TasCalculator calc;
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetTasCalculator(&calc);
    const t_real step = step_deg * std::numbers::pi / 180.;
    b.CalculateConfigSpace(step, step);
    b.CalculateWallsIndexTree();
    b.CalculateWallContours();
    b.CalculateLineSegments();
    const auto& lines = b.GetLineSegments();
    std::printf("\n%s at %g deg: image %zu x %zu, %zu segments in %zu regions\n", file.c_str(), step_deg,
                b.GetImage().GetWidth(), b.GetImage().GetHeight(), lines.size(), b.GetNumberOfLineSegmentRegions());

    const t_real eps = b.GetEpsilon(), edge_eps = b.GetVoronoiEdgeEpsilon();
    auto step_with = [&b](VoronoiBackend backend) {
        b.CalculateVoronoi(true, backend, true);
        return double(b.GetVoronoiResults().vertices.size());
    };
    const std::vector<Case> cases{
        {"bare Boost.Polygon diagram", [&] { return double(geo::detail::bare_voronoi_boost(lines)); }},
        {"calc_voro, no filters",
         [&] { return double(geo::calc_voro(lines, eps, edge_eps, nullptr).vertices.size()); }},
        {"CalculateVoronoi(BOOST)", [&] { return step_with(VoronoiBackend::BOOST); }},
        {"bare CGAL segment Delaunay graph", [&] { return double(geo::detail::bare_voronoi_cgal(lines)); }},
        {"calc_voro_cgal, no filters",
         [&] { return double(geo::calc_voro_cgal(lines, eps, edge_eps, nullptr).vertices.size()); }},
        {"CalculateVoronoi(CGAL)", [&] { return step_with(VoronoiBackend::CGAL); }},
    };
    std::printf("kept vertices: boost %.0f, cgal %.0f\n", step_with(VoronoiBackend::BOOST),
                step_with(VoronoiBackend::CGAL));
    print_table(lines.size(), cases, run_interleaved(cases, 4.));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t num_segments = 3000;
    unsigned seed = 7;
    std::vector<double> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--segments" && i + 1 < argc) {
            num_segments = std::stoul(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = unsigned(std::stoul(argv[++i]));
        } else if (arg == "--steps") {
            while (i + 1 < argc && argv[i + 1][0] != '-')
                steps.push_back(std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--segments N] [--seed S] [--steps DEG...]\n", argv[0]);
            return 1;
        }
    }
    if (steps.empty())
        steps = {0.5, 0.1};

    synthetic(num_segments, seed);

    const std::string root = MOVRANE_SOURCE_DIR;
    for (const char* file : {"examples/instrument.xml", "examples/crowded_hall.xml"})
        for (double step : steps)
            if (int rc = example(root, file, step))
                return rc;
    return 0;
}
