#include "instrument/file_values.h"

#include <sstream>
#include <vector>

#include <boost/algorithm/string/replace.hpp>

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
