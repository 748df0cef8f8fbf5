// Timing of the instrument model: loading the hall example and copying an instrument space
// (the configuration-space calculation copies the space once per image row).
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "instrument/instrument.h"

namespace {

volatile double g_sink = 0.;

// Calls func in batches of growing size until min_seconds have passed, five times over, and
// prints the fastest of the five rounds, which is the least disturbed by other load.
template <class t_func>
void measure(const std::string& name, t_func&& func, double min_seconds = 0.2) {
    using t_clock = std::chrono::steady_clock;
    double best_ns = 0.;
    std::size_t best_iterations = 0;
    for (int round = 0; round < 5; ++round) {
        std::size_t iterations = 0;
        double seconds = 0.;
        for (std::size_t batch = 4; seconds < min_seconds; batch *= 2) {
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
}

}  // namespace

int main() {
    const char* dir = std::getenv("MOVRANE_SOURCE_DIR");
    const std::string file = std::string(dir ? dir : MOVRANE_BENCH_SOURCE_DIR) + "/examples/instrument.xml";

    InstrumentSpace space;
    if (auto [ok, msg] = InstrumentSpace::load(file, space); !ok) {
        std::fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }

    measure("InstrumentSpace::load(examples/instrument.xml)", [&file] {
        InstrumentSpace loaded;
        return double(InstrumentSpace::load(file, loaded).first);
    });

    measure("InstrumentSpace copy construction", [&space] {
        InstrumentSpace copy(space);
        return copy.GetFloorLenX();
    });

    InstrumentSpace target;
    measure("InstrumentSpace copy assignment", [&space, &target] {
        target = space;
        return target.GetFloorLenY();
    });

    // A copy, one angle change and the rebuilt transform chain, as one configuration-space row starts.
    measure("copy, set a4, sample and analyser transforms", [&space] {
        InstrumentSpace copy(space);
        Instrument& instr = copy.GetInstrument();
        instr.GetSample().SetAxisAngleOut(-1.);
        return instr.GetAnalyser().GetTrafo(AxisAngle::OUTGOING)(0, 3);
    });
    return 0;
}
