// Timing helpers shared by the benchmarks: every figure they print is the median of its rounds,
// which one disturbed round on a shared machine moves less than it moves a mean and which,
// unlike the fastest round, does not pick the luckiest run of one side of a comparison.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Keeps the optimiser from dropping the measured calls.
inline volatile double g_sink = 0.;

// The median of the values (the mean of the middle two for an even count); 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty())
        return 0.;
    const std::size_t mid = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(mid), values.end());
    const double upper = values[mid];
    if (values.size() % 2)
        return upper;
    return (*std::max_element(values.begin(), values.begin() + std::ptrdiff_t(mid)) + upper) / 2.;
}

// Runs func `runs` times and returns the median time of one run, in seconds.
template <class t_func>
double median_seconds(int runs, t_func&& func) {
    using t_clock = std::chrono::steady_clock;
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = t_clock::now();
        func();
        seconds.push_back(std::chrono::duration<double>(t_clock::now() - start).count());
    }
    return median(seconds);
}

// Calls func in batches of growing size (starting at first_batch) until min_seconds have
// passed, five times over, and prints and returns the median over the five rounds of the time
// per call (ns).
template <class t_func>
double measure(const std::string& name, t_func&& func, std::size_t first_batch = 64, double min_seconds = 0.2) {
    using t_clock = std::chrono::steady_clock;
    std::vector<double> ns;
    std::size_t iterations = 0;
    for (int round = 0; round < 5; ++round) {
        std::size_t round_iterations = 0;
        double seconds = 0.;
        for (std::size_t batch = first_batch; seconds < min_seconds; batch *= 2) {
            const auto start = t_clock::now();
            for (std::size_t i = 0; i < batch; ++i)
                g_sink = g_sink + func();
            seconds += std::chrono::duration<double>(t_clock::now() - start).count();
            round_iterations += batch;
        }
        ns.push_back(seconds * 1e9 / double(round_iterations));
        iterations += round_iterations;
    }
    const double result = median(ns);
    std::printf("%-58s %12zu iterations %12.1f ns/call\n", name.c_str(), iterations, result);
    return result;
}

}  // namespace bench
