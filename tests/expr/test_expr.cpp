// Expression evaluator: values, syntax errors, byte code, stack machine and limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iostream>
#include <limits>
#include <numbers>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "expr/expr.h"
#include "numerics/numx.h"

namespace {

using t_parser = numx::ExprParser<double>;
using t_code = std::vector<std::uint8_t>;

// Checks the expression parser, its stack machine and the text helpers around them. Parsing builds
// a syntax tree and, on request, byte code as well; evaluation runs the code if there is any and
// otherwise walks the tree, so many tests take both paths and compare them. Tables pair texts with
// expected values or errors, and the machine is also fed byte code assembled by hand. Later tests
// cover the debug output, the nesting and depth limits, the lexer's automata and the splitting of
// text into tokens. Tests create their own parsers, so no variable or function carries over
// between them.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Either both NaN or equal to within a few ulps.
void expect_same_value(double expected, double actual, const std::string& text) {
    // NaN equals nothing, itself included, so it needs its own test. Infinity is compared exactly
    // because the ulp comparison would accept the largest finite double in its place.
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << text << " gave " << actual;
    else if (std::isinf(expected))
        EXPECT_EQ(expected, actual) << text;
    else
        EXPECT_DOUBLE_EQ(expected, actual) << text;
}

// Redirects a standard stream into a string for the lifetime of the object.
class StreamCapture {
public:
    // Calling rdbuf with a new buffer returns the previous one, so a single initializer both
    // redirects the stream and remembers what to restore.
    explicit StreamCapture(std::ostream& stream) : m_stream(stream), m_old(stream.rdbuf(m_buffer.rdbuf())) {}
    // Must run before m_buffer is destroyed, or the stream would keep a pointer to a dead buffer.
    // The destructor body runs before the members go, which ensures that.
    ~StreamCapture() { m_stream.rdbuf(m_old); }
    std::string str() const { return m_buffer.str(); }

private:
    // Members are initialized in this order, and m_old's initializer uses m_buffer, so m_buffer
    // has to stay declared before it.
    std::ostream& m_stream;
    std::ostringstream m_buffer;
    std::streambuf* m_old;
};

struct ValueCase {
    const char* text;
    double expected;
};

// Powers group from the left: 2^3^2 is (2^3)^2 = 64, not 2^9 = 512. An unknown variable counts as
// 0, which makes xyz+1 equal 1, and round takes halves away from zero, so -2.5 gives -3.
const std::vector<ValueCase> value_cases = {
    // associativity and precedence
    {"2^3^2", 64.},
    {"2-3-4", -5.},
    {"8/2/2", 2.},
    {"7%4", 3.},
    {"1+2*3", 7.},
    {"2*3^2", 18.},
    {"10-2^2*2", 2.},
    {"(1+2)*3", 9.},
    {"((((1))))", 1.},
    // the sign covers the whole first product
    {"-2^2", -4.},
    {"-2*3+1", -5.},
    {"+3", 3.},
    {"2*(-3)", -6.},
    {"sin(-pi/2)", -1.},
    // numbers and blanks
    {"1.5e3", 1500.},
    {"2.5e-1", 0.25},
    {"1E+2", 100.},
    {"1.", 1.},
    {"007", 7.},
    {" 2 *\t3 ", 6.},
    {"1\n+2", 1.},  // a line feed ends the expression
    // constants, unknown names and functions
    {"pi/2", 1.5707963267948966},
    {"2*pi", 2. * std::numbers::pi},
    {"hbar", 6.582118989741484e-13},
    {"kB", 0.08617331056862525},
    {"xyz+1", 1.},
    {"sqrt(2)/2", std::sqrt(2.) / 2.},
    {"sin(pi/2)", 1.},
    {"atan2(1, 1)", std::numbers::pi / 4.},
    {"atan2(1, 0)", std::numbers::pi / 2.},  // the first argument is the ordinate
    {"mod(7, 4)", 3.},
    {"pow(2, 10)", 1024.},
    {"abs(-2.5)", 2.5},
    {"round(-2.5)", -3.},
    {"ceil(1.2)", 2.},
    {"floor(-1.2)", -2.},
    {"cbrt(27)", 3.},
    {"log10(1000)", 3.},
    {"log2(8)", 3.},
    {"exp(log(5))", 5.},
    {"acosh(cosh(2))", 2.},
    {"erfc(0)", 1.},
    {"erf_inv(0)", 0.},
    {"erf_inv(erf(0.5))", 0.5},
    // floating-point rules instead of errors
    {"1/0", inf},
    {"-1/0", -inf},
    {"log(-1)", nan},
    {"sqrt(-1)", nan},
    {"5%0", nan},
    {"erf_inv(1)", inf},
    {"erf_inv(2)", nan},
    {"1e-999", 0.},
};

TEST(ExprValue, CodeAndTreeAgreeWithExpectation) {
    for (const auto& [text, expected] : value_cases) {
        const auto [ok, val] = numx::eval_expr<double>(text);
        EXPECT_TRUE(ok) << text;
        expect_same_value(expected, val, text);

        // The constructor argument is the debug flag; the second argument of parse asks for byte
        // code. One parser therefore evaluates by code and the other by tree.
        t_parser with_code(false), tree_only(false);
        ASSERT_TRUE(with_code.parse(text, true)) << text;
        ASSERT_TRUE(tree_only.parse(text, false)) << text;
        EXPECT_FALSE(with_code.GetCode().empty()) << text;
        EXPECT_TRUE(tree_only.GetCode().empty()) << text;

        const double by_code = with_code.eval();
        const double by_tree = tree_only.eval();
        // Equality cannot tell -0 from 0, so the sign is compared on its own.
        EXPECT_EQ(std::signbit(by_code), std::signbit(by_tree)) << text;
        // Only the comparison with the table has a tolerance; the two paths must give exactly the
        // same double.
        if (std::isnan(by_code))
            EXPECT_TRUE(std::isnan(by_tree)) << text;
        else
            EXPECT_EQ(by_code, by_tree) << text;
    }
}

// Blank text succeeds with 0 only through eval_expr. The parser itself rejects an empty text, as
// the error table shows.
TEST(ExprValue, BlankTextIsZero) {
    for (const char* text : {"", " ", " \t \t", "\r"}) {
        const auto [ok, val] = numx::eval_expr<double>(text);
        EXPECT_TRUE(ok) << '"' << text << '"';
        EXPECT_EQ(0., val);
    }
}

// Stands for the exact standard exception type, which expect_thrown looks up.
enum class Thrown { RUNTIME, UNDERFLOW, OUT_OF_RANGE };

struct ErrorCase {
    const char* text;
    Thrown thrown;
    const char* message;  // null where the library chooses the text
};

// The number in a message is the token met: the character code for a single character, such as 45
// for a minus, or a larger code for other kinds, with 1002 for the end of the text. A sign may
// open an expression or follow an opening parenthesis but not another operator, so 2*-3 fails
// where 2*(-3) works. A stray token after a complete expression, as in 1), gives the underflow
// error instead.
const std::vector<ErrorCase> error_cases = {
    {"2*-3", Thrown::RUNTIME, "Invalid lookahead in pow_term: 45."},
    {"2+-3", Thrown::RUNTIME, "Invalid lookahead in mul_term: 45."},
    {"--1", Thrown::RUNTIME, "Invalid lookahead in mul_term: 45."},
    {"2^-1", Thrown::RUNTIME, "Invalid lookahead in factor: 45."},
    {"*2", Thrown::RUNTIME, "Invalid lookahead in plus_term: 42."},
    {"()", Thrown::RUNTIME, "Invalid lookahead in plus_term: 41."},
    {"", Thrown::RUNTIME, "Invalid lookahead in plus_term: 1002."},
    {"1.5 e3", Thrown::RUNTIME, "Invalid lookahead in pow_term_rest: 1001."},
    {"2 3", Thrown::RUNTIME, "Invalid lookahead in pow_term_rest: 1000."},
    {"(1)(2)", Thrown::RUNTIME, "Invalid lookahead in pow_term_rest: 40."},
    {"1)", Thrown::UNDERFLOW, "Not all input tokens have been consumed."},
    {"1, 2", Thrown::UNDERFLOW, "Not all input tokens have been consumed."},
    {"(1", Thrown::RUNTIME, "Could not match symbol! Expected: 41, got: 1002."},
    {"f(1, 2, 3)", Thrown::RUNTIME, "Could not match symbol! Expected: 41, got: 44."},
    {"sin(1", Thrown::RUNTIME, "Invalid function call to \"sin\"."},
    {"$", Thrown::RUNTIME, "Invalid input in lexer: \"$\"."},
    {"1+$2", Thrown::RUNTIME, "Invalid input in lexer: \"$\"."},
    {".5", Thrown::RUNTIME, "Invalid input in lexer: \".\"."},
    {"1e", Thrown::RUNTIME, "Invalid number in lexer: \"1e\"."},
    {"2*1.5e+", Thrown::RUNTIME, "Invalid number in lexer: \"1.5e+\"."},
    {"1e999", Thrown::RUNTIME, "Invalid number in lexer: \"1e999\"."},
    // parsed, but the function is missing from the table of its argument count
    {"foo(1)", Thrown::OUT_OF_RANGE, nullptr},
    {"sin()", Thrown::OUT_OF_RANGE, nullptr},
    {"sin(1, 2)", Thrown::OUT_OF_RANGE, nullptr},
    {"atan2(1)", Thrown::OUT_OF_RANGE, nullptr},
};

// Parses and evaluates text, returning what was thrown.
std::exception_ptr parse_and_eval(const std::string& text, bool codegen) {
    // Evaluation belongs inside the try block too, since a function missing from its table is
    // noticed only there.
    try {
        t_parser parser(false);
        parser.parse(text, codegen);
        parser.eval();
    } catch (...) {
        // The pointer keeps the exception alive beyond this handler, so the caller can rethrow it
        // and inspect its type.
        return std::current_exception();
    }
    return nullptr;
}

void expect_thrown(const std::exception_ptr& thrown, Thrown kind, const char* message, const std::string& context) {
    // Rethrowing a null pointer is not allowed, so the helper has to return here. ASSERT_TRUE
    // leaves only this function; the calling test goes on.
    ASSERT_TRUE(thrown) << context << ": nothing thrown";
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& err) {
        const std::type_info& expected = kind == Thrown::RUNTIME     ? typeid(std::runtime_error)
                                         : kind == Thrown::UNDERFLOW ? typeid(std::underflow_error)
                                                                     : typeid(std::out_of_range);
        // typeid of the reference gives the dynamic type. Catching by type would not do, because
        // underflow_error derives from runtime_error and would pass for it.
        EXPECT_EQ(expected, typeid(err)) << context << ": " << err.what();
        if (message) {
            EXPECT_STREQ(message, err.what()) << context;
        }
    }
}

