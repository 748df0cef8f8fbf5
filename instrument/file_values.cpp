/*
 * Turns instrument XML text into a property tree and back, reads numbers and vectors from its
 * nodes, and replaces variable names in its texts. Reading scans the raw text for nesting depth
 * before the library parser sees it; writing walks the tree recursively from a root that has no
 * tag of its own. Number texts go first through a check for literal infinities and NaN, then
 * through the expression evaluator, and a result that is not finite is thrown with the node and
 * key it came from. Substitution passes one budget through all texts and variables, so its limits
 * hold for the whole tree and not per text.
 */
#include "instrument/file_values.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include <boost/property_tree/xml_parser.hpp>

namespace {

using t_ptree = boost::property_tree::ptree;

// Position of the first start tag nested deeper than max_depth, if any. Counts start tags
// against end tags, skipping comments, declarations, processing instructions and quoted
// attribute values; for a malformed text the count may be off, which the reader reports.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos)) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
            // An unterminated comment leaves pos at npos, from which the loop's next find yields
            // npos again, so the scan ends without a finding. The search starts behind the opening
            // mark so that its own dashes cannot serve as the closing ones.
            pos = text.find("-->", pos + 4);
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            pos = text.find("]]>", pos + 9);
            continue;
        }

        const bool is_end = rest.starts_with("</");
        const bool is_other = rest.starts_with("<?") || rest.starts_with("<!");
        const std::size_t start = pos;

        // The tag's end, outside quotes.
        char quote = 0;
        // A '>' inside quotes does not end the tag: <a b="x>y"> ends at its last character. Only
        // the quote character that opened a value closes it, so an apostrophe may stand within
        // double quotes.
        for (++pos; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                break;
            }
        }
        if (pos >= text.size())
            break;
        // pos is at least one past the '<', so the index before it is valid even for an empty tag.
        const bool self_closing = text[pos - 1] == '/';

        if (is_end) {
            // A surplus end tag must not wrap the unsigned depth, which would make the next
            // comparison meaningless.
            if (depth > 0)
                --depth;
        } else if (!is_other && !self_closing) {
            // The outermost element counts as level 1: with a max_depth of 2, <a><b><c> returns
            // the position of <c>.
            if (++depth > max_depth)
                return start;
        }
    }
    return std::nullopt;
}

// Text with the characters that XML gives a meaning escaped, and those that a reader would not
// give back as they are (white space other than blanks in attribute values, carriage returns
// anywhere) written as character references.
std::string xml_escaped(const std::string& text, bool attribute) {
    // A text of blanks alone would be taken for indentation by some readers.
    if (!text.empty() && text.find_first_not_of(' ') == std::string::npos)
        return "&#32;" + text.substr(1);

    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r': out += "&#13;"; break;
            case '\t': out += attribute ? "&#9;" : "\t"; break;
            case '\n': out += attribute ? "&#10;" : "\n"; break;
            default: out += c; break;
        }
    }
    return out;
}

// One element and everything below it; trees written here come from Save and are shallow.
void write_element(std::ostream& ostr, const std::string& name, const t_ptree& node, int level) {
    constexpr std::string_view attr_key = "<xmlattr>", comment_key = "<xmlcomment>", text_key = "<xmltext>";
    const std::string indent(std::size_t(std::max(level, 0)) * 4, ' ');
    const std::string inner(std::size_t(level + 1) * 4, ' ');

    // attrs_only selects the short form <a x="1"/>, while has_elements puts the content on lines
    // of its own. Comments count as elements here because they too get their own line.
    bool has_elements = false, attrs_only = node.data().empty();
    for (const auto& [key, child] : node) {
        if (key != attr_key) {
            attrs_only = false;
            if (key != text_key)
                has_elements = true;
        }
    }

    if (level >= 0) {
        ostr << indent << '<' << name;
        if (node.data().empty() && node.empty()) {
            ostr << "/>\n";
            return;
        }
        if (auto attrs = node.get_child_optional(t_ptree::path_type(std::string(attr_key), '\0')))
            for (const auto& [key, attr] : *attrs)
                ostr << ' ' << key << "=\"" << xml_escaped(attr.data(), true) << '"';
        if (attrs_only) {
            ostr << "/>\n";
            return;
        }
        ostr << '>';
        if (has_elements)
            ostr << '\n';
    }

    // Beside child elements the text gets an indented line; alone it stands directly between the
    // tags, so that no white space is added to a value.
    auto write_text = [&](const std::string& text) {
        if (has_elements)
            ostr << inner << xml_escaped(text, false) << '\n';
        else
            ostr << xml_escaped(text, false);
    };
    if (!node.data().empty())
        write_text(node.data());
    for (const auto& [key, child] : node) {
        if (key == attr_key)
            continue;
        if (key == comment_key)
            ostr << inner << "<!--" << child.data() << "-->\n";
        else if (key == text_key)
            write_text(child.data());
        else
            write_element(ostr, key, child, level + 1);
    }

    if (level >= 0)
        ostr << (has_elements ? indent : "") << "</" << name << ">\n";
}

