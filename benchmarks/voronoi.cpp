// The Voronoi backends against the bare library calls under them, on the same segments, in
// the same run: first on rectilinear staircase obstacles in a frame (a synthetic scene of about
// N segments), then on the segments of the example instruments' configuration spaces, with the
// builder's Voronoi step and the whole mesh after the image (walls index, contours, segments,
// Voronoi) and its steps. Prints the median time per call over interleaved rounds, segments per second, and
// the time relative to the bare construct_voronoi call on the segments' own integer coordinates
// (or to the bare CGAL call), whose difference is the share spent outside the library. The
// times are wall times on the builder's threads: the image's distance transforms, which the
// walls step starts, run beside the contours and the diagram, so the walls index's own line
// waits for them (it ends the workflow) and holds all of their time.
//
// Build it as the module is built (Release): the per-pixel loops vectorise only there.
//
//   bench_voronoi [--segments N] [--seed S] [--steps DEG...] [--cgal] [--no-synthetic]
//   (default 3000, 7, 0.25 0.05; --cgal adds the CGAL backend's rows)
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

#include <boost/polygon/point_data.hpp>
#include <boost/polygon/segment_data.hpp>
#include <boost/polygon/voronoi.hpp>

#include "benchmarks/measure.h"
#include "geo/voronoi.h"
#include "geo/voronoi_bare.h"
#include "paths/mesh.h"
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
// seven times and the rounds have taken at least min_seconds; the median call of each case is
// its time (ns). Interleaving lets a machine shared with other work slow all cases alike.
std::vector<double> run_interleaved(const std::vector<Case>& cases, double min_seconds) {
    using t_clock = std::chrono::steady_clock;
    std::vector<std::vector<double>> times(cases.size());
    const auto start = t_clock::now();
    for (int round = 0; round < 7 || std::chrono::duration<double>(t_clock::now() - start).count() < min_seconds;
         ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const auto t0 = t_clock::now();
            bench::g_sink = bench::g_sink + cases[k].func();
            times[k].push_back(std::chrono::duration<double, std::nano>(t_clock::now() - t0).count());
        }
    std::vector<double> medians;
    for (const auto& t : times)
        medians.push_back(bench::median(t));
    std::printf("(medians of %zu rounds)\n", times.front().size());
    return medians;
}

// Each case against the bare library call of its group: bare_of[k] is the index of that call.
void print_table(std::size_t num_segments, const std::vector<Case>& cases, const std::vector<std::size_t>& bare_of,
                 const std::vector<double>& ns) {
    std::printf("%-48s %10s %14s %9s %14s\n", "", "ms/call", "segments/s", "vs bare", "outside lib ms");
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const double bare = ns[bare_of[k]];
        std::printf("%-48s %10.3f %14.0f %9.2f %14.3f\n", cases[k].name.c_str(), ns[k] * 1e-6,
                    double(num_segments) / (ns[k] * 1e-9), ns[k] / bare, (ns[k] - bare) * 1e-6);
    }
}

// The bare library call on the segments as they come, integer or half-integer coordinates
// doubled onto integers, which is exact; the diagram's size keeps the call from being dropped.
double bare_construct_voronoi(const std::vector<geo::t_voro_line>& lines) {
    namespace bp = boost::polygon;
    std::vector<bp::segment_data<int>> segments;
    segments.reserve(lines.size());
    for (const auto& [a, b] : lines)
        segments.emplace_back(bp::point_data<int>(int(2 * a[0]), int(2 * a[1])),
                              bp::point_data<int>(int(2 * b[0]), int(2 * b[1])));
    bp::voronoi_diagram<double> diagram;
    bp::construct_voronoi(segments.begin(), segments.end(), &diagram);
    return double(diagram.num_vertices() + diagram.num_edges());
}

