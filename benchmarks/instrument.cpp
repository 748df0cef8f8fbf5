// Timing of the instrument model: loading the hall example and copying an instrument space
// (the configuration-space calculation copies the space once per image row).
#include <cstddef>
#include <cstdio>
#include <string>

#include "benchmarks/measure.h"
#include "instrument/instrument.h"

int main() {
    const std::string file = std::string(MOVRANE_SOURCE_DIR) + "/examples/instrument.xml";

    InstrumentSpace space;
    if (auto [ok, msg] = InstrumentSpace::load(file, space); !ok) {
        std::fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }

    bench::measure("InstrumentSpace::load(examples/instrument.xml)", [&file] {
        InstrumentSpace loaded;
        return double(InstrumentSpace::load(file, loaded).first);
    });

    bench::measure("InstrumentSpace copy construction", [&space] {
        InstrumentSpace copy(space);
        return copy.GetFloorLenX();
    });

    InstrumentSpace target;
    bench::measure("InstrumentSpace copy assignment", [&space, &target] {
        target = space;
        return target.GetFloorLenY();
    });

    // A copy, one angle change and the rebuilt transform chain, as one configuration-space row starts.
    bench::measure("copy, set a4, sample and analyser transforms", [&space] {
        InstrumentSpace copy(space);
        Instrument& instr = copy.GetInstrument();
        instr.GetSample().SetAxisAngleOut(-1.);
        return instr.GetAnalyser().GetTrafo(AxisAngle::OUTGOING)(0, 3);
    });
    return 0;
}
