// Timing of the configuration-space image and the mesh steps after it, on the example
// instruments: the builder's computation by certified blocks with one and two threads, against
// the same image checked pixel by pixel with the collision kernel and against the setter-by-setter
// protocol on the instrument model (one copy of the space per row, every angle set through the
// model's setters, then its CheckAngularLimits and CheckCollision2D per pixel), in the same run;
// then how the blocks spent their time. Every time is the median of its runs; the setter
// protocol runs in slices of rows between the image's runs, and its time is that of whole passes.
//
// Usage: bench_config_space [steps in degrees...]   (default 0.5 0.25 0.1)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "paths/config_space.h"
#include "paths/config_space_blocks.h"
#include "paths/paths_builder.h"

namespace {

using bench::median_seconds;

// One thread, row by row, every pixel through the instrument model's setters and then its own
// checks, CheckAngularLimits and CheckCollision2D: what a caller of the model alone does.
// The rows first_row, first_row + row_step, ... of the image; returns how many of their pixels collide.
std::size_t setter_protocol(const PathsBuilder& mapping, const InstrumentSpace& space, std::size_t first_row = 0,
                            std::size_t row_step = 1) {
    const auto& img = mapping.GetImage();
    const ConfigSpaceAxes axes = config_space_axes(space, mapping.IsMonochromatorMoving());
    std::size_t colliding = 0;
    for (std::size_t y = first_row; y < img.GetHeight(); y += row_step) {
        InstrumentSpace copy(space);
        for (std::size_t x = 0; x < img.GetWidth(); ++x) {
            const t_vec2 angle = mapping.PixelToAngle(t_real(x), t_real(y), false, true);
            set_config_space_angles(copy, axes, angle[0], angle[1]);
            colliding += config_space_pixel(copy) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
        }
    }
    return colliding;
}

struct BlockRun {
    ConfigSpaceBlockStats stats;
    std::string top_pairs;  // the pairs most often open where pixels are checked one by one
};

std::string top_pairs(const collision::Scene& scene, const std::vector<std::size_t>& checks, std::size_t count) {
    std::vector<std::size_t> order(checks.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return checks[a] > checks[b]; });
    std::string out;
    for (std::size_t k = 0; k < std::min(count, order.size()) && checks[order[k]] > 0; ++k) {
        const collision::TestedPair& pair = scene.GetPairs()[order[k]];
        out += (k ? ", " : "") + collision::name_of(scene, pair.a) + " / " + collision::name_of(scene, pair.b) + " " +
               std::to_string(checks[order[k]]);
    }
    return out;
}