TEST(ExprError, MessagesAndTypes) {
    for (const auto& [text, kind, message] : error_cases) {
        expect_thrown(parse_and_eval(text, true), kind, message, std::string("code: ") + text);
        expect_thrown(parse_and_eval(text, false), kind, message, std::string("tree: ") + text);

        // The free evaluator turns each of these exceptions into the pair (false, 0).
        const auto [ok, val] = numx::eval_expr<double>(text);
        if (std::string(text).empty())
            continue;  // blank texts are 0 without parsing
        EXPECT_FALSE(ok) << text;
        EXPECT_EQ(0., val) << text;
    }
}

// The lexer takes no carriage return, which files edited elsewhere leave at line ends; the
// free evaluator trims it, as blanks and tabs, before parsing.
TEST(ExprError, CarriageReturnsAreTrimmedByTheEvaluatorOnly) {
    // A value of 0 marks a text that must fail: 1+\r is trimmed to 1+, which lacks an operand, and
    // 2\r+1 keeps its inner carriage return.
    const std::vector<std::pair<std::string, double>> cases = {
        {"2\r", 2.}, {"\r2", 2.}, {" \t2*3\r\r", 6.}, {"1+\r", 0.}, {"2\r+1", 0.},
    };
    for (const auto& [text, value] : cases) {
        for (bool codegen : {true, false})
            expect_thrown(parse_and_eval(text, codegen), Thrown::RUNTIME, "Invalid input in lexer: \"\r\".", text);
        const auto [ok, val] = numx::eval_expr<double>(text);
        EXPECT_EQ(ok, value != 0.) << text;  // inner carriage returns still fail
        EXPECT_EQ(val, value) << text;
    }
}

