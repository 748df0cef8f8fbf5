// Lexer and recursive-descent parser of arithmetic expressions.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <boost/math/special_functions/erf.hpp>

#include "expr/ast.h"
#include "expr/lexer.h"
#include "expr/vm.h"

namespace numx {

// Turns expression text into a syntax tree and optional byte code, and computes its value from
// tables of variables, constants and functions. parse fetches the first token and descends from
// plus_term through mul_term and pow_term to factor, which re-enters plus_term for parentheses and
// call arguments. These methods share one lookahead token, filled by lex from the input stream.
// eval has to follow a successful parse; it looks names up while it runs, so variables may be
// changed between evaluations without parsing again.
template <class T>
T expr_modfunc(T x, T y) {
    return std::fmod(x, y);
}

// The grammar methods share one convention: on entry the lookahead is the first token of their
// part, on return it is the first token after it. The tightest binding sits deepest in the
// descent, so '^' binds before '*', '/' and '%', and these before '+' and '-'.
template <class T>
class ExprParser {
public:
    using t_token = std::tuple<int, T, std::string>;
    using t_func0 = T (*)();
    using t_func1 = T (*)(T);
    using t_func2 = T (*)(T, T);

    // token kinds beyond the operator characters
    static constexpr int TOK_REAL = 1000;
    // An operator token uses its own character code as its kind, at most 255, so the named kinds
    // cannot collide with one.
    static constexpr int TOK_IDENT = 1001;
    static constexpr int TOK_END = 1002;
    // Held by the lookahead until the first token has been read; no grammar rule accepts it.
    static constexpr int TOK_INVALID = 10000;

    // Deeper nesting of parentheses and calls is refused: the parser recurses per level.
    static constexpr std::size_t MAX_NESTING = 256;
    // Taller syntax trees are refused: evaluation, printing and code generation recurse per level.
    static constexpr std::size_t MAX_TREE_DEPTH = 4096;

    explicit ExprParser(bool debug = false) : m_debug(debug) {
        // sized for the built-in tables, so that filling them does not rehash
        m_funcs1.reserve(32);
        m_funcs2.reserve(4);
        m_consts.reserve(4);
        register_funcs();
        m_consts.insert_or_assign("pi", T(3.141592653589793));
        m_consts.insert_or_assign("hbar", T(6.582118989741484e-13));  // meV s
        m_consts.insert_or_assign("kB", T(0.08617331056862525));      // meV / K
    }

    // Parses text into a tree and, if asked, into byte code; syntax errors are thrown.
    bool parse(const std::string& text, bool codegen = true) {
        // a failed parse must not leave the previous expression behind for eval()
        m_code.clear();
        m_ast.reset();
        m_nesting = 0;
        // A fresh stream drops whatever an earlier parse left unread.
        m_input = std::make_shared<std::istringstream>(text);

        next_lookahead();
        t_expr_node<T> ast = plus_term();
        // plus_term also stops at ')' and ',', which are only valid inside parentheses or a call,
        // so "2)" and "1,2" are refused here.
        if (lookahead_kind() != TOK_END)
            throw std::underflow_error("Not all input tokens have been consumed.");
        // Stored only once the whole text has been accepted; after a syntax error both tree and
        // code are empty and eval throws.
        m_ast = ast;

        if (m_ast) {
            if (m_debug) {
                m_ast->print(std::cout, 0);
                std::cout << std::endl;
            }
            if (codegen) {
                std::ostringstream out;
                m_ast->codegen(out);
                const std::string bytes = out.str();
                m_code.assign(bytes.begin(), bytes.end());
            }
        }
        return m_ast != nullptr;
    }

    // Evaluates the last parsed expression, preferring its byte code.
    T eval() const {
        // The code is empty after parse with codegen off or a failed parse; the first case falls
        // back to walking the tree, the second ends in the exception below.
        if (!m_code.empty()) {
            ExprVM<T> vm(m_debug);
            return vm.run(m_code.data(), m_code.size(), *this);
        }

        if (m_debug)
            std::cerr << "Warning: No code available, interpreting AST." << std::endl;
        if (!m_ast)
            throw std::runtime_error("Invalid AST.");
        return m_ast->eval(*this);
    }

    // emplace keeps an existing entry, so registering a name again, a built-in one included,
    // changes nothing. The tables are separate per argument count, so one name can stand for a
    // function in each of them.
    void register_func0(const std::string& name, t_func0 func) { m_funcs0.emplace(name, func); }
    void register_func1(const std::string& name, t_func1 func) { m_funcs1.emplace(name, func); }
    void register_func2(const std::string& name, t_func2 func) { m_funcs2.emplace(name, func); }

