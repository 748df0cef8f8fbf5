// Path queries on the example instruments: FindPath and GetPathVertices on a mesh built once,
// over a fixed set of start and target pairs, with the figures a comparison needs: success
// rate, paths that fail a dense check on the instrument model, query time (median and 90th
// percentile), length against a grid reference, and minimum clearance to obstacle pixels; and
// the time of each step that builds the mesh.
//
// The length reference is the shortest 8-connected path over the free pixels, shortened by
// line of sight.
//
// Usage: bench_path_query [steps in degrees...]   (default 0.5 0.25)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <queue>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchmarks/measure.h"
#include "geo/lines.h"
#include "paths/config_space.h"
#include "paths/paths_builder.h"

namespace {

using t_clock = std::chrono::steady_clock;
constexpr t_real deg = std::numbers::pi / 180;

t_vec2 v2(t_real x, t_real y) {
    t_vec2 v;
    v[0] = x;
    v[1] = y;
    return v;
}

t_real quantile(std::vector<t_real> v, t_real q) {
    if (v.empty())
        return std::nan("");
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * t_real(v.size() - 1) + 0.5))];
}

t_real median(const std::vector<t_real>& v) { return v.empty() ? std::nan("") : bench::median(v); }

bool free_pixel(const PathsBuilder::t_image& img, long x, long y) {
    return x >= 0 && y >= 0 && std::size_t(x) < img.GetWidth() && std::size_t(y) < img.GetHeight() &&
           img.GetPixel(std::size_t(x), std::size_t(y)) == 0;
}

// Shortest 8-connected pixel path, then shortened: from each kept point straight to the
// farthest later point in sight. Length in pixels, or NaN without a path.
t_real reference_length(const PathsBuilder& b, const t_vec2& s, const t_vec2& t) {
    const auto& img = b.GetImage();
    const long w = long(img.GetWidth()), h = long(img.GetHeight());
    const long start = long(s[1]) * w + long(s[0]), goal = long(t[1]) * w + long(t[0]);
    std::vector<t_real> dist(std::size_t(w * h), 1e300);
    std::vector<long> pred(std::size_t(w * h), -1);
    using t_entry = std::pair<t_real, long>;
    std::priority_queue<t_entry, std::vector<t_entry>, std::greater<>> queue;
    dist[std::size_t(start)] = 0;
    queue.push({0, start});
    while (!queue.empty()) {
        const auto [d, u] = queue.top();
        queue.pop();
        if (d > dist[std::size_t(u)])
            continue;
        if (u == goal)
            break;
        const long ux = u % w, uy = u / w;
        for (long dy = -1; dy <= 1; ++dy)
            for (long dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || !free_pixel(img, ux + dx, uy + dy))
                    continue;
                const long v = (uy + dy) * w + ux + dx;
                const t_real alt = d + ((dx != 0 && dy != 0) ? std::sqrt(2.) : 1.);
                if (alt < dist[std::size_t(v)]) {
                    dist[std::size_t(v)] = alt;
                    pred[std::size_t(v)] = u;
                    queue.push({alt, v});
                }
            }
    }
    if (pred[std::size_t(goal)] < 0 && goal != start)
        return std::nan("");

    std::vector<t_vec2> pts{t};
    for (long v = goal; v != start; v = pred[std::size_t(v)])
        pts.push_back(v2(t_real(pred[std::size_t(v)] % w) + 0.5, t_real(pred[std::size_t(v)] / w) + 0.5));
    pts.back() = s;
    std::reverse(pts.begin(), pts.end());

    std::vector<t_vec2> shortened{pts.front()};
    for (std::size_t i = 0; i + 1 < pts.size();) {
        std::size_t j = pts.size() - 1;
        while (j > i + 1 && b.DoesDirectPathCollidePixel(pts[i], pts[j], false))
            --j;
        shortened.push_back(pts[j]);
        i = j;
    }
    return geo::path_length(shortened);
}

