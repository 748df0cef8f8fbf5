// Expression evaluator: free functions for numeric texts such as "2*pi" or "sqrt(2)/2".
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "expr/parser.h"

namespace numx {

// The text without leading and trailing blanks, tabs and carriage returns; line feeds stay.
inline std::string trimmed(const std::string& text) {
    constexpr std::string_view blanks = " \t\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// Evaluates text, trimmed (a carriage return from a file edited elsewhere is no token); every
// failure gives (false, 0). A blank text is 0.
template <class T = double>
std::pair<bool, T> eval_expr(const std::string& text) {
    const std::string expr = trimmed(text);
    if (expr.empty())
        return {true, T(0)};
    try {
        ExprParser<T> parser(false);
        const bool ok = parser.parse(expr, true);
        const T val = parser.eval();
        return {ok, val};
    } catch (const std::exception&) {
        return {false, T(0)};
    }
}

// Appends the non-empty pieces of text between any of the separator characters.
inline void get_tokens(const std::string& text, const std::string& separators, std::vector<std::string>& tokens) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Evaluates every token of text and appends the values (0 for a failed one) to values;
// returns whether all of them evaluated.
template <class t_vec>
bool parse_tokens(const std::string& text, const std::string& separators, t_vec& values) {
    using T = typename t_vec::value_type;
    std::vector<std::string> tokens;
    get_tokens(text, separators, tokens);

    bool all_ok = true;
    for (const std::string& token : tokens) {
        auto [ok, val] = eval_expr<T>(token);
        values.push_back(ok ? val : T(0));
        all_ok = all_ok && ok;
    }
    return all_ok;
}

}  // namespace numx
