// The instrument file: reading and writing the "movrane" document of an instrument space.
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_set>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>

#include "instrument/file_ident.h"
#include "instrument/file_values.h"
#include "instrument/instrument.h"
#include "instrument/own_stack.h"

using t_ptree = boost::property_tree::ptree;

namespace {

// The file's timestamp in local time, or empty when it cannot be shown.
std::string format_timestamp(t_real stamp) {
    // Out-of-range values cannot be turned into a calendar time.
    if (!std::isfinite(stamp) || stamp >= t_real(std::numeric_limits<std::time_t>::max()) ||
        stamp <= t_real(std::numeric_limits<std::time_t>::min()))
        return "";

    const std::time_t secs = static_cast<std::time_t>(stamp);
    std::tm local{};
    if (!localtime_r(&secs, &local))
        return "";

    char text[256];
    const std::size_t len = std::strftime(text, sizeof(text), "%a %Y-%b-%d %H:%M:%S %Z", &local);
    return std::string(text, len);
}

// Where node stands in doc, as the element names from the root joined by '.', each with its id
// attribute if it has one (the walls are all called "wall"), followed by key.
std::string element_path(const t_ptree& doc, const t_ptree* node, const std::string& key) {
    std::vector<std::pair<const t_ptree*, std::string>> pending{{&doc, ""}};
    while (!pending.empty()) {
        auto [cur, path] = pending.back();
        pending.pop_back();
        if (cur == node)
            return path + key;
        for (const auto& [name, child] : *cur) {
            std::string elem = path + name;
            if (auto id = child.get_optional<std::string>("<xmlattr>.id"))
                elem += "[id=\"" + *id + "\"]";
            pending.emplace_back(&child, elem + ".");
        }
    }
    return key;
}

}  // namespace

bool InstrumentSpace::Load(const t_ptree& prop) {
    Clear();
    m_instr.Clear();

    if (auto len = parse_ptree_number(prop, "floor.len_x"))
        m_floorlen_x = *len;
    if (auto len = parse_ptree_number(prop, "floor.len_y"))
        m_floorlen_y = *len;
    if (auto col = parse_ptree_vec(prop, "floor.colour"))
        m_floorcol = *col;

    if (auto walls = prop.get_child_optional("walls")) {
        for (const auto& [name, wall] : *walls) {
            const std::string id = wall.get<std::string>("<xmlattr>.id", "");
            if (auto geo = wall.get_child_optional("geometry")) {
                auto [ok, objs] = Geometry::load(*geo);
                AddWall(objs, id);
            }
        }
    }

    if (auto instr = prop.get_child_optional("instrument"))
        return m_instr.Load(*instr);
    return false;
}

t_ptree InstrumentSpace::Save() const {
    t_ptree prop;
    prop.put("movrane.instrument_space.floor.len_x", m_floorlen_x);
    prop.put("movrane.instrument_space.floor.len_y", m_floorlen_y);
    prop.put("movrane.instrument_space.floor.colour", geo_vec_to_str(m_floorcol));

    t_ptree walls;
    std::size_t wall_idx = 0;
    for (const auto& wall : m_walls) {
        t_ptree elem;
        elem.put("<xmlattr>.id", "wall " + std::to_string(++wall_idx));
        elem.put_child("geometry", wall->Save());
        walls.push_back({"wall", elem});
    }
    prop.put_child("movrane.instrument_space.walls", walls);
    prop.put_child("movrane.instrument_space.instrument", m_instr.Save());
    return prop;
}