    // Symbol and function look-ups shared by the tree and the stack machine.
    const T* FindSymbol(const std::string& name) const {
        // Variables come first and hide constants: after SetVariable("pi", 3) the name gives 3,
        // while the entry in m_consts stays as it was. The pointer refers into the table and lives
        // no longer than the entry.
        if (auto iter = m_vars.find(name); iter != m_vars.end())
            return &iter->second;
        if (auto iter = m_consts.find(name); iter != m_consts.end())
            return &iter->second;
        return nullptr;
    }

    T GetSymbol(const std::string& name) const {
        if (auto iter = m_vars.find(name); iter != m_vars.end())
            return iter->second;
        // at throws std::out_of_range for a name in neither table, which can happen when
        // auto-declaration is off.
        return m_consts.at(name);
    }

    // The three overloads search only the table for their argument count; an unknown name throws
    // std::out_of_range, at evaluation rather than while parsing.
    T CallFunc(const std::string& name) const { return m_funcs0.at(name)(); }
    T CallFunc(const std::string& name, T x) const { return m_funcs1.at(name)(x); }
    T CallFunc(const std::string& name, T x, T y) const { return m_funcs2.at(name)(x, y); }

    bool GetDebug() const { return m_debug; }
    bool GetAutoDeclareVariables() const { return m_autodecl; }
    void SetAutoDeclareVariables(bool autodecl) { m_autodecl = autodecl; }

    const std::unordered_map<std::string, T>& GetVariables() const { return m_vars; }
    void SetVariable(const std::string& name, T value) { m_vars.insert_or_assign(name, value); }
    const std::unordered_map<std::string, T>& GetConstants() const { return m_consts; }

    std::shared_ptr<const ExprAST<T>> GetAST() const { return m_ast; }
    // A reference to the parser's own buffer, which the next parse clears and refills.
    const std::vector<std::uint8_t>& GetCode() const { return m_code; }

    // Reads the next token: the longest prefix of the remaining input matching one kind.
    t_token lex() {
        // before the first parse there is no text to read
        if (!m_input)
            return {TOK_END, T(0), std::string{}};

        // the remembered token is always a prefix of the candidate, so only its length is kept
        std::string candidate;
        std::size_t remembered_len = 0;
        int kind = TOK_INVALID;
        // Match count of the remembered token; zero also means that no token has begun yet.
        int num_matches = 0;
        ExprRealMatcher real_matcher;
        ExprIdentMatcher ident_matcher;
        // character by character through the buffer, without a stream sentry per character
        std::streambuf& input = *m_input->rdbuf();
        constexpr int eof = std::char_traits<char>::eof();

        while (true) {
            // Kept as int so that the end marker stays distinct from every character value.
            const int ch = input.sbumpc();
            if (ch == eof)
                break;
            const char c = static_cast<char>(ch);

            if (num_matches == 0) {
                // Blanks are skipped only ahead of a token. Inside one they match nothing and end
                // it, so "1 2" gives two numbers.
                if (c == ' ' || c == '\t')
                    continue;
                // A line feed ends the expression like the end of the text: "1\n2" evaluates to 1.
                if (c == '\n')
                    return {TOK_END, T(0), std::string{}};
            }

            candidate += c;
            // Both matchers must see each character of the candidate, since they carry their state
            // from one to the next.
            const bool is_real = real_matcher.Feed(c);
            const bool is_ident = ident_matcher.Feed(c);
            // Operators are a single character long, so "+-" is read as two tokens.
            const bool is_op = candidate.size() == 1 && expr_op_chars.find(c) != std::string_view::npos;
            const int matches = int(is_real) + int(is_ident) + int(is_op);
            if (matches == 0) {
                // The character that broke the match goes back for the next call. Stopping at the
                // first mismatch finds the longest token because each prefix of a number or
                // identifier matches as well: in "2*pi" the candidate "2*" fails, "2" is returned
                // and '*' is read next.
                input.sungetc();
                break;
            }

            remembered_len = candidate.size();
            num_matches = matches;
            kind = is_real ? TOK_REAL : is_ident ? TOK_IDENT : static_cast<unsigned char>(c);
            if (input.sgetc() == eof)
                break;
        }

        if (num_matches == 0) {
            // A character that starts no token has just been put back, so input remains and the
            // text is refused; a plain end of input leaves the candidate empty.
            if (!candidate.empty() && input.sgetc() != eof)
                throw std::runtime_error("Invalid input in lexer: \"" + candidate + "\".");
            return {TOK_END, T(0), std::string{}};
        }

        // Cuts off the character that was appended but did not match: "12+" becomes "12" again.
        candidate.resize(remembered_len);
        // Numbers start with a digit, identifiers with a letter or underscore, and operators with
        // neither, so this can only trigger if the patterns are changed to overlap.
        if (num_matches > 1)
            throw std::runtime_error("Warning: Ambiguous match in lexer for token \"" + candidate + "\".");
        const T val = kind == TOK_REAL ? read_real(candidate) : T(0);
        return {kind, val, std::move(candidate)};
    }