TEST(ExprError, FailedParseLeavesNothingToEvaluate) {
    for (bool codegen : {true, false}) {
        t_parser parser(false);
        // A successful parse comes first, so that there is an old tree, and with codegen old code,
        // which the failing parse has to discard.
        ASSERT_TRUE(parser.parse("1+2", codegen));
        EXPECT_EQ(3., parser.eval());

        // The first text fails in the middle of a rule; the second fails only after a complete
        // expression has been read, when a usable tree could already exist.
        for (const char* bad : {"1+", "4)"}) {
            EXPECT_ANY_THROW(parser.parse(bad, codegen));
            EXPECT_TRUE(parser.GetCode().empty());
            expect_thrown(
                [&] {
                    try {
                        parser.eval();
                    } catch (...) {
                        return std::current_exception();
                    }
                    return std::exception_ptr{};
                }(),
                Thrown::RUNTIME, "Invalid AST.", bad);
        }
    }
}

TEST(ExprTree, Print) {
    t_parser parser(false);
    // f and g are not registered anywhere; that does not matter here, because functions are looked
    // up at evaluation and this test only parses and prints.
    ASSERT_TRUE(parser.parse("-2^2 + f(x, 1) - g()", false));
    std::ostringstream out;
    // The second argument is the starting level, shown as one bar per level, so even the root is
    // indented here.
    parser.GetAST()->print(out, 1);
    EXPECT_EQ(
        " | binary operator -\n"
        " |  | binary operator +\n"
        " |  |  | unary operator -\n"
        " |  |  |  | binary operator ^\n"
        " |  |  |  |  | value 2\n"
        " |  |  |  |  | value 2\n"
        " |  |  | function call \"f\"\n"
        " |  |  |  | variable \"x\"\n"
        " |  |  |  | value 1\n"
        " |  | function call \"g\"\n",
        out.str());
}

