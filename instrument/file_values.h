// Value readers and writers of the instrument file: expressions, vector texts, variable
// substitution.
#pragma once

#include <cmath>
#include <cstddef>
#include <exception>
#include <istream>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "expr/expr.h"
#include "instrument/vec_text.h"
#include "numerics/numx.h"

// Reads an XML document with the property tree's reader (default flags). Errors, also for
// documents nested deeper than g_max_xml_depth elements (which the reader would descend
// into recursively), are thrown as the reader's exception, naming filename.
inline constexpr std::size_t g_max_xml_depth = 1000;
void read_instrument_xml(std::istream& istr, boost::property_tree::ptree& tree, const std::string& filename = "");

// Writes the tree as an XML document laid out as the property tree's writer does (four blanks
// of indentation), but with tab, line feed and carriage return in attribute values, and
// carriage returns in texts, written as character references, so that every reader gets them
// back. Texts holding a NUL character cannot be written: see text_with_nul.
void write_instrument_xml(std::ostream& ostr, const boost::property_tree::ptree& tree);

// The first text of the tree (attribute values included) that holds a NUL character.
std::optional<std::string> text_with_nul(const boost::property_tree::ptree& tree);

// The non-finite values as the writers spell them ("inf", "-inf", "nan", "-nan", each also
// with '+'), which neither the expression evaluator nor the plain-number reading knows;
// surrounding white space is ignored.
std::optional<t_real> parse_non_finite(std::string_view text);

// A numeric text of an instrument file that evaluates to an infinity or NaN, as 0/0 or 1/0 do:
// a slip in the file, which the loader refuses rather than read as another value. (The texts
// "inf" and "nan" by which the writer keeps such values that a script has set are read as they
// say.) node and key say where the text stands, when the reader that throws knows it.
class NonFiniteValue : public std::runtime_error {
public:
    explicit NonFiniteValue(const std::string& text, const boost::property_tree::ptree* node = nullptr,
                            const std::string& key = "");
    std::string text;
    const boost::property_tree::ptree* node;
    std::string key;
};

// Vector text: trimmed, split at white space, ',' and ';', each piece an expression or a
// non-finite value (a piece that does not evaluate gives 0, one that evaluates to an infinity or
// NaN is thrown as NonFiniteValue), padded with zeros to at least three components.
t_vec parse_vec_text(const std::string& text);

// The vector text at key, or nothing when the key is absent; throws as parse_vec_text.
std::optional<t_vec> parse_ptree_vec(const boost::property_tree::ptree& node, const std::string& key);

// The plain number at key (one real number or non-finite value, optionally surrounded by white
// space), or nothing when the key is absent or holds anything else; but a text that evaluates
// as an expression to an infinity or NaN is thrown as NonFiniteValue.
std::optional<t_real> parse_ptree_number(const boost::property_tree::ptree& node, const std::string& key);

// The variables of an instrument file, in the order of their definitions.
using t_variables = std::vector<std::pair<std::string, std::string>>;

// Limits of the substitution, so that a hostile file is refused in bounded time and memory:
// the texts may grow to g_substitution_growth times their size before substitution, plus
// g_substitution_allowance bytes; the search for variable names may scan g_substitution_work
// characters (each text and variable counting 16 more).
inline constexpr std::size_t g_substitution_growth = 64;
inline constexpr std::size_t g_substitution_allowance = std::size_t(1) << 16;
inline constexpr std::size_t g_substitution_work = std::size_t(1) << 30;

enum class Substitution { DONE, TOO_LARGE, TOO_LONG };

// Replaces every occurrence of each variable name in every text below node (keys stay), one
// variable after the other in the given order, so that text inserted by one variable is seen by
// those after it. Stops, leaving the texts partly substituted, at either limit.
Substitution replace_ptree_values(boost::property_tree::ptree& node, const t_variables& variables);
// The same in the map's iteration order.
Substitution replace_ptree_values(boost::property_tree::ptree& node,
                                  const std::unordered_map<std::string, std::string>& variables);

// The text at key (or the default text when the key is absent), trimmed, evaluated as an
// expression or read as a non-finite value; nothing when neither is there or the text does not
// evaluate. An expression whose value is an infinity or NaN is thrown as NonFiniteValue.
template <class T>
std::optional<T> parse_ptree_value(const boost::property_tree::ptree& node, const std::string& key,
                                   const std::optional<std::string>& default_text = std::nullopt) {
    std::optional<std::string> text = default_text;
    if (auto found = node.get_optional<std::string>(key))
        text = numx::trimmed(*found);
    if (!text)
        return std::nullopt;

    if constexpr (std::is_floating_point_v<T>) {
        if (auto special = parse_non_finite(*text))
            return T(*special);
    }
    std::optional<T> value;
    try {
        numx::ExprParser<T> parser(false);
        if (parser.parse(*text, true))
            value = parser.eval();
    } catch (const std::exception&) {
    }
    if constexpr (std::is_floating_point_v<T>) {
        if (value && !std::isfinite(*value))
            throw NonFiniteValue(*text, &node, key);
    }
    return value;
}