void synthetic(std::size_t num_segments, unsigned seed, bool with_cgal) {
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
    std::printf("synthetic staircase scene: %zu segments; kept vertices: boost %zu\n", lines.size(),
                geo::calc_voro(lines, eps, edge_eps, &regions).vertices.size());

    std::vector<Case> cases{
        {"bare construct_voronoi", [&] { return bare_construct_voronoi(lines); }},
        {"bare Boost.Polygon diagram, scaled input", [&] { return double(geo::detail::bare_voronoi_boost(lines)); }},
        {"calc_voro, no filters",
         [&] { return double(geo::calc_voro(lines, eps, edge_eps, nullptr).vertices.size()); }},
        {"calc_voro, all filters",
         [&] { return double(geo::calc_voro(lines, eps, edge_eps, &regions).vertices.size()); }},
    };
    std::vector<std::size_t> bare_of(cases.size(), 0);
    if (with_cgal) {
        const std::size_t first = cases.size();
        cases.push_back(
            {"bare CGAL segment Delaunay graph", [&] { return double(geo::detail::bare_voronoi_cgal(lines)); }});
        cases.push_back({"calc_voro_cgal, no filters",
                         [&] { return double(geo::calc_voro_cgal(lines, eps, edge_eps, nullptr).vertices.size()); }});
        cases.push_back({"calc_voro_cgal, all filters",
                         [&] { return double(geo::calc_voro_cgal(lines, eps, edge_eps, &regions).vertices.size()); }});
        bare_of.resize(cases.size(), first);
    }
    print_table(lines.size(), cases, bare_of, run_interleaved(cases, 4.));
}