TEST(ExprParserState, VariablesAndConstants) {
    t_parser parser(false);
    // Parsing declares the unknown name x with the value 0, before anything is evaluated.
    ASSERT_TRUE(parser.parse("x*2", true));
    ASSERT_EQ(1u, parser.GetVariables().count("x"));
    EXPECT_EQ(0., parser.GetVariables().at("x"));

    // the code refers to the variable by name, so a later assignment is seen
    parser.SetVariable("x", 3.);
    EXPECT_EQ(6., parser.eval());

    // variables stay declared across parses
    ASSERT_TRUE(parser.parse("x+1", false));
    // x still holds the 3 assigned before the second parse, hence 3 + 1 = 4.
    EXPECT_EQ(4., parser.eval());

    // a variable shadows the constant of the same name on both paths
    parser.SetVariable("pi", 3.);
    for (bool codegen : {true, false}) {
        ASSERT_TRUE(parser.parse("pi", codegen));
        EXPECT_EQ(3., parser.eval());
    }
    // Assigning the variable leaves the constant table untouched; the variable merely takes
    // precedence in lookups.
    EXPECT_DOUBLE_EQ(std::numbers::pi, parser.GetConstants().at("pi"));
}

TEST(ExprParserState, CopiesAreIndependent) {
    t_parser parser(false);
    ASSERT_TRUE(parser.parse("1.5*x", true));
    parser.SetVariable("x", 2.);

    // Copied after both the parse and the assignment, so the copy must bring along code and
    // variables to reach 1.5 * 2 = 3.
    t_parser copy = parser;
    EXPECT_EQ(3., copy.eval());
    ASSERT_TRUE(copy.parse("2.5+x", true));
    copy.SetVariable("x", 4.);
    EXPECT_EQ(6.5, copy.eval());
    // If the two shared their variables, x would be 4 here and the result 6; with shared code it
    // would differ as well.
    EXPECT_EQ(3., parser.eval());
}

TEST(ExprParserState, WithoutAutoDeclaration) {
    t_parser parser(false);
    parser.SetAutoDeclareVariables(false);

    // With auto-declaration off, parsing still accepts the unknown name; the error moves to
    // evaluation.
    ASSERT_TRUE(parser.parse("y+1", true));
    EXPECT_TRUE(parser.GetVariables().empty());
    try {
        parser.eval();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_STREQ("Variable or constant \"y\" not found.", err.what());
    }

    ASSERT_TRUE(parser.parse("y+1", false));
    // The tree path reports the same missing name with a different type, out_of_range, which is
    // not derived from the runtime_error of the code path.
    EXPECT_THROW(parser.eval(), std::out_of_range);

    // Constants need no declaration, so kB still resolves.
    ASSERT_TRUE(parser.parse("kB*0+1", true));
    EXPECT_EQ(1., parser.eval());
}

// the lexer and the rules can be driven by hand; a fresh parser has no text and is at its end
TEST(ExprParserState, LexerBeforeFirstParse) {
    t_parser parser(false);
    const auto [kind, value, lexeme] = parser.lex();
    EXPECT_EQ(1002, kind);
    EXPECT_EQ(0., value);
    EXPECT_EQ("", lexeme);

    // match compares the current lookahead token, so one has to be read first.
    parser.next_lookahead();
    EXPECT_NO_THROW(parser.match(1002));
}

TEST(ExprParserState, RegisteredFunctionsKeepExistingEntries) {
    t_parser parser(false);
    parser.register_func1("sin", [](double) { return 42.; });
    parser.register_func1("twice", [](double x) { return 2. * x; });
    parser.register_func0("two", [] { return 2.; });
    // The built-in sine must win: 0 + 2 * 2 = 4. Had the registered sin replaced it, the sum would
    // be 42 + 4 = 46.
    ASSERT_TRUE(parser.parse("sin(0) + twice(two())", true));
    EXPECT_EQ(4., parser.eval());
}

// Byte-code builders, operands in host byte order.
void put_raw(t_code& code, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    code.insert(code.end(), bytes, bytes + size);
}

// Opcode 4 pushes a number: one opcode byte and the eight bytes of the double.
void put_value(t_code& code, double val) {
    code.push_back(4);
    put_raw(code, &val, sizeof(val));
}

