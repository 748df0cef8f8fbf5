// Value readers and writers of the instrument file: expressions, vector texts, variable
// substitution.
#pragma once

#include <cstddef>
#include <exception>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>

#include <boost/property_tree/ptree.hpp>

#include "expr/expr.h"
#include "instrument/vec_text.h"
#include "numerics/numx.h"

// Reads an XML document with the property tree's reader (default flags). Errors, also for
// documents nested deeper than g_max_xml_depth elements (which the reader would descend
// into recursively), are thrown as the reader's exception, naming filename.
inline constexpr std::size_t g_max_xml_depth = 1000;
void read_instrument_xml(std::istream& istr, boost::property_tree::ptree& tree, const std::string& filename = "");

// Vector text: trimmed, split at blank, tab, ',' and ';', each piece an expression (a piece
// that does not evaluate gives 0), padded with zeros to at least three components.
t_vec parse_vec_text(const std::string& text);

// The vector text at key, or nothing when the key is absent.
std::optional<t_vec> parse_ptree_vec(const boost::property_tree::ptree& node, const std::string& key);

// Replaces every occurrence of each variable name in every text below node (keys stay).
void replace_ptree_values(boost::property_tree::ptree& node,
                          const std::unordered_map<std::string, std::string>& variables);

// The text at key (or the default text when the key is absent) evaluated as an expression;
// nothing when neither is there or the text does not evaluate.
template <class T>
std::optional<T> parse_ptree_value(const boost::property_tree::ptree& node, const std::string& key,
                                   const std::optional<std::string>& default_text = std::nullopt) {
    std::optional<std::string> text = default_text;
    if (auto found = node.get_optional<std::string>(key))
        text = *found;
    if (!text)
        return std::nullopt;

    try {
        numx::ExprParser<T> parser(false);
        if (parser.parse(*text, true))
            return parser.eval();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}