// On the configuration space of an example: the bare library call on the segments the
// builder's Voronoi step hands over (moved to the pixels' centres), the backend with and
// without the step's filters, the step itself (which also checks the roadmap points and
// measures its clearance), and the whole mesh after the image (walls index, contours,
// segments, Voronoi) and each of its steps before the Voronoi one, each against the bare call.
int example(const std::string& root, const std::string& file, double step_deg, bool with_cgal) {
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
    auto mesh_after_image = [&b](VoronoiBackend backend) {
        b.CalculateWallsIndexTree();
        b.CalculateWallContours();
        b.CalculateLineSegments();
        b.CalculateVoronoi(true, backend, true);
        return double(b.GetVoronoiResults().vertices.size());
    };
    mesh_after_image(VoronoiBackend::BOOST);
    std::vector<geo::t_voro_line> sites = b.GetLineSegments();
    for (auto& [p, q] : sites)
        for (t_vec2* v : {&p, &q})
            *v = v2((*v)[0] + 0.5, (*v)[1] + 0.5);
    std::printf("\n%s at %g deg: image %zu x %zu, %zu segments in %zu regions\n", file.c_str(), step_deg,
                b.GetImage().GetWidth(), b.GetImage().GetHeight(), sites.size(), b.GetNumberOfLineSegmentRegions());

    const t_real eps = b.GetEpsilon(), edge_eps = b.GetVoronoiEdgeEpsilon();
    // the filters of the builder's step, from its public queries: the image test and the
    // distance to the walls (default settings)
    const auto& img = b.GetImage();
    const geo::t_vertex_test in_obstacle = [&img](const t_vec2& v) {
        if (v[0] < 0 || v[1] < 0 || !(v[0] < t_real(img.GetWidth())) || !(v[1] < t_real(img.GetHeight())))
            return true;
        return img.GetPixel(std::size_t(v[0]), std::size_t(v[1])) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
    };
    const t_real min_dist = b.GetMinDistToWalls();
    const geo::t_vertex_test far_from_walls = [&b, min_dist](const t_vec2& v) {
        return b.GetDistToNearestWall(v) >= min_dist;
    };
    geo::VoronoiLinesRegions regions;
    regions.filter_group_bisectors = true;
    regions.remove_vertices_in_regions = true;
    regions.line_groups = &b.GetLineSegmentRegions();
    regions.points_outside_regions = &b.GetPointsOutsideRegions();
    regions.inverted_regions = &b.GetInvertedRegions();
    regions.region_func = &in_obstacle;
    regions.validate_func = &far_from_walls;

    auto step_with = [&b](VoronoiBackend backend) {
        b.CalculateVoronoi(true, backend, true);
        return double(b.GetVoronoiResults().vertices.size());
    };
    std::printf("kept vertices: boost %.0f", step_with(VoronoiBackend::BOOST));
    if (with_cgal)
        std::printf(", cgal %.0f", step_with(VoronoiBackend::CGAL));
    std::printf("\n");
    std::vector<Case> cases{
        {"bare construct_voronoi", [&] { return bare_construct_voronoi(sites); }},
        {"bare Boost.Polygon diagram, scaled input", [&] { return double(geo::detail::bare_voronoi_boost(sites)); }},
        {"calc_voro, no filters",
         [&] { return double(geo::calc_voro(sites, eps, edge_eps, nullptr).vertices.size()); }},
        {"calc_voro, the builder's filters",
         [&] { return double(geo::calc_voro(sites, eps, edge_eps, &regions).vertices.size()); }},
        {"CalculateVoronoi(BOOST)", [&] { return step_with(VoronoiBackend::BOOST); }},
        {"mesh after the image, BOOST", [&] { return mesh_after_image(VoronoiBackend::BOOST); }},
        // the steps before the Voronoi one, each on the result of the one before
        // with the transforms that it starts for the later steps, which the end of the workflow waits for
        {"  walls index",
         [&] {
             b.CalculateWallsIndexTree();
             b.FinishPathMeshWorkflow();
             return double(b.GetMesh().walls.GetIndex().size());
         }},
        {"  contours",
         [&] {
             b.CalculateWallContours();
             return double(b.GetWallContours().size());
         }},
        {"  line segments",
         [&] {
             b.CalculateLineSegments();
             return double(b.GetLineSegments().size());
         }},
    };
    std::vector<std::size_t> bare_of(cases.size(), 0);
    if (with_cgal) {
        const std::size_t first = cases.size();
        cases.push_back(
            {"bare CGAL segment Delaunay graph", [&] { return double(geo::detail::bare_voronoi_cgal(sites)); }});
        cases.push_back({"calc_voro_cgal, no filters",
                         [&] { return double(geo::calc_voro_cgal(sites, eps, edge_eps, nullptr).vertices.size()); }});
        cases.push_back({"calc_voro_cgal, the builder's filters",
                         [&] { return double(geo::calc_voro_cgal(sites, eps, edge_eps, &regions).vertices.size()); }});
        cases.push_back({"CalculateVoronoi(CGAL)", [&] { return step_with(VoronoiBackend::CGAL); }});
        bare_of.resize(cases.size(), first);
    }
    print_table(sites.size(), cases, bare_of, run_interleaved(cases, 4.));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t num_segments = 3000;
    unsigned seed = 7;
    std::vector<double> steps;
    bool with_cgal = false, with_synthetic = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--segments" && i + 1 < argc) {
            num_segments = std::stoul(argv[++i]);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = unsigned(std::stoul(argv[++i]));
        } else if (arg == "--cgal") {
            with_cgal = true;
        } else if (arg == "--no-synthetic") {
            with_synthetic = false;
        } else if (arg == "--steps") {
            while (i + 1 < argc && argv[i + 1][0] != '-')
                steps.push_back(std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--segments N] [--seed S] [--steps DEG...] [--cgal] [--no-synthetic]\n",
                         argv[0]);
            return 1;
        }
    }
    if (steps.empty())
        steps = {0.25, 0.05};

    if (with_synthetic)
        synthetic(num_segments, seed, with_cgal);

    const std::string root = MOVRANE_SOURCE_DIR;
    for (const char* file : {"examples/instrument.xml", "examples/crowded_hall.xml"})
        for (double step : steps)
            if (int rc = example(root, file, step, with_cgal))
                return rc;
    return 0;
}