// A name is stored as a 64-bit length followed by its characters, without a terminator.
void put_name(t_code& code, const std::string& name) {
    const std::uint64_t len = name.size();
    put_raw(code, &len, sizeof(len));
    put_raw(code, name.data(), name.size());
}

// Opcode 3 pushes the value of a named variable or constant; for x it takes 1 + 8 + 1 = 10 bytes.
void put_var(t_code& code, const std::string& name) {
    code.push_back(3);
    put_name(code, name);
}

// Opcode 5 calls a function. The argument count sits in one byte before the name, and the
// arguments must already be on the stack, first one lowest.
void put_call(t_code& code, std::uint8_t num_args, const std::string& name) {
    code.push_back(5);
    code.push_back(num_args);
    put_name(code, name);
}

TEST(ExprCode, Generated) {
    struct Case {
        const char* text;
        t_code expected;
        double value;
    };

    t_code sum, neg, call;
    put_value(sum, 1.);
    put_value(sum, 2.);
    put_value(sum, 3.);
    // Opcode 1 is a binary and 2 a unary operator, each followed by the operator's character. The
    // code is postfix, so the product comes before the sum: 1 2 3 * +.
    sum.insert(sum.end(), {1, '*', 1, '+'});
    put_var(neg, "x");
    neg.insert(neg.end(), {2, '-'});
    put_value(call, 1.);
    put_value(call, 2.);
    put_call(call, 2, "atan2");

    for (const auto& [text, expected, value] :
         std::vector<Case>{{"1+2*3", sum, 7.}, {"-x", neg, -0.}, {"atan2(1, 2)", call, std::atan2(1., 2.)}}) {
        t_parser parser(false);
        ASSERT_TRUE(parser.parse(text, true));
        EXPECT_EQ(expected, parser.GetCode()) << text;
        const double result = parser.eval();
        EXPECT_EQ(value, result) << text;
        // x is 0, so -x is -0, which compares equal to 0; only the sign bit shows that the
        // negation was carried out.
        EXPECT_EQ(std::signbit(value), std::signbit(result)) << text;
    }
}

TEST(ExprVM, RunsHandMadeCode) {
    t_parser parser(false);
    // Opcode 0 does nothing and may stand anywhere between instructions. The rest computes
    // cos(+(-(2 * pi))) = 1.
    t_code code{0};
    put_value(code, 2.);
    code.push_back(0);
    put_var(code, "pi");
    code.insert(code.end(), {1, '*', 2, '-', 2, '+', 0});
    put_call(code, 1, "cos");

    numx::ExprVM<double> vm(false);
    // The parser has not parsed anything; the machine only uses it to look up pi and cos.
    EXPECT_DOUBLE_EQ(1., vm.run(code.data(), code.size(), parser));
}

TEST(ExprVM, Errors) {
    struct Case {
        const char* name;
        t_code code;
        const char* message;
    };
    std::vector<Case> cases;
    // Gives each builder a fresh code vector, so cases cannot run into each other.
    auto add = [&cases](const char* name, auto&& build, const char* message) {
        t_code code;
        build(code);
        cases.push_back({name, code, message});
    };

    add(
        "empty", [](t_code&) {}, "Result not on stack");
    // A run must end with exactly one value on the stack; a surplus is refused just as an empty
    // stack is.
    add(
        "two values",
        [](t_code& c) {
            put_value(c, 1.);
            put_value(c, 2.);
        },
        "Result not on stack");
    add(
        "nop only", [](t_code& c) { c.push_back(0); }, "Result not on stack");
    add(
        "opcode",
        [](t_code& c) {
            put_value(c, 1.);
            // The instructions built in these tests use opcodes 0 to 5; 6 is the next one up.
            c.push_back(6);
        },
        "Invalid opcode.");
    add(
        "unary",
        [](t_code& c) {
            put_value(c, 1.);
            c.insert(c.end(), {2, '*'});
        },
        "Invalid unary operator.");
    add(
        "binary",
        [](t_code& c) {
            put_value(c, 1.);
            put_value(c, 2.);
            c.insert(c.end(), {1, '&'});
        },
        "Invalid binary operator.");
    add(
        "argument count",
        [](t_code& c) {
            put_value(c, 1.);
            // The parser already refuses f(1, 2, 3), so a call with three arguments can reach the
            // machine only through hand-made code.
            put_call(c, 3, "sin");
        },
        "Invalid function call.");
    add(
        "unknown name", [](t_code& c) { put_var(c, "nope"); }, "Variable or constant \"nope\" not found.");
    add(
        "short operand",
        [](t_code& c) {
            // Opcode 4 needs eight operand bytes, but only three follow.
            c.insert(c.end(), {4, 0, 0, 0});
        },
        "Incomplete instruction.");
    add(
        "short name",
        [](t_code& c) {
            c.push_back(3);
            put_name(c, "abc");
            // The stored length still says 3 while two characters remain.
            c.pop_back();
        },
        "Incomplete instruction.");
    add(
        "huge name length",
        [](t_code& c) {
            c.push_back(3);
            // The length reads as 2^64 - 1. Added to the position 9 behind it, it would wrap round
            // to 8, below the code size of 9, so a bounds check must not rely on that sum.
            c.insert(c.end(), 8, 0xff);
        },
        "Incomplete instruction.");
    add(
        "missing operand",
        [](t_code& c) {
            put_value(c, 1.);
            c.insert(c.end(), {1, '+'});
        },
        "Operand not on stack.");

    t_parser parser(false);
    for (const auto& [name, code, message] : cases) {
        // A new machine for each case, so that nothing left on the stack by one failure can reach
        // the next.
        numx::ExprVM<double> vm(false);
        try {
            vm.run(code.data(), code.size(), parser);
            ADD_FAILURE() << name << ": no error";
        } catch (const std::runtime_error& err) {
            EXPECT_STREQ(message, err.what()) << name;
        }
    }

    // Kept out of the table because its out_of_range would slip past the handler for
    // runtime_error.
    t_code unknown_func;
    put_value(unknown_func, 1.);
    put_call(unknown_func, 1, "nope");
    numx::ExprVM<double> vm(false);
    EXPECT_THROW(vm.run(unknown_func.data(), unknown_func.size(), parser), std::out_of_range);
}