namespace {

std::pair<bool, std::string> load_tree(t_ptree& prop, InstrumentSpace& instrspace, const std::string* filename) {
    const std::string name = filename ? *filename : "<unknown>";

    if (auto vars = prop.get_child_optional("movrane.variables")) {
        // In the file's order; the first definition of a name stays. Comments define nothing.
        t_variables variables;
        std::unordered_set<std::string> defined;
        for (const auto& [var, val] : *vars) {
            if (var != "<xmlcomment>" && var != "<xmlattr>" && defined.insert(var).second)
                variables.emplace_back(var, val.get<std::string>("<xmlattr>.value", ""));
        }
        switch (replace_ptree_values(prop, variables)) {
            case Substitution::TOO_LARGE:
                return {false, "Variables of \"" + name + "\" expand its texts beyond " +
                                   std::to_string(g_substitution_growth) + " times their size."};
            case Substitution::TOO_LONG: return {false, "Variables of \"" + name + "\" take too many substitutions."};
            case Substitution::DONE: break;
        }
    }

    auto instrspace_node = prop.get_child_optional("movrane.instrument_space");
    if (!instrspace_node)
        return {false, "No instrument definition found in \"" + name + "\"."};

    try {
        if (!instrspace.Load(*instrspace_node))
            return {false, "Instrument configuration \"" + name + "\" could not be loaded."};
    } catch (const NonFiniteValue& err) {
        return {false, "Instrument configuration \"" + name + "\" could not be loaded: the value \"" + err.text +
                           "\" of " + element_path(prop, err.node, err.key) + " is not a finite number."};
    }

    std::string msg;
    if (auto stamp = prop.get_optional<t_real>("movrane.timestamp"))
        msg = format_timestamp(*stamp);
    return {true, msg};
}

std::pair<bool, std::string> load_file(const std::string& filename, InstrumentSpace& instrspace) {
    std::error_code err;
    // The system would end the name at a NUL and read another file.
    if (filename == "" || filename.find('\0') != std::string::npos || !std::filesystem::exists(filename, err))
        return {false, "Instrument file \"" + filename + "\" does not exist."};

    const std::pair<bool, std::string> unreadable = {false, "Could not read instrument file \"" + filename + "\"."};
    if (std::filesystem::is_directory(filename, err))
        return unreadable;
    std::ifstream ifstr(filename);
    if (!ifstr)
        return unreadable;

    std::string text;
    try {
        text.assign(std::istreambuf_iterator<char>(ifstr), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return unreadable;
    }
    if (ifstr.bad())
        return unreadable;

    t_ptree prop;
    std::istringstream text_stream(text);
    read_instrument_xml(text_stream, prop, filename);

    if (auto ident = prop.get_optional<std::string>("movrane.ident"); !ident || *ident != g_prog_ident)
        return {false, "Instrument file \"" + filename + "\" has invalid identifier."};

    return load_tree(prop, instrspace, &filename);
}

}  // namespace

// The XML reader keeps a memory pool of 64 KB on the stack; it, the destruction of the tree it
// built and the expression parser recurse per level of nesting. Their limits are sized for the
// reader's own stack, not the caller's.
std::pair<bool, std::string> InstrumentSpace::load(t_ptree& prop, InstrumentSpace& instrspace,
                                                   const std::string* filename) {
    std::pair<bool, std::string> result;
    run_with_stack(g_reader_stack_size, [&] { result = load_tree(prop, instrspace, filename); });
    return result;
}

std::pair<bool, std::string> InstrumentSpace::load(const std::string& filename, InstrumentSpace& instrspace) {
    std::pair<bool, std::string> result;
    run_with_stack(g_reader_stack_size, [&] { result = load_file(filename, instrspace); });
    return result;
}

namespace {

// The text with each NUL character shown as \0.
std::string nul_shown(const std::string& text) {
    std::string shown;
    for (char c : text)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
}

// Why the space cannot be written, if it cannot: a NUL character ends an XML document.
std::optional<std::string> unwritable(const t_ptree& prop) {
    if (auto text = text_with_nul(prop))
        return "the text \"" + nul_shown(*text) + "\" holds a NUL character.";
    return std::nullopt;
}

}  // namespace

std::pair<bool, std::string> InstrumentSpace::save(std::ostream& ostr, const InstrumentSpace& instrspace) {
    t_ptree prop = instrspace.Save();
    if (auto why = unwritable(prop))
        return {false, "Could not write instrument file: " + *why};

    // Identifier and time of writing first, then the space.
    t_ptree& root = prop.get_child("movrane");
    const t_real stamp = std::chrono::duration<t_real>(std::chrono::system_clock::now().time_since_epoch()).count();
    t_ptree stamp_node;
    stamp_node.put_value(stamp);
    root.push_front({"timestamp", stamp_node});
    root.push_front({"ident", t_ptree(g_prog_ident)});

    write_instrument_xml(ostr, prop);
    if (!ostr)
        return {false, "Could not write instrument file."};
    return {true, ""};
}

std::pair<bool, std::string> InstrumentSpace::save(const std::string& filename, const InstrumentSpace& instrspace) {
    // The system ends a file name at its first NUL, so that another file would be written.
    if (filename.find('\0') != std::string::npos)
        return {false,
                "Could not write instrument file \"" + nul_shown(filename) + "\": the name holds a NUL character."};
    // Checked before the file is opened, so that an existing file is not emptied.
    if (auto why = unwritable(instrspace.Save()))
        return {false, "Could not write instrument file \"" + filename + "\": " + *why};

    std::ofstream ofstr(filename);
    if (!ofstr)
        return {false, "Could not write instrument file \"" + filename + "\"."};

    if (!save(ofstr, instrspace).first)
        return {false, "Could not write instrument file \"" + filename + "\"."};
    ofstr.close();
    if (!ofstr)
        return {false, "Could not write instrument file \"" + filename + "\"."};
    return {true, ""};
}