// Sum of the sizes of all texts below node.
std::size_t texts_size(const t_ptree& node) {
    // The node's own text is left out and attribute texts are included, which are exactly the
    // texts that replace_ptree_values rewrites.
    std::size_t size = 0;
    std::vector<const t_ptree*> pending{&node};
    while (!pending.empty()) {
        const t_ptree* cur = pending.back();
        pending.pop_back();
        for (const auto& [key, child] : *cur) {
            size += child.data().size();
            pending.push_back(&child);
        }
    }
    return size;
}

// What a substitution may still use of its limits.
struct SubstitutionBudget {
    std::size_t room;  // bytes the texts may still grow by
    std::size_t work = g_substitution_work;
};

// Replaces every occurrence of name in text by value within the budget; on failure text is
// unchanged.
Substitution replace_within(std::string& text, const std::string& name, const std::string& value,
                            SubstitutionBudget& budget) {
    // A flat charge per call, so that many variables tried on very short texts use up work too; a
    // text of 84 bytes costs 100. It is due even when the name does not occur.
    constexpr std::size_t call_cost = 16;
    const std::size_t cost = text.size() + call_cost;
    if (cost > budget.work)
        return Substitution::TOO_LONG;
    budget.work -= cost;

    std::size_t count = 0;
    // Counts without overlap, in the same steps as the replacement below. The name must not be
    // empty, as the search would then never advance; the caller skips such names.
    for (std::size_t pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + name.size()))
        ++count;
    if (count == 0)
        return Substitution::DONE;

    if (value.size() > name.size()) {
        const std::size_t grow = value.size() - name.size();
        // Dividing avoids an overflow of grow * count, and count is not zero here. With room for
        // 10 bytes, 3 occurrences and a growth of 4 each, 10 / 3 = 3 is below 4, so the 12 bytes
        // are refused.
        if (grow > budget.room / count)
            return Substitution::TOO_LARGE;
        budget.room -= grow * count;
    } else {
        // Shrinking gives room back, which later replacements in other texts may use.
        budget.room += (name.size() - value.size()) * count;
    }
    // Cannot go below zero, since the counted occurrences do not overlap. Replacing "$x" by "123"
    // in "a$x$x" gives 5 - 4 + 6 = 7.
    const std::size_t new_size = text.size() - count * name.size() + count * value.size();
    if (new_size > budget.work)
        return Substitution::TOO_LONG;
    budget.work -= new_size;

    std::string out;
    out.reserve(new_size);
    std::size_t from = 0;
    // Searches the old text and goes on behind each match, so a value that contains the name
    // itself is not expanded again.
    for (std::size_t pos = text.find(name); pos != std::string::npos; pos = text.find(name, from)) {
        out.append(text, from, pos - from);
        out += value;
        from = pos + name.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
    return Substitution::DONE;
}

}  // namespace

void read_instrument_xml(std::istream& istr, boost::property_tree::ptree& tree, const std::string& filename) {
    const std::string text{std::istreambuf_iterator<char>(istr), std::istreambuf_iterator<char>()};

    if (auto pos = too_deep_at(text, g_max_xml_depth)) {
        const auto line = 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(*pos), '\n');
        throw boost::property_tree::xml_parser_error(
            "elements nested deeper than " + std::to_string(g_max_xml_depth) + " levels", filename,
            static_cast<unsigned long>(line));
    }

    // The depth scan has consumed istr, so the parser reads from the copy.
    std::istringstream text_stream(text);
    try {
        boost::property_tree::read_xml(text_stream, tree);
    } catch (const boost::property_tree::xml_parser_error& err) {
        // The stream reader does not know the file; name it for the caller.
        throw boost::property_tree::xml_parser_error(err.message(), filename, err.line());
    }
}

void write_instrument_xml(std::ostream& ostr, const t_ptree& tree) {
    ostr << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // Level -1 marks the nameless root: no tag is written for it, and its children start at level
    // 0 without indentation.
    write_element(ostr, "", tree, -1);
}

std::optional<std::string> text_with_nul(const t_ptree& tree) {
    std::vector<const t_ptree*> pending{&tree};
    while (!pending.empty()) {
        const t_ptree* cur = pending.back();
        pending.pop_back();
        // Looks at texts, including that of the root, but not at keys. The stack takes the last
        // child first, so of several such texts the one returned need not be the first in the
        // document.
        if (cur->data().find('\0') != std::string::npos)
            return cur->data();
        for (const auto& [key, child] : *cur)
            pending.push_back(&child);
    }
    return std::nullopt;
}

std::string geo_vec_to_str(const t_vec& vec) {
    std::ostringstream ostr;
    // Eight significant digits: 0.123456789 is written as 0.12345679, so reading the text back may
    // give a slightly different number.
    ostr.precision(8);
    for (t_real x : vec)
        ostr << x << " ";
    return ostr.str();
}