TEST(ExprDebug, TreeAndTrace) {
    struct Case {
        const char* text;
        const char* output;
    };
    // With the debug flag on, parse prints the tree and eval then prints one line per step. x is
    // declared as 0, so the call is atan2(1, 0), shown as 1.5708 with the stream's default six
    // digits.
    const std::vector<Case> cases = {
        {"2^3",
         "binary operator ^\n | value 2\n | value 3\n\n"
         "2 = 2\n3 = 3\n2 ^ 3 = 8\n"},
        {"-atan2(1, x)",
         "unary operator -\n | function call \"atan2\"\n |  | value 1\n |  | variable \"x\"\n\n"
         "1 = 1\nx = 0\natan2(1, 0) = 1.5708\n- 1.5708 = -1.5708\n"},
        {"sqrt(two())",
         "function call \"sqrt\"\n | function call \"two\"\n\n"
         "two() = 4\nsqrt(4) = 2\n"},
    };

    for (const auto& [text, output] : cases) {
        t_parser parser(true);
        parser.register_func0("two", [] { return 4.; });
        // Declared inside the loop, so each case starts with empty buffers and the streams are
        // restored at its end.
        StreamCapture out(std::cout), err(std::cerr);
        ASSERT_TRUE(parser.parse(text, true));
        parser.eval();
        EXPECT_EQ(output, out.str()) << text;
        EXPECT_EQ("", err.str()) << text;
    }
}

TEST(ExprDebug, WarningWithoutCode) {
    t_parser parser(true);
    StreamCapture out(std::cout), err(std::cerr);
    // Walking the tree is reported only in debug mode, and on the error stream, which keeps the
    // standard output comparable.
    ASSERT_TRUE(parser.parse("1+1", false));
    EXPECT_EQ(2., parser.eval());
    EXPECT_EQ("binary operator +\n | value 1\n | value 1\n\n", out.str());
    EXPECT_EQ("Warning: No code available, interpreting AST.\n", err.str());
}

TEST(ExprDebug, SilentWithoutDebugFlag) {
    t_parser parser(false);
    StreamCapture out(std::cout), err(std::cerr);
    ASSERT_TRUE(parser.parse("2^3", false));
    parser.eval();
    ASSERT_TRUE(parser.parse("2^3", true));
    parser.eval();
    EXPECT_EQ("", out.str());
    EXPECT_EQ("", err.str());
}

// Counts the lines written to it and keeps nothing.
struct LineCounter : std::streambuf {
    std::size_t count = 0;
    // No put area is ever set, so single characters written to the stream arrive here. Returning
    // the character reports success.
    int_type overflow(int_type ch) override {
        count += ch == '\n';
        return ch;
    }
    std::streamsize xsputn(const char* text, std::streamsize len) override {
        count += std::size_t(std::count(text, text + len, '\n'));
        // Claiming the full length tells the stream that the write succeeded; a smaller number
        // would set its error state and stop further output.
        return len;
    }
};