    void next_lookahead() { m_lookahead = lex(); }

    // Only checks the lookahead and does not move on; callers follow it with next_lookahead.
    void match(int expected) const {
        if (lookahead_kind() != expected)
            throw std::runtime_error("Could not match symbol! Expected: " + std::to_string(expected) +
                                     ", got: " + std::to_string(lookahead_kind()) + ".");
    }

    // '+' and '-' chains
    t_expr_node<T> plus_term() {
        const int kind = lookahead_kind();
        if (kind == '(' || kind == TOK_REAL || kind == TOK_IDENT)
            return plus_term_rest(mul_term());
        // A leading plus adds no node, so "+3" gives the same tree as "3".
        if (kind == '+') {
            next_lookahead();
            return plus_term_rest(mul_term());
        }
        if (kind == '-') {
            next_lookahead();
            // The minus covers the whole product that follows, but not the sum: "-2^2" is -(2^2) =
            // -4, and "-2+5" is (-2)+5 = 3.
            return plus_term_rest(make_node<ExprASTUnOp<T>>('-', mul_term()));
        }
        throw lookahead_error("plus_term");
    }

    // Left-associative chains are built in a loop: a long sum must not recurse per operator.
    t_expr_node<T> plus_term_rest(t_expr_node<T> left) {
        while (true) {
            const int kind = lookahead_kind();
            if (kind == '+' || kind == '-') {
                next_lookahead();
                t_expr_node<T> right = mul_term();
                // The tree so far becomes the left operand: "5-3-1" builds 5-3 first and then
                // subtracts 1, giving 1 and not 3.
                left = make_node<ExprASTBinOp<T>>(static_cast<char>(kind), left, right);
            } else if (kind == ')' || kind == TOK_END || kind == ',') {
                // The ending token is left unread, for factor or call to check the ')' or ',' and
                // for parse to check the end.
                return left;
            } else {
                throw lookahead_error("plus_term_rest");
            }
        }
    }

    // '*', '/' and '%' chains
    t_expr_node<T> mul_term() {
        const int kind = lookahead_kind();
        if (kind == TOK_REAL || kind == TOK_IDENT || kind == '(')
            return mul_term_rest(pow_term());
        // A sign cannot start a product, since plus_term takes it only at the start of a sum:
        // "1+-2" ends here, while "1+(-2)" is accepted.
        throw lookahead_error("mul_term");
    }

    t_expr_node<T> mul_term_rest(t_expr_node<T> left) {
        while (true) {
            const int kind = lookahead_kind();
            if (kind == '*' || kind == '/' || kind == '%') {
                next_lookahead();
                t_expr_node<T> right = pow_term();
                // The three operators rank equally and apply from left to right: "8/4*2" is
                // (8/4)*2 = 4.
                left = make_node<ExprASTBinOp<T>>(static_cast<char>(kind), left, right);
            } else if (kind == ')' || kind == TOK_END || kind == '+' || kind == ',' || kind == '-') {
                return left;
            } else {
                throw lookahead_error("mul_term_rest");
            }
        }
    }

    // '^' chains, left-associative like all others
    t_expr_node<T> pow_term() {
        const int kind = lookahead_kind();
        if (kind == TOK_REAL || kind == TOK_IDENT || kind == '(')
            return pow_term_rest(factor());
        throw lookahead_error("pow_term");
    }

    t_expr_node<T> pow_term_rest(t_expr_node<T> left) {
        while (true) {
            const int kind = lookahead_kind();
            if (kind == '^') {
                next_lookahead();
                t_expr_node<T> right = factor();
                // "2^3^2" therefore means (2^3)^2 = 64, not 2^9 = 512.
                left = make_node<ExprASTBinOp<T>>('^', left, right);
            } else if (kind == TOK_END || kind == '%' || kind == ')' || kind == '*' || kind == '+' || kind == ',' ||
                       kind == '-' || kind == '/') {
                return left;
            } else {
                // There is no implied multiplication: in "2 pi" or "2(3)" the token after the 2 is
                // none of the accepted ones and ends up here.
                throw lookahead_error("pow_term_rest");
            }
        }
    }

