// Contour simplification on the traced contours of the example instruments' configuration
// spaces: geo::simplify_contour against its first version (erasing from the vector, every
// shortcut tested against every edge), in the same run, on the same contours. Prints the
// median time of each over interleaved rounds and their ratio, and checks that both keep
// the same vertices.
//
//   bench_contours [--rounds N] [--steps DEG...]   (default 7, 0.25 0.05)
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "geo/contours.h"
#include "paths/paths_builder.h"
#include "tests/geo/simplify_reference.h"

namespace {

using t_contours = std::vector<std::vector<PathsBuilder::t_contourvec>>;
using t_clock = std::chrono::steady_clock;

struct Traced {
    t_contours contours;
    std::size_t width = 0, height = 0;
    t_real dist = 3, angle_eps = 0, eps = 0;
};

// The contours as the builder traces them, before its simplification.
bool trace_example(const std::string& path, double step_deg, Traced& out) {
    InstrumentSpace space;
    if (auto [ok, msg] = InstrumentSpace::load(path, space); !ok) {
        std::fprintf(stderr, "%s\n", msg.c_str());
        return false;
    }
    TasCalculator calc;
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetTasCalculator(&calc);
    const t_real step = step_deg * std::numbers::pi / 180.;
    b.CalculateConfigSpace(step, step);
    b.CalculateWallContours(false);
    out.contours = b.GetWallContours();
    out.width = b.GetImage().GetWidth();
    out.height = b.GetImage().GetHeight();
    out.angle_eps = b.GetAngularEpsilon();
    out.eps = b.GetEpsilon();
    return true;
}

// Simplifies copies of all contours with the given function; seconds, and the result.
template <class t_func>
double time_all(const Traced& t, t_func&& simplify, t_contours& result) {
    result = t.contours;
    const auto start = t_clock::now();
    for (auto& c : result)
        simplify(c);
    return std::chrono::duration<double>(t_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

int example(const std::string& root, const std::string& file, double step_deg, int rounds) {
    Traced t;
    if (!trace_example(root + "/" + file, step_deg, t))
        return 1;
    std::size_t vertices = 0, longest = 0;
    for (const auto& c : t.contours) {
        vertices += c.size();
        longest = std::max(longest, c.size());
    }

    auto linear = [&t](auto& c) { geo::simplify_contour(c, t.dist, t.angle_eps, t.eps); };
    auto quadratic = [&t](auto& c) { reference::simplify_contour_by_erase(c, t.dist, t.angle_eps, t.eps); };
    std::vector<double> old_s, new_s;
    t_contours old_result, new_result;
    bool same = true;
    std::size_t kept = 0;
    // interleaved, so that load from other work slows both alike
    for (int r = 0; r < rounds; ++r) {
        old_s.push_back(time_all(t, quadratic, old_result));
        new_s.push_back(time_all(t, linear, new_result));
        same = same && old_result == new_result;
    }
    for (const auto& c : new_result)
        kept += c.size();
    bench::g_sink = bench::g_sink + double(kept);

    const double old_ms = median(old_s) * 1e3, new_ms = median(new_s) * 1e3;
    std::printf("\n%s at %g deg: image %zu x %zu, %zu contours, %zu vertices (longest %zu), %zu kept\n", file.c_str(),
                step_deg, t.width, t.height, t.contours.size(), vertices, longest, kept);
    std::printf("  %-44s %10.3f ms  (median of %d)\n", "erase and scan every edge (first version)", old_ms, rounds);
    std::printf("  %-44s %10.3f ms  (median of %d)\n", "linked ring and edge grid", new_ms, rounds);
    std::printf("  %-44s %10.1f\n", "ratio first / linked", old_ms / new_ms);
    std::printf("  %-44s %10s\n", "same vertices", same ? "yes" : "NO");
    return same ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7;
    std::vector<double> steps;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--steps") {
            while (i + 1 < argc && argv[i + 1][0] != '-')
                steps.push_back(std::atof(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--steps DEG...]\n", argv[0]);
            return 1;
        }
    }
    if (steps.empty())
        steps = {0.25, 0.05};

    const std::string root = MOVRANE_SOURCE_DIR;
    for (const char* file : {"examples/instrument.xml", "examples/crowded_hall.xml"})
        for (double step : steps)
            if (int rc = example(root, file, step, rounds))
                return rc;
    return 0;
}