std::string repeat(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Returns an empty string when nothing is thrown, so a text that unexpectedly passes fails the
// comparison with the message.
std::string error_of(const std::string& text) {
    try {
        t_parser parser(false);
        parser.parse(text, true);
        parser.eval();
    } catch (const std::exception& err) {
        return err.what();
    }
    return "";
}

TEST(ExprLimits, Nesting) {
    const std::string too_deep = "Expression nested too deeply: more than 256 levels of parentheses or function calls.";

    // The limit is inclusive: 256 levels pass and 257 fail.
    EXPECT_EQ(std::make_pair(true, 1.), numx::eval_expr<double>(repeat("(", 256) + "1" + repeat(")", 256)));
    EXPECT_EQ(too_deep, error_of(repeat("(", 257) + "1" + repeat(")", 257)));
    EXPECT_EQ(std::make_pair(true, 0.), numx::eval_expr<double>(repeat("sin(", 256) + "0" + repeat(")", 256)));
    // Calls and parentheses share one count: 129 + 128 = 257 is too deep although neither kind
    // exceeds 256 alone.
    EXPECT_EQ(too_deep, error_of(repeat("sin(", 129) + repeat("(", 128) + "0" + repeat(")", 257)));

    // These texts never close their parentheses, so the depth error has to come on the way in,
    // before the missing ones could be noticed.
    for (const std::string& text :
         {repeat("(", 100000), repeat("sin(", 25000), repeat("-(", 50000), repeat("atan2(1,", 12500)}) {
        EXPECT_EQ(too_deep, error_of(text));
        EXPECT_EQ(std::make_pair(false, 0.), numx::eval_expr<double>(text));
    }
}

TEST(ExprLimits, TreeDepth) {
    const std::string too_complex = "Expression too complex: syntax tree deeper than 4096 levels.";

    // a chain of n terms is a tree of depth n
    EXPECT_EQ(std::make_pair(true, 4096.), numx::eval_expr<double>("1" + repeat("+1", 4095)));
    EXPECT_EQ(std::make_pair(true, 1.), numx::eval_expr<double>("1" + repeat("^1", 4095)));
    // 4096 additions join 4097 terms, one level more than allowed.
    EXPECT_EQ(too_complex, error_of("1" + repeat("+1", 4096)));

    // the recursive walks of the tallest tree allowed: evaluation, printing, code generation
    struct Tallest {
        std::string text;
        std::size_t nodes;
    };
    // The first text has 4096 values and 4095 operators, 8191 nodes. The second has 4095 values,
    // 4094 powers and one sign, 8190 nodes, and the sign adds the level that brings it to 4096.
    // Its 200 parentheses add recursion to parsing but no nodes.
    for (const auto& [text, nodes] : {Tallest{"1" + repeat("-1", 4095), 8191},
                                      Tallest{repeat("(", 200) + "-1" + repeat("^1", 4094) + repeat(")", 200), 8190}}) {
        t_parser tree_only(false), with_code(false);
        ASSERT_TRUE(tree_only.parse(text, false));
        ASSERT_TRUE(with_code.parse(text, true));
        EXPECT_EQ(4096u, tree_only.GetAST()->GetDepth());
        EXPECT_EQ(with_code.eval(), tree_only.eval());

        LineCounter lines;
        std::ostream out(&lines);
        tree_only.GetAST()->print(out, 0);
        // print writes one line per node, so the line count shows that the walk reached the whole
        // tree.
        EXPECT_EQ(nodes, lines.count);
    }
    EXPECT_EQ(too_complex, error_of("1" + repeat("*1", 50000)));
    EXPECT_EQ(too_complex, error_of("2" + repeat("^x", 50000)));
    // The levels add up across parentheses: 200 signs above a chain of 4001 factors make 4201,
    // although the chain alone would pass and 200 is within the nesting limit.
    EXPECT_EQ(too_complex, error_of(repeat("-(", 200) + "1" + repeat("*1", 4000) + repeat(")", 200)));
}

// Length alone is no error. The long zeros, names and blanks evaluate normally, while the nines
// fail because their value overflows a double, as 1e999 does.
TEST(ExprLimits, LongTokens) {
    const std::size_t len = 100000;
    EXPECT_EQ(std::make_pair(true, 1.), numx::eval_expr<double>(repeat("0", len) + "1"));
    EXPECT_EQ(std::make_pair(true, 0.), numx::eval_expr<double>("0." + repeat("0", len)));
    EXPECT_EQ(std::make_pair(true, 1.), numx::eval_expr<double>(repeat("a", len) + "+1"));
    EXPECT_EQ(std::make_pair(true, 2.), numx::eval_expr<double>(repeat(" ", len) + "2" + repeat("\t", len)));
    EXPECT_EQ(std::make_pair(false, 0.), numx::eval_expr<double>(repeat("9", len)));
    EXPECT_EQ(std::make_pair(false, 0.), numx::eval_expr<double>(repeat("1e", len)));
    EXPECT_EQ(std::make_pair(false, 0.), numx::eval_expr<double>(repeat("$", len)));
}

// The automata against std::regex on every short text over the characters that matter.
TEST(ExprLexer, AutomataMatchPatterns) {
    const std::regex real(std::string(numx::expr_real_pattern), std::regex::ECMAScript);
    const std::regex ident(std::string(numx::expr_ident_pattern), std::regex::ECMAScript);
    // Holds the ends of the digit and letter ranges, the characters special to numbers and names,
    // and a blank that belongs to neither.
    const std::string alphabet = "09.eE+-_aZ ";

    std::vector<std::string> texts{""};
    // Each round extends the texts of the previous length, found between begin and end, by each
    // character. With 11 characters and lengths up to 5 this gives 177156 texts, the empty one
    // included. end is fixed before the vector grows, and indices stay valid when it reallocates.
    for (std::size_t begin = 0, len = 1; len <= 5; ++len) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (char c : alphabet)
                texts.push_back(texts[i] + c);
        begin = end;
    }

    // Counting the matches keeps the test from passing merely because both sides reject
    // everything.
    std::size_t reals = 0, idents = 0;
    for (const std::string& text : texts) {
        const bool is_real = numx::expr_full_match<numx::ExprRealMatcher>(text);
        const bool is_ident = numx::expr_full_match<numx::ExprIdentMatcher>(text);
        ASSERT_EQ(std::regex_match(text, real), is_real) << '"' << text << '"';
        ASSERT_EQ(std::regex_match(text, ident), is_ident) << '"' << text << '"';
        reals += is_real;
        idents += is_ident;
    }
    // the alphabet reaches every branch of both patterns
    EXPECT_GT(reals, 100u);
    EXPECT_GT(idents, 100u);
}