std::optional<t_real> parse_non_finite(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return std::nullopt;
    // At least one other character exists here, so the search from the end cannot fail.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);

    bool negative = false;
    if (text.starts_with('-') || text.starts_with('+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    t_real value = 0;
    // The whole remaining text must match, in lower case: "-inf" is accepted, "Inf" and "inf2" are
    // not.
    if (text == "inf")
        value = std::numeric_limits<t_real>::infinity();
    else if (text == "nan")
        value = std::numeric_limits<t_real>::quiet_NaN();
    else
        return std::nullopt;
    return negative ? -value : value;
}

// Keeps a pointer to the node, not a copy, so the tree must outlive any use of it by a handler.
NonFiniteValue::NonFiniteValue(const std::string& text, const t_ptree* node, const std::string& key)
    : std::runtime_error("The value \"" + text + "\" is not a finite number."), text(text), node(node), key(key) {}

t_vec parse_vec_text(const std::string& text) {
    // Any white space separates, so that a vector may be written over several lines.
    std::vector<std::string> tokens;
    numx::get_tokens(numx::trimmed(text), " \t\n\r\v\f,;", tokens);

    t_vec vec;
    for (const std::string& token : tokens) {
        // A literal "inf" or "nan" is passed on as written; only an expression that comes out
        // non-finite is an error.
        if (auto special = parse_non_finite(token)) {
            vec.push_back(*special);
            continue;
        }
        const t_real val = numx::eval_expr<t_real>(token).second;
        if (!std::isfinite(val))
            throw NonFiniteValue(token);
        vec.push_back(val);
    }
    // Missing components become zero, so "1 2" gives (1, 2, 0) and an empty text the null vector;
    // longer vectors keep their length.
    if (vec.size() < 3)
        vec.resize(3, 0);
    return vec;
}

std::optional<t_real> parse_ptree_number(const t_ptree& node, const std::string& key) {
    // An absent key and a text that does not convert both fall through; the text lookup below
    // tells them apart.
    if (auto val = node.get_optional<t_real>(key))
        return *val;
    auto text = node.get_optional<std::string>(key);
    if (!text)
        return std::nullopt;
    if (auto special = parse_non_finite(*text))
        return special;
    // Other texts count as absent, but arithmetic meant to give a number is not let pass when it
    // gives none.
    if (auto [ok, val] = numx::eval_expr<t_real>(*text); ok && !std::isfinite(val))
        throw NonFiniteValue(*text, &node, key);
    // An expression with a finite result also ends here, its value unused.
    return std::nullopt;
}

std::optional<t_vec> parse_ptree_vec(const boost::property_tree::ptree& node, const std::string& key) {
    auto text = node.get_optional<std::string>(key);
    if (!text)
        return std::nullopt;
    try {
        return parse_vec_text(*text);
    } catch (NonFiniteValue& err) {
        // parse_vec_text knows only the token. The place is added to the exception caught by
        // reference, and the bare throw passes that same object on.
        err.node = &node;
        err.key = key;
        throw;
    }
}

Substitution replace_ptree_values(t_ptree& node, const t_variables& variables) {
    // Texts of S bytes in total may thus end at no more than g_substitution_growth * S +
    // g_substitution_allowance bytes.
    SubstitutionBudget budget{(g_substitution_growth - 1) * texts_size(node) + g_substitution_allowance};

    // Depth first with an explicit stack, so that deeply nested documents cannot exhaust
    // the call stack; each text is rewritten independently of the others.
    std::vector<t_ptree*> pending{&node};
    while (!pending.empty()) {
        t_ptree* cur = pending.back();
        pending.pop_back();

        // Children are pushed last to first, so that the first is popped first. Stored pointers
        // stay valid because only texts change, never the tree's structure.
        for (auto it = cur->rbegin(); it != cur->rend(); ++it) {
            t_ptree& child = it->second;
            if (!child.data().empty()) {
                // Variables apply one after another, so a later one also acts on values inserted
                // earlier: with a -> "b" and then b -> "1", the text "a" becomes "1"; in the
                // opposite order it becomes "b".
                for (const auto& [name, replacement] : variables) {
                    if (name.empty())
                        continue;
                    // Stops at once; texts rewritten before this one keep their new content, so
                    // after a failure the tree may be partly substituted.
                    if (auto result = replace_within(child.data(), name, replacement, budget);
                        result != Substitution::DONE)
                        return result;
                }
            }
            pending.push_back(&child);
        }
    }
    return Substitution::DONE;
}

Substitution replace_ptree_values(t_ptree& node, const std::unordered_map<std::string, std::string>& variables) {
    // The map's iteration order is unspecified; where one value contains another variable's name,
    // the ordered overload is needed for a definite result.
    return replace_ptree_values(node, t_variables(variables.begin(), variables.end()));
}