// The block engine on the builder's pixel angles, one thread, with its counts and times.
BlockRun block_stats(const PathsBuilder& mapping, const InstrumentSpace& space) {
    const auto& img = mapping.GetImage();
    std::vector<t_real> a4(img.GetWidth()), a2(img.GetHeight());
    for (std::size_t x = 0; x < a4.size(); ++x)
        a4[x] = mapping.PixelToAngle(t_real(x), 0, false, true)[0];
    for (std::size_t y = 0; y < a2.size(); ++y)
        a2[y] = mapping.PixelToAngle(0, t_real(y), false, true)[1];
    const collision::Scene scene(space);
    const ConfigSpaceBlocks blocks(scene, config_space_axes(space, mapping.IsMonochromatorMoving()), a4, a2);
    std::vector<std::uint8_t> out(a4.size() * a2.size());
    // the run of median time, so that its split adds up
    std::vector<ConfigSpaceBlockStats> runs(3);
    for (ConfigSpaceBlockStats& stats : runs)
        blocks.ComputeRows(0, a2.size(), out.data(), &stats);
    std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    const ConfigSpaceBlockStats& median = runs[runs.size() / 2];
    return {median, top_pairs(scene, median.pair_checks, 4)};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string root = MOVRANE_SOURCE_DIR;
    std::vector<double> steps;
    for (int i = 1; i < argc; ++i)
        steps.push_back(std::atof(argv[i]));
    if (steps.empty())
        steps = {0.5, 0.25, 0.1};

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
            // One and two threads in turn, and between them a slice of the rows through the setter
            // protocol, so that load on the machine falls on all three alike: each pass of the
            // slices covers the whole image once, and the setter protocol's time is the median of
            // three passes' sums.
            constexpr std::size_t slices = 25, passes = 3;
            b.CalculateConfigSpace(step, step);
            std::vector<double> rounds1, rounds2, setter_passes(passes, 0.);
            std::size_t setter_blocked = 0;
            for (std::size_t pass = 0; pass < passes; ++pass) {
                std::size_t blocked = 0;
                for (std::size_t slice = 0; slice < slices; ++slice) {
                    for (unsigned threads : {1u, 2u}) {
                        b.SetMaxNumThreads(threads);
                        (threads == 1 ? rounds1 : rounds2).push_back(median_seconds(1, [&] {
                            b.CalculateConfigSpace(step, step);
                        }));
                    }
                    setter_passes[pass] +=
                        median_seconds(1, [&] { blocked += setter_protocol(b, space, slice, slices); });
                }
                setter_blocked = blocked;
            }
            const double t1 = bench::median(rounds1), t2 = bench::median(rounds2);
            const double ts = bench::median(setter_passes);
            const double pixels = double(b.GetImage().GetWidth() * b.GetImage().GetHeight());
            const auto certified = b.GetImage();

            b.SetConfigSpaceMethod(PathsBuilder::ConfigSpaceMethod::PER_PIXEL);
            // one and two threads in turn, as for the blocks
            std::vector<double> kernel1, kernel2;
            for (int round = 0; round < 3; ++round)
                for (unsigned threads : {1u, 2u}) {
                    b.SetMaxNumThreads(threads);
                    (threads == 1 ? kernel1 : kernel2).push_back(median_seconds(1, [&] {
                        b.CalculateConfigSpace(step, step);
                    }));
                }
            b.SetMaxNumThreads(1);
            const double tk = bench::median(kernel1), tk2 = bench::median(kernel2);
            std::size_t differing = 0;
            for (std::size_t i = 0; i < std::size_t(pixels); ++i)
                differing += certified.GetData()[i] != b.GetImage().GetData()[i];
            b.SetConfigSpaceMethod(PathsBuilder::ConfigSpaceMethod::CERTIFIED_BLOCKS);
            b.CalculateConfigSpace(step, step);

            std::size_t image_blocked = 0;
            for (std::size_t i = 0; i < std::size_t(pixels); ++i)
                image_blocked += certified.GetData()[i] != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
            const BlockRun run = block_stats(b, space);
            const ConfigSpaceBlockStats& st = run.stats;

            const double tc = median_seconds(3, [&] { b.CalculateWallContours(); });
            const double tl = median_seconds(3, [&] { b.CalculateLineSegments(); });
            const double ti = median_seconds(3, [&] { b.CalculateWallsIndexTree(); });

            std::printf(
                "  image %zu x %zu = %.2f Mpixel, %zu pixels differ between blocks and pixel by pixel;"
                " %zu pixels blocked by the blocks, %zu by the setter protocol\n",
                b.GetImage().GetWidth(), b.GetImage().GetHeight(), pixels / 1e6, differing, image_blocked,
                setter_blocked);
            std::printf("  setter protocol, 1 thread        %8.4f s  %7.1f ns/pixel\n", ts, ts * 1e9 / pixels);
            std::printf("  kernel pixel by pixel, 1 thread  %8.4f s  %7.1f ns/pixel\n", tk, tk * 1e9 / pixels);
            std::printf("  kernel pixel by pixel, 2 threads %8.4f s  %7.1f ns/pixel  %7.2fx from 1 to 2 threads\n", tk2,
                        tk2 * 1e9 / pixels, tk / tk2);
            std::printf(
                "  certified blocks, 1 thread       %8.4f s  %7.2f ns/pixel  %7.1fx the kernel pixel by pixel"
                "  %7.1fx the setter protocol\n",
                t1, t1 * 1e9 / pixels, tk / t1, ts / t1);
            std::printf("  certified blocks, 2 threads      %8.4f s  %7.2f ns/pixel  %7.2fx from 1 to 2 threads\n", t2,
                        t2 * 1e9 / pixels, t1 / t2);
            std::printf(
                "  checked one by one: %zu pixels, %.3f %% of the %zu within the limits (%.3f %% of all);"
                " %zu blocks, %zu pair bounds\n",
                st.pixel_checks, 100. * double(st.pixel_checks) / double(st.in_limits), st.in_limits,
                100. * double(st.pixel_checks) / pixels, st.blocks, st.pair_bounds);
            std::printf("  of them with a shape the bounds do not describe: %zu; pairs most often open there: %s\n",
                        st.unbounded_checks, run.top_pairs.c_str());
            std::printf(
                "  time split: %.4f s in all, row culling %.1f %%, pixel checks %.1f %%, blocks and filling %.1f %%\n",
                st.seconds, 100 * st.row_seconds / st.seconds, 100 * st.pixel_seconds / st.seconds,
                100 * (st.seconds - st.row_seconds - st.pixel_seconds) / st.seconds);
            std::printf("  contours %.4f s, segments %.4f s, walls index %.4f s: %.2f of the 1-thread image time\n", tc,
                        tl, ti, (tc + tl + ti) / t1);
            std::printf("  %zu contours, %zu segments\n", b.GetWallContours().size(), b.GetLineSegments().size());
        }
    }
    return 0;
}