TEST(ExprText, Trimmed) {
    // Blanks, tabs and carriage returns are cut from both ends, but a line feed is kept and stops
    // the trimming, so in the third case the blank before it survives.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" \t a b \r", "a b"}, {"\n a \n", "\n a \n"}, {"x \n\t\r ", "x \n"}, {" \t\r", ""}, {"", ""}, {"q", "q"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(expected, numx::trimmed(text)) << '"' << text << '"';
}

TEST(ExprText, GetTokens) {
    std::vector<std::string> tokens{"kept"};
    // Tokens are appended to what the vector already holds, and runs of separators produce no
    // empty tokens.
    numx::get_tokens(",,1, 2;;3 ,", " \t,;", tokens);
    EXPECT_EQ((std::vector<std::string>{"kept", "1", "2", "3"}), tokens);

    tokens.clear();
    // Without separators the whole text is a single token.
    numx::get_tokens("a+b", "", tokens);
    EXPECT_EQ(std::vector<std::string>{"a+b"}, tokens);

    tokens.clear();
    numx::get_tokens(" ; ", " ;", tokens);
    EXPECT_TRUE(tokens.empty());
}

TEST(ExprText, ParseTokens) {
    std::vector<double> values{9.};
    // Like get_tokens, this appends, so the 9 stays in front.
    EXPECT_TRUE(numx::parse_tokens("1, 2;3", " \t,;", values));
    EXPECT_EQ((std::vector<double>{9., 1., 2., 3.}), values);

    values.clear();
    EXPECT_TRUE(numx::parse_tokens("2*pi\t-1;sqrt(4)", " \t,;", values));
    ASSERT_EQ(3u, values.size());
    EXPECT_DOUBLE_EQ(2. * std::numbers::pi, values[0]);
    EXPECT_EQ((std::vector<double>{-1., 2.}), (std::vector<double>{values[1], values[2]}));

    values.clear();
    EXPECT_FALSE(numx::parse_tokens("1 $ 3 (4", " ", values));
    // A token that fails leaves a 0 in its place and turns the result to false, but the later ones
    // are still read. Positions thus match the tokens: $ and (4 are the zeros.
    EXPECT_EQ((std::vector<double>{1., 0., 3., 0.}), values);

    values.clear();
    // No tokens at all counts as success.
    EXPECT_TRUE(numx::parse_tokens(" ,; ", " ,;", values));
    EXPECT_TRUE(values.empty());
}

// the instrument reader fills the numerics vector type
TEST(ExprText, ParseTokensIntoNumericsVector) {
    t_vec values;
    // The two zeros differ in origin: 2*x is valid with x taken as 0, while sqrt( fails and is
    // what makes the call return false.
    EXPECT_FALSE(numx::parse_tokens("1,2*x;sqrt(", " \t,;", values));
    ASSERT_EQ(3u, values.size());
    EXPECT_EQ(1., values[0]);
    EXPECT_EQ(0., values[1]);
    EXPECT_EQ(0., values[2]);
}

}  // namespace
