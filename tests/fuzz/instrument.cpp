// Fuzz target for the instrument-file reader: any text is either refused by the XML reader or
// loads (or fails to load) cleanly; a loaded space survives copying, the geometry queries and
// a save/load round trip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include <boost/property_tree/xml_parser.hpp>

#include "instrument/file_values.h"
#include "instrument/instrument.h"

namespace {

using t_ptree = boost::property_tree::ptree;

// Written and read as the instrument files are, by the system's own writer and reader.
std::string write_doc(const InstrumentSpace& space) {
    std::ostringstream ostr;
    write_instrument_xml(ostr, space.Save());
    return ostr.str();
}

InstrumentSpace reload(const std::string& doc) {
    std::istringstream istr(doc);
    t_ptree tree;
    read_instrument_xml(istr, tree);
    InstrumentSpace space;
    if (!InstrumentSpace::load(tree, space).first)
        std::abort();
    return space;
}

// Touches every cached transform and centre of a space.
double exercise(const InstrumentSpace& space) {
    double sum = 0.;
    for (const auto& wall : space.GetWalls())
        sum += wall->GetTrafo()(0, 3) + wall->GetCentre()[2];
    const Instrument& instr = space.GetInstrument();
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()})
        for (AxisAngle which : {AxisAngle::INCOMING, AxisAngle::INTERNAL, AxisAngle::OUTGOING}) {
            sum += axis->GetTrafo(which)(1, 3);
            for (const auto& comp : axis->GetComps(which))
                sum += comp->GetCentre()[0] + double(comp->GetProperties().size());
        }
    return sum;
}

}  // namespace

// The geometry reader reports unknown elements on standard error, which mutated documents are
// full of; keep the fuzzer's own output readable.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::cerr.setstate(std::ios_base::badbit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream istr(std::string(reinterpret_cast<const char*>(data), size));
    t_ptree tree;
    try {
        read_instrument_xml(istr, tree);
    } catch (const boost::property_tree::xml_parser_error&) {
        return 0;
    }

    InstrumentSpace space;
    const auto [ok, msg] = InstrumentSpace::load(tree, space);
    if (!ok && msg.empty())
        std::abort();

    InstrumentSpace copy = space;
    volatile double sink = exercise(copy);
    (void)sink;
    // A script may hand a space its own wall list.
    copy.AddWall(copy.GetWalls(), "");
    space.DragObject(true, "sample", 0, 0, 0, 0);
    space.DragObject(false, "sample", 0, 0, 1, 1);
    if (!ok)
        return 0;

    // A text holding a NUL character (read from "&#0;") ends an XML document: saving such a
    // space must refuse, not write a file that cannot be read again.
    if (text_with_nul(copy.Save())) {
        std::ostringstream ostr;
        if (InstrumentSpace::save(ostr, copy).first)
            std::abort();
        return 0;
    }

    // A written space loads again; from then on writing and reading change nothing, infinities
    // and NaN included. (The first reading may still pad short vectors, such as a default zero
    // position, to three.)
    const std::string doc = write_doc(copy);
    InstrumentSpace reloaded = reload(doc);
    const std::string doc2 = write_doc(reloaded);
    if (write_doc(reload(doc2)) != doc2)
        std::abort();
    return 0;
}