// Whether the instrument model allows every point of the moves, sampled every `step` radians.
bool dense_check(const PathsBuilder& b, const InstrumentSpace& space, const std::vector<t_vec2>& verts, t_real step) {
    const ConfigSpaceAxes axes = config_space_axes(space, b.IsMonochromatorMoving());
    InstrumentSpace copy(space);
    for (std::size_t i = 0; i + 1 < verts.size(); ++i) {
        const t_vec2 &p = verts[i], &q = verts[i + 1];
        const std::size_t n = 1 + std::size_t(std::hypot(q[0] - p[0], q[1] - p[1]) / step);
        for (std::size_t k = 0; k <= n; ++k) {
            const t_real t = t_real(k) / t_real(n);
            const t_vec2 pix = b.AngleToPixel(v2(p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t), false, false);
            const t_vec2 a = b.PixelToAngle(pix, false, true);
            set_config_space_angles(copy, axes, a[0], a[1]);
            if (config_space_pixel(copy) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION)
                return false;
        }
    }
    return true;
}

// The least distance to an obstacle pixel along the moves, in degrees (with a builder that
// measures in angles, not in motor time).
t_real min_clearance(const PathsBuilder& b, const std::vector<t_vec2>& verts) {
    t_real least = 1e300;
    for (std::size_t i = 0; i + 1 < verts.size(); ++i) {
        const t_vec2 p = b.AngleToPixel(verts[i], false, false), q = b.AngleToPixel(verts[i + 1], false, false);
        const std::size_t n = 1 + std::size_t(2 * std::hypot(q[0] - p[0], q[1] - p[1]));
        for (std::size_t k = 0; k <= n; ++k) {
            const t_real t = t_real(k) / t_real(n);
            least = std::min(least, b.GetDistToNearestWall(v2(p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)));
        }
    }
    return least / deg;
}

// Fixed start and target pixels: free with a few pixels of room, further apart than a direct move.
std::vector<std::pair<t_vec2, t_vec2>> query_pairs(const PathsBuilder& b, std::size_t num, t_real step) {
    const auto& img = b.GetImage();
    std::mt19937 rng(30);
    std::uniform_real_distribution<t_real> ux(0, t_real(img.GetWidth())), uy(0, t_real(img.GetHeight()));
    const int room = int(std::ceil(2 * deg / step));
    auto roomy = [&](const t_vec2& p) {
        for (int dy = -room; dy <= room; ++dy)
            for (int dx = -room; dx <= room; ++dx)
                if (!free_pixel(img, long(p[0]) + dx, long(p[1]) + dy))
                    return false;
        return true;
    };
    std::vector<std::pair<t_vec2, t_vec2>> pairs;
    while (pairs.size() < num) {
        const t_vec2 s = v2(ux(rng), uy(rng)), t = v2(ux(rng), uy(rng));
        if (roomy(s) && roomy(t) && std::hypot(t[0] - s[0], t[1] - s[1]) * step > 25 * deg)
            pairs.emplace_back(s, t);
    }
    return pairs;
}

