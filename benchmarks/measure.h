// Timing loop shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace bench {

// Keeps the optimiser from dropping the measured calls.
inline volatile double g_sink = 0.;

// Calls func in batches of growing size (starting at first_batch) until min_seconds have
// passed, five times over, and prints and returns the time per call (ns) of the fastest of the
// five rounds, which is the least disturbed by other load.
template <class t_func>
double measure(const std::string& name, t_func&& func, std::size_t first_batch = 64, double min_seconds = 0.2) {
    using t_clock = std::chrono::steady_clock;
    double best_ns = 0.;
    std::size_t best_iterations = 0;
    for (int round = 0; round < 5; ++round) {
        std::size_t iterations = 0;
        double seconds = 0.;
        for (std::size_t batch = first_batch; seconds < min_seconds; batch *= 2) {
            const auto start = t_clock::now();
            for (std::size_t i = 0; i < batch; ++i)
                g_sink = g_sink + func();
            seconds += std::chrono::duration<double>(t_clock::now() - start).count();
            iterations += batch;
        }
        const double ns = seconds * 1e9 / double(iterations);
        if (round == 0 || ns < best_ns) {
            best_ns = ns;
            best_iterations = iterations;
        }
    }
    std::printf("%-58s %12zu iterations %12.1f ns/call\n", name.c_str(), best_iterations, best_ns);
    return best_ns;
}

}  // namespace bench
