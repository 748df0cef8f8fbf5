#include "instrument/file_values.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string_view>
#include <vector>

#include <boost/algorithm/string/replace.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace {

// Position of the first start tag nested deeper than max_depth, if any. Counts start tags
// against end tags, skipping comments, declarations, processing instructions and quoted
// attribute values; for a malformed text the count may be off, which the reader reports.
std::optional<std::size_t> too_deep_at(std::string_view text, std::size_t max_depth) {
    std::size_t depth = 0;
    for (std::size_t pos = text.find('<'); pos != std::string_view::npos; pos = text.find('<', pos)) {
        const std::string_view rest = text.substr(pos);
        if (rest.starts_with("<!--")) {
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
        const bool self_closing = text[pos - 1] == '/';

        if (is_end) {
            if (depth > 0)
                --depth;
        } else if (!is_other && !self_closing) {
            if (++depth > max_depth)
                return start;
        }
    }
    return std::nullopt;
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

    std::istringstream text_stream(text);
    try {
        boost::property_tree::read_xml(text_stream, tree);
    } catch (const boost::property_tree::xml_parser_error& err) {
        // The stream reader does not know the file; name it for the caller.
        throw boost::property_tree::xml_parser_error(err.message(), filename, err.line());
    }
}

std::string geo_vec_to_str(const t_vec& vec) {
    std::ostringstream ostr;
    ostr.precision(8);
    for (t_real x : vec)
        ostr << x << " ";
    return ostr.str();
}

t_vec parse_vec_text(const std::string& text) {
    t_vec vec;
    numx::parse_tokens(numx::trimmed(text), " \t,;", vec);
    if (vec.size() < 3)
        vec.resize(3, 0);
    return vec;
}

std::optional<t_vec> parse_ptree_vec(const boost::property_tree::ptree& node, const std::string& key) {
    if (auto text = node.get_optional<std::string>(key))
        return parse_vec_text(*text);
    return std::nullopt;
}

void replace_ptree_values(boost::property_tree::ptree& node,
                          const std::unordered_map<std::string, std::string>& variables) {
    // Depth first with an explicit stack, so that deeply nested documents cannot exhaust
    // the call stack; each text is rewritten independently of the others.
    std::vector<boost::property_tree::ptree*> pending{&node};
    while (!pending.empty()) {
        boost::property_tree::ptree* cur = pending.back();
        pending.pop_back();

        for (auto it = cur->rbegin(); it != cur->rend(); ++it) {
            boost::property_tree::ptree& child = it->second;
            std::string text = child.data();
            if (!text.empty()) {
                for (const auto& [name, replacement] : variables) {
                    if (!name.empty())
                        boost::replace_all(text, name, replacement);
                }
                child.data() = std::move(text);
            }
            pending.push_back(&child);
        }
    }
}
