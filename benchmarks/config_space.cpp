// Timing of the configuration-space image and the mesh steps after it, on the example
// instruments: the builder's computation with one and two threads against the setter-by-setter
// protocol on the instrument model (one copy of the space per row, every angle set through the
// model, its checks asked per pixel), in the same run.
//
// Usage: bench_config_space [steps in degrees...]   (default 0.5 0.1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "paths/config_space.h"
#include "paths/paths_builder.h"
#include "tests/instrument/reference_collision.h"

namespace {

using t_clock = std::chrono::steady_clock;

double seconds_since(t_clock::time_point start) {
    return std::chrono::duration<double>(t_clock::now() - start).count();
}

// The fastest of a few runs, in seconds.
template <class t_func> double best_of(int runs, t_func&& func) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = t_clock::now();
        func();
        const double s = seconds_since(start);
        if (i == 0 || s < best)
            best = s;
    }
    return best;
}

// One thread, row by row, every pixel through the instrument model's setters, its limit check
// and the footprints built from the axes' 3-D transforms: the check as it was before the kernel.
std::size_t setter_protocol(const PathsBuilder& mapping, const InstrumentSpace& space) {
    const auto& img = mapping.GetImage();
    const ConfigSpaceAxes axes = config_space_axes(space, mapping.IsMonochromatorMoving());
    std::size_t colliding = 0;
    for (std::size_t y = 0; y < img.GetHeight(); ++y) {
        InstrumentSpace copy(space);
        for (std::size_t x = 0; x < img.GetWidth(); ++x) {
            const t_vec2 angle = mapping.PixelToAngle(t_real(x), t_real(y), false, true);
            set_config_space_angles(copy, axes, angle[0], angle[1]);
            colliding += !copy.CheckAngularLimits() || reference::collides(copy);
        }
    }
    return colliding;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = MOVRANE_SOURCE_DIR;
    std::vector<double> steps;
    for (int i = 1; i < argc; ++i)
        steps.push_back(std::atof(argv[i]));
    if (steps.empty())
        steps = {0.5, 0.1};

    for (const char* example : {"examples/instrument.xml", "examples/crowded_hall.xml"}) {
        InstrumentSpace space;
        if (auto [ok, msg] = InstrumentSpace::load(root + "/" + example, space); !ok) {
            std::fprintf(stderr, "%s\n", msg.c_str());
            return 1;
        }
        TasCalculator calc;

        for (double step_deg : steps) {
            const t_real step = step_deg * std::numbers::pi / 180.;
            PathsBuilder b;
            b.SetInstrumentSpace(&space);
            b.SetTasCalculator(&calc);

            std::printf("\n%s at %g deg\n", example, step_deg);
            double t1 = 0, t2 = 0;
            for (unsigned threads : {1u, 2u}) {
                b.SetMaxNumThreads(threads);
                const int runs = step_deg < 0.2 ? 2 : 5;
                const double t = best_of(runs, [&] { b.CalculateConfigSpace(step, step); });
                (threads == 1 ? t1 : t2) = t;
            }
            const double pixels = double(b.GetImage().GetWidth() * b.GetImage().GetHeight());
            const double ts = best_of(1, [&] { bench::g_sink = double(setter_protocol(b, space)); });

            const double tc = best_of(3, [&] { b.CalculateWallContours(); });
            const double tl = best_of(3, [&] { b.CalculateLineSegments(); });
            const double ti = best_of(3, [&] { b.CalculateWallsIndexTree(); });

            std::printf("  image %zu x %zu = %.2f Mpixel\n", b.GetImage().GetWidth(), b.GetImage().GetHeight(),
                        pixels / 1e6);
            std::printf("  setter protocol, 1 thread      %6.3f s  %7.1f ns/pixel\n", ts, ts * 1e9 / pixels);
            std::printf("  CalculateConfigSpace, 1 thread %6.3f s  %7.1f ns/pixel  %6.2f Mpixel/s  %6.1fx the setter protocol\n",
                        t1, t1 * 1e9 / pixels, pixels / t1 / 1e6, ts / t1);
            std::printf("  CalculateConfigSpace, 2 threads %5.3f s  %7.1f ns/pixel  %6.2fx from 1 to 2 threads\n", t2,
                        t2 * 1e9 / pixels, t1 / t2);
            std::printf("  contours %.4f s, segments %.4f s, walls index %.4f s: %.2f of the 1-thread image time\n", tc,
                        tl, ti, (tc + tl + ti) / t1);
            std::printf("  %zu contours, %zu segments\n", b.GetWallContours().size(), b.GetLineSegments().size());
        }
    }
    return 0;
}