// The mesh steps, each timed; the walls index, quick beside the others, as the median of a few
// builds.
bool build_mesh(PathsBuilder& b, t_real step, const char* name, t_real step_deg) {
    auto timed = [](auto&& calc, t_real& ms) {
        const auto start = t_clock::now();
        const bool ok = calc();
        ms = std::chrono::duration<double, std::milli>(t_clock::now() - start).count();
        return ok;
    };
    t_real config_ms = 0, contours_ms = 0, lines_ms = 0, voronoi_ms = 0;
    std::vector<t_real> walls_ms(5);
    if (!timed([&] { return b.CalculateConfigSpace(step, step); }, config_ms))
        return false;
    for (t_real& ms : walls_ms)
        if (!timed([&] { return b.CalculateWallsIndexTree(); }, ms))
            return false;
    if (!timed([&] { return b.CalculateWallContours(); }, contours_ms) ||
        !timed([&] { return b.CalculateLineSegments(); }, lines_ms) ||
        !timed([&] { return b.CalculateVoronoi(); }, voronoi_ms))
        return false;
    std::printf(
        "%-22s %5.2f mesh: %zux%zu pixels, config space %.1f ms, walls index %.2f ms (median of %zu), "
        "contours %.1f ms, line segments %.1f ms, roadmap %.1f ms\n",
        name, step_deg, b.GetImage().GetWidth(), b.GetImage().GetHeight(), config_ms, quantile(walls_ms, 0.5),
        walls_ms.size(), contours_ms, lines_ms, voronoi_ms);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<t_real> steps;
    for (int i = 1; i < argc; ++i)
        steps.push_back(std::atof(argv[i]));
    if (steps.empty())
        steps = {0.5, 0.25};

    std::printf("%-22s %5s %-17s %7s %6s %9s %9s %8s %9s\n", "instrument", "step", "method", "success", "unsafe",
                "median_ms", "p90_ms", "len/ref", "clear_deg");
    for (const char* example : {"examples/instrument.xml", "examples/crowded_hall.xml"}) {
        InstrumentSpace space;
        const auto [ok, msg] = InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/" + example, space);
        if (!ok) {
            std::fprintf(stderr, "%s\n", msg.c_str());
            return 1;
        }
        // kf fixed, the sample scattering to the right of the beam: where the crowded hall's
        // pillars stand
        TasCalculator calc;
        for (t_real step_deg : steps) {
            const t_real step = step_deg * deg;
            PathsBuilder b;
            b.SetInstrumentSpace(&space);
            b.SetTasCalculator(&calc);
            if (!build_mesh(b, step, example + 9, step_deg))
                return 1;
            const auto pairs = query_pairs(b, 32, step);
            PathsBuilder in_angles(b);
            in_angles.SetUseMotorSpeeds(false);
            // the widest-path mode on the same image: its roadmap keeps every bisector
            PathsBuilder wide(b);
            wide.SetWidestPath(true);
            if (!wide.CalculateVoronoi())
                return 1;

            struct Method {
                PathsBuilder* builder;
                PathStrategy strategy;
                bool shorten;
                const char* name;
            };
            for (const auto& [builder, strategy, shorten, name] :
                 {Method{&b, PathStrategy::SHORTEST, false, "shortest"},
                  Method{&b, PathStrategy::PENALISE_WALLS, false, "penalise_walls"},
                  Method{&b, PathStrategy::SHORTEST, true, "shortest+sh"},
                  Method{&b, PathStrategy::PENALISE_WALLS, true, "penalise_walls+sh"},
                  Method{&wide, PathStrategy::SHORTEST, false, "widest"},
                  Method{&wide, PathStrategy::SHORTEST, true, "widest+sh"}}) {
                PathsBuilder& b = *builder;
                b.SetShortenPath(shorten);
                std::vector<t_real> times, ratios, clearances;
                std::size_t found = 0, unsafe = 0;
                for (const auto& [s, t] : pairs) {
                    const t_vec2 sa = b.PixelToAngle(s, false, false), ta = b.PixelToAngle(t, false, false);
                    const auto start = t_clock::now();
                    const InstrumentPath path = b.FindPath(sa[1], sa[0], ta[1], ta[0], strategy);
                    const std::vector<t_vec2> verts =
                        path.ok ? b.GetPathVertices(path, true, false) : std::vector<t_vec2>{};
                    times.push_back(std::chrono::duration<double, std::milli>(t_clock::now() - start).count());
                    if (verts.empty())
                        continue;
                    ++found;
                    unsafe += dense_check(b, space, verts, step / 4) ? 0 : 1;
                    const t_real ref = reference_length(b, s, t) * step_deg;
                    ratios.push_back(geo::path_length(verts) / deg / ref);
                    clearances.push_back(min_clearance(in_angles, verts));
                }
                std::printf("%-22s %5.2f %-17s %4zu/%-2zu %6zu %9.3f %9.3f %8.3f %9.3f\n", example + 9, step_deg, name,
                            found, pairs.size(), unsafe, median(times), quantile(times, 0.9), median(ratios),
                            median(clearances));
            }
        }
    }
    return 0;
}
