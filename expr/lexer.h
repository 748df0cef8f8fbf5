// Token patterns of the expression lexer as incremental automata.
#pragma once

#include <cstdint>
#include <string_view>

namespace numx {

// The token patterns in ECMAScript notation. The lexer does not run std::regex on them: the
// library matcher recurses once per character and the lexer would re-scan the whole candidate
// for every character read, so long inputs could exhaust the stack or take quadratic time.
// The automata below accept exactly the same texts, one character at a time.
inline constexpr std::string_view expr_real_pattern = "[0-9]+(\\.)?[0-9]*(E|e|E\\+|E-|e\\+|e-)?[0-9]*";
inline constexpr std::string_view expr_ident_pattern = "[A-Za-z_][A-Za-z0-9_]*";
inline constexpr std::string_view expr_op_chars = "+-*/%^(),";

inline constexpr bool expr_is_digit(char c) { return c >= '0' && c <= '9'; }

inline constexpr bool expr_is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

// Full-match automaton for expr_real_pattern: every state but the start and the dead state
// accepts, so every prefix of a number is itself a number.
class ExprRealMatcher {
public:
    // Feeds one character; returns whether the text fed so far is a complete match.
    constexpr bool Feed(char c) {
        switch (m_state) {
            case State::START: m_state = expr_is_digit(c) ? State::INT : State::DEAD; break;
            case State::INT:
                if (c == '.')
                    m_state = State::FRAC;
                else if (c == 'e' || c == 'E')
                    m_state = State::EXP_MARK;
                else if (!expr_is_digit(c))
                    m_state = State::DEAD;
                break;
            case State::FRAC:
                if (c == 'e' || c == 'E')
                    m_state = State::EXP_MARK;
                else if (!expr_is_digit(c))
                    m_state = State::DEAD;
                break;
            case State::EXP_MARK:
                if (c == '+' || c == '-')
                    m_state = State::EXP_SIGN;
                else
                    m_state = expr_is_digit(c) ? State::EXP_DIGITS : State::DEAD;
                break;
            case State::EXP_SIGN:
            case State::EXP_DIGITS: m_state = expr_is_digit(c) ? State::EXP_DIGITS : State::DEAD; break;
            case State::DEAD: break;
        }
        return m_state != State::START && m_state != State::DEAD;
    }

private:
    enum class State : std::uint8_t { START, INT, FRAC, EXP_MARK, EXP_SIGN, EXP_DIGITS, DEAD };
    State m_state = State::START;
};

// Full-match automaton for expr_ident_pattern.
class ExprIdentMatcher {
public:
    constexpr bool Feed(char c) {
        if (m_state == State::START)
            m_state = expr_is_alpha(c) ? State::NAME : State::DEAD;
        else if (m_state == State::NAME && !(expr_is_alpha(c) || expr_is_digit(c)))
            m_state = State::DEAD;
        return m_state == State::NAME;
    }

private:
    enum class State : std::uint8_t { START, NAME, DEAD };
    State m_state = State::START;
};

// Whether the text checked by the matcher, as a whole, is a number or an identifier.
template <class t_matcher>
constexpr bool expr_full_match(std::string_view text) {
    t_matcher matcher;
    bool matches = false;
    for (char c : text)
        matches = matcher.Feed(c);
    return matches;
}

}  // namespace numx