    // parenthesised expressions, numbers, variables and function calls
    t_expr_node<T> factor() {
        const int kind = lookahead_kind();
        if (kind == '(') {
            // Counts this level until the function returns or throws, so the inner plus_term runs
            // with it included.
            NestingGuard guard(m_nesting);
            next_lookahead();
            t_expr_node<T> expr = plus_term();
            // plus_term may also have stopped at a comma or at the end, so "(1,2)" and "(1" fail
            // here.
            match(')');
            next_lookahead();
            return expr;
        }

        if (kind == TOK_REAL) {
            // The value has to be taken before next_lookahead overwrites the token; the same goes
            // for the name below.
            t_expr_node<T> node = make_node<ExprASTValue<T>>(std::get<1>(m_lookahead));
            next_lookahead();
            return node;
        }

        if (kind == TOK_IDENT) {
            std::string name = std::get<2>(m_lookahead);
            next_lookahead();
            // Only the token after a name tells a call from a variable. Whether the function
            // exists is not checked here.
            if (lookahead_kind() == '(')
                return call(std::move(name));

            // An unknown name becomes a variable with value 0, so "x+1" gives 1 until x is set.
            // The entry remains in later parses, even if this one fails further on.
            if (m_autodecl && !FindSymbol(name))
                m_vars.emplace(name, T(0));
            return make_node<ExprASTVar<T>>(std::move(name));
        }

        throw lookahead_error("factor");
    }

protected:
    // The lambdas capture nothing and so convert to plain function pointers; their T parameters
    // also pick the right overload of the library functions.
    void register_funcs() {
        register_func1("abs", [](T x) -> T { return x >= T(0) ? x : -x; });
        register_func2("mod", [](T x, T y) -> T { return expr_modfunc<T>(x, y); });

        register_func1("sin", [](T x) -> T { return std::sin(x); });
        register_func1("cos", [](T x) -> T { return std::cos(x); });
        register_func1("tan", [](T x) -> T { return std::tan(x); });
        register_func1("asin", [](T x) -> T { return std::asin(x); });
        register_func1("acos", [](T x) -> T { return std::acos(x); });
        register_func1("atan", [](T x) -> T { return std::atan(x); });

        register_func1("sinh", [](T x) -> T { return std::sinh(x); });
        register_func1("cosh", [](T x) -> T { return std::cosh(x); });
        register_func1("tanh", [](T x) -> T { return std::tanh(x); });
        register_func1("asinh", [](T x) -> T { return std::asinh(x); });
        register_func1("acosh", [](T x) -> T { return std::acosh(x); });
        register_func1("atanh", [](T x) -> T { return std::atanh(x); });

        register_func1("sqrt", [](T x) -> T { return std::sqrt(x); });
        register_func1("exp", [](T x) -> T { return std::exp(x); });
        register_func1("log", [](T x) -> T { return std::log(x); });

        register_func2("pow", [](T x, T y) -> T { return std::pow(x, y); });

        register_func1("cbrt", [](T x) -> T { return std::cbrt(x); });
        register_func1("log2", [](T x) -> T { return std::log2(x); });
        register_func1("log10", [](T x) -> T { return std::log10(x); });

        register_func1("erf", [](T x) -> T { return std::erf(x); });
        register_func1("erfc", [](T x) -> T { return std::erfc(x); });

        register_func1("round", [](T x) -> T { return std::round(x); });
        register_func1("ceil", [](T x) -> T { return std::ceil(x); });
        register_func1("floor", [](T x) -> T { return std::floor(x); });

        register_func1("erf_inv", [](T x) -> T { return boost::math::erf_inv(x, t_fp_policy{}); });

        // The first argument is the ordinate, as in the library: atan2(1,0) is pi/2.
        register_func2("atan2", [](T y, T x) -> T { return std::atan2(y, x); });
    }

private:
    // Outside its domain erf_inv gives NaN or an infinity, as the other functions do,
    // instead of throwing.
    using t_fp_policy =
        boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                      boost::math::policies::pole_error<boost::math::policies::ignore_error>,
                                      boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                      boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;

    // Counts open parentheses and calls together, for as long as the guard lives: "sin((1))"
    // reaches two levels. Exactly MAX_NESTING levels pass, one more throws.
    class NestingGuard {
    public:
        explicit NestingGuard(std::size_t& nesting) : m_nesting(nesting) {
            if (++m_nesting > MAX_NESTING) {
                // The destructor does not run for an object whose constructor throws, so the count
                // is taken back here.
                --m_nesting;
                throw std::runtime_error("Expression nested too deeply: more than " + std::to_string(MAX_NESTING) +
                                         " levels of parentheses or function calls.");
            }
        }
        ~NestingGuard() { --m_nesting; }
        // A copy would lower the count a second time on destruction.
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        std::size_t& m_nesting;
    };

