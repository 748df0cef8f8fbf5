// Printed forms of the records that scripts hold: what print() and the interactive prompt show.
// Reals, ints and strings are written as the interpreter writes the equivalent Python values,
// so that a printed record reads like Python.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "instrument/axis.h"
#include "instrument/geometry.h"
#include "instrument/instrument.h"
#include "numerics/numx.h"
#include "paths/instrument_path.h"

namespace movrane_swig {

// repr() of a Python float: the shortest digits that read back to the same value, positional
// from 1e-4 up to below 1e16, else with an exponent of at least two digits.
inline std::string python_real(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::scientific);
    if (res.ec != std::errc{})
        return "nan";
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t epos = sci.find('e');
    std::string digits(1, sci[0]);
    if (epos > 2)
        digits.append(sci.substr(2, epos - 2));
    int exp = 0;
    std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);

    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1)
            out.append(".").append(digits, 1);
        const int mag = exp < 0 ? -exp : exp;
        out.append(exp < 0 ? "e-" : "e+");
        if (mag < 10)
            out += '0';
        out += std::to_string(mag);
    } else if (exp < 0) {
        out.append("0.").append(static_cast<std::size_t>(-exp - 1), '0').append(digits);
    } else if (digits.size() <= static_cast<std::size_t>(exp) + 1) {
        out.append(digits).append(static_cast<std::size_t>(exp) + 1 - digits.size(), '0').append(".0");
    } else {
        out.append(digits, 0, static_cast<std::size_t>(exp) + 1)
            .append(".")
            .append(digits, static_cast<std::size_t>(exp) + 1);
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at the start of text, 0 when it is not one.
inline std::size_t utf8_sequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t len = 0;
    unsigned min_second = 0x80, max_second = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        len = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        len = 3;
        if (lead == 0xe0)
            min_second = 0xa0;  // no overlong forms
        if (lead == 0xed)
            max_second = 0x9f;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        len = 4;
        if (lead == 0xf0)
            min_second = 0x90;
        if (lead == 0xf4)
            max_second = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < len || byte(1) < min_second || byte(1) > max_second)
        return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return len;
}

// repr() of the str that the module makes of text: quotes as the interpreter chooses them,
// control characters escaped, and bytes that are no UTF-8 shown as the surrogates that the
// module's decoding gives them. Characters beyond ASCII are shown as they are, but for the
// Latin-1 ones that do not print.
inline std::string python_str(std::string_view text) {
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';

    std::string out(1, quote);
    char esc[16];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            if (const std::size_t len = utf8_sequence(text.substr(i))) {
                // U+0080 to U+00A0 and the soft hyphen do not print; the interpreter escapes them.
                const unsigned cp =
                    len == 2 ? ((c & 0x1fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3fu) : 0;
                if (len == 2 && (cp <= 0xa0 || cp == 0xad)) {
                    std::snprintf(esc, sizeof(esc), "\\x%02x", cp);
                    out += esc;
                } else {
                    out.append(text.substr(i, len));
                }
                i += len;
            } else {
                std::snprintf(esc, sizeof(esc), "\\udc%02x", c);
                out += esc;
                ++i;
            }
            continue;
        }
        if (c == '\\' || c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            std::snprintf(esc, sizeof(esc), "\\x%02x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    out += quote;
    return out;
}

// A vector as the tuple of its components.
inline std::string python_tuple(const t_vec& vec) {
    std::string out = "(";
    for (std::size_t i = 0; i < vec.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += python_real(vec[i]);
    }
    return out + (vec.size() == 1 ? ",)" : ")");
}

inline std::string property_value_text(const std::variant<t_real, t_vec, t_int, std::string>& value) {
    struct Text {
        std::string operator()(t_real x) const { return python_real(x); }
        std::string operator()(const t_vec& x) const { return python_tuple(x); }
        std::string operator()(t_int x) const { return std::to_string(x); }
        std::string operator()(const std::string& x) const { return python_str(x); }
    };
    return std::visit(Text{}, value);
}

// ObjectProperty(key='height', value=0.5): a vector value as a tuple.
inline std::string object_property_text(const ObjectProperty& prop) {
    std::string out = "ObjectProperty(key=";
    out.append(python_str(prop.key)).append(", value=").append(property_value_text(prop.value)).append(")");
    return out;
}

inline std::string count_text(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// <InstrumentSpace: 9 objects on the axes, 4 walls, not colliding now>
inline std::string instrument_space_text(const InstrumentSpace& space) {
    std::size_t on_axes = 0;
    const Instrument& instr = space.GetInstrument();
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()})
        for (AxisAngle which : {AxisAngle::INCOMING, AxisAngle::INTERNAL, AxisAngle::OUTGOING})
            on_axes += axis->GetComps(which).size();

    std::string verdict;
    try {
        verdict = space.CheckCollision2D() ? "colliding now" : "not colliding now";
    } catch (const std::exception& ex) {
        // A printed form never raises: say what the check could not do.
        verdict = std::string("collision check failed: ") + ex.what();
    }
    std::string out = "<InstrumentSpace: ";
    out.append(count_text(on_axes, "object", "objects")).append(" on the axes, ");
    out.append(count_text(space.GetWalls().size(), "wall", "walls")).append(", ").append(verdict).append(">");
    return out;
}

// Up to this many Voronoi indices are printed in full; a longer path shows its ends and the count.
inline constexpr std::size_t g_indices_in_full = 12;

inline std::string index_list_text(const std::vector<std::size_t>& indices) {
    std::string out = "[";
    const bool all = indices.size() <= g_indices_in_full;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (!all && i == 6) {
            out += ", ...";
            i = indices.size() - 3;
        }
        if (i > 0)
            out += ", ";
        out += std::to_string(indices[i]);
    }
    out += "]";
    if (!all)
        out.append(" (").append(std::to_string(indices.size())).append(" vertices)");
    return out;
}

inline std::string pixel_text(const t_vec2& pos) {
    std::string out = "(";
    out.append(python_real(pos[0])).append(", ").append(python_real(pos[1])).append(") px");
    return out;
}

inline const char* bool_text(bool value) { return value ? "True" : "False"; }

// InstrumentPath(ok=True, vec_i=(10.5, 20.0) px, ..., param_f=1.0): the fields in their order,
// positions in pixels.
inline std::string instrument_path_text(const InstrumentPath& path) {
    return std::string("InstrumentPath(ok=") + bool_text(path.ok) + ", vec_i=" + pixel_text(path.vec_i) +
           ", vec_f=" + pixel_text(path.vec_f) + ", is_direct=" + bool_text(path.is_direct) +
           ", is_linear_i=" + bool_text(path.is_linear_i) + ", is_linear_f=" + bool_text(path.is_linear_f) +
           ", voronoi_indices=" + index_list_text(path.voronoi_indices) + ", param_i=" + python_real(path.param_i) +
           ", param_f=" + python_real(path.param_f) + ")";
}

}  // namespace movrane_swig