    // function call after its name; the lookahead is the opening parenthesis
    t_expr_node<T> call(std::string name) {
        NestingGuard guard(m_nesting);
        next_lookahead();
        std::vector<t_expr_node<T>> args;
        if (lookahead_kind() == ')') {
            next_lookahead();
            return make_node<ExprASTCall<T>>(std::move(name), std::move(args));
        }

        args.push_back(plus_term());
        if (lookahead_kind() == ')') {
            next_lookahead();
            return make_node<ExprASTCall<T>>(std::move(name), std::move(args));
        }
        if (lookahead_kind() == ',') {
            next_lookahead();
            args.push_back(plus_term());
            // A third argument leaves a comma as the lookahead, so "pow(1,2,3)" is refused here.
            match(')');
            next_lookahead();
            return make_node<ExprASTCall<T>>(std::move(name), std::move(args));
        }
        // Reached when the text ends after the first argument, as in "sin(1"; name has not been
        // moved from on this path.
        throw std::runtime_error("Invalid function call to \"" + name + "\".");
    }

    template <class t_node, class... t_args>
    static t_expr_node<T> make_node(t_args&&... args) {
        auto node = std::make_shared<t_node>(std::forward<t_args>(args)...);
        // Long operator chains grow the tree without any nesting, so they need this second limit:
        // each operator in "1+1+1" adds a level, hence 4095 of them reach depth 4096 and the next
        // one throws.
        if (node->GetDepth() > MAX_TREE_DEPTH)
            throw std::runtime_error("Expression too complex: syntax tree deeper than " +
                                     std::to_string(MAX_TREE_DEPTH) + " levels.");
        return node;
    }

    int lookahead_kind() const { return std::get<0>(m_lookahead); }

    // Returns the exception for the caller to throw, so that the throw statement visibly ends the
    // branch there.
    std::runtime_error lookahead_error(const char* rule) const {
        return std::runtime_error(std::string("Invalid lookahead in ") + rule + ": " +
                                  std::to_string(lookahead_kind()) + ".");
    }

    // One number reader per parser, since a stream per number would dominate short texts;
    // copies of a parser get their own reader.
    class RealReader {
    public:
        // The classic locale keeps '.' as the decimal point whatever the global locale is.
        RealReader() { m_in.imbue(std::locale::classic()); }
        // String streams cannot be copied; without this constructor the parser could not be copied
        // either.
        RealReader(const RealReader&) : RealReader() {}
        RealReader& operator=(const RealReader&) { return *this; }

        // standard stream extraction; false where the stream cannot read the text
        bool Read(const std::string& text, T& val) {
            // Reading a number up to the end of its text sets the end-of-file flag, and str does
            // not reset it; without clear the next extraction would fail.
            m_in.clear();
            m_in.str(text);
            m_in >> val;
            return !m_in.fail();
        }

    private:
        std::istringstream m_in;
    };

    // A candidate the stream cannot read (an exponent without digits, an overflowing exponent)
    // is refused rather than read as the stream's fallback value.
    T read_real(const std::string& text) {
        T val{};
        if (!m_real_reader.Read(text, val))
            throw std::runtime_error("Invalid number in lexer: \"" + text + "\".");
        return val;
    }

    bool m_debug = false;
    bool m_autodecl = true;
    // When m_code is filled it was generated from this tree. Copies of a parser share the tree,
    // which is never modified, only replaced.
    std::shared_ptr<ExprAST<T>> m_ast;
    std::vector<std::uint8_t> m_code;

    // Unlike tree and code, the variables survive a new parse, so values set earlier remain
    // available.
    std::unordered_map<std::string, T> m_vars;
    std::unordered_map<std::string, T> m_consts;
    std::unordered_map<std::string, t_func0> m_funcs0;
    std::unordered_map<std::string, t_func1> m_funcs1;
    std::unordered_map<std::string, t_func2> m_funcs2;

    // Null until the first parse. A copied parser shares the stream until either of them parses
    // again.
    std::shared_ptr<std::istream> m_input;
    // Kind, value and text of the token; the value is meaningful for TOK_REAL only and 0
    // otherwise.
    t_token m_lookahead{TOK_INVALID, T(0), std::string{}};

    std::size_t m_nesting = 0;
    RealReader m_real_reader;
};

}  // namespace numx
