// Syntax tree of the expression evaluator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace numx {

// Represents an expression as a tree whose nodes can compute their value, write themselves as byte
// code or print themselves, each by walking its subtree recursively. Names are kept as text and
// looked up in the parser passed to eval, which is why the parser is declared ahead here. Byte
// code comes out in postfix order, operands first and then the operator or call. Nodes receive
// their children at construction and offer no way to change them, so the depth taken then stays
// right.
template <class T>
class ExprParser;

// Opcodes of the byte code; see ExprVM.
enum class ExprOp : std::uint8_t { NOP = 0, BINOP = 1, UNOP = 2, VAR = 3, VALUE = 4, CALL = 5 };

// The binary operators, shared by the tree and the stack machine.
template <class T>
T expr_binop(char op, T a, T b) {
    switch (op) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        case '/': return a / b;
        // fmod keeps the sign of the left operand: a = -7 and b = 3 give -1, not 2.
        case '%': return std::fmod(a, b);
        case '^': return std::pow(a, b);
        default: throw std::runtime_error("Invalid binary operator.");
    }
}

// Byte-code writers; multi-byte operands are stored in host byte order.
inline void expr_write_op(std::ostream& out, ExprOp op) { out.put(static_cast<char>(op)); }

template <class t_pod>
void expr_write_raw(std::ostream& out, const t_pod& val) {
    // The bytes are the value's in-memory form, so t_pod must be trivially copyable and a reader
    // has to use the same type and width.
    char bytes[sizeof(t_pod)];
    std::memcpy(bytes, &val, sizeof(t_pod));
    out.write(bytes, sizeof(t_pod));
}

inline void expr_write_name(std::ostream& out, const std::string& name) {
    // The length goes first as 64 bits and no terminator follows, so "pi" takes ten bytes: eight
    // for the count and two for the text.
    expr_write_raw(out, static_cast<std::uint64_t>(name.size()));
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

inline void expr_print_indent(std::ostream& out, std::size_t indent) {
    // written in chunks: deep trees have long indentations on every line
    constexpr std::string_view bars =
        " |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  |  | ";
    constexpr std::size_t per_chunk = bars.size() / 3;
    while (indent > 0) {
        // A level is three characters wide, so an indent of 2 writes six; an indent above
        // per_chunk takes several rounds.
        const std::size_t num = std::min(indent, per_chunk);
        out.write(bars.data(), static_cast<std::streamsize>(3 * num));
        indent -= num;
    }
}

template <class T>
class ExprAST {
public:
    virtual ~ExprAST() = default;

    virtual T eval(const ExprParser<T>& parser) const = 0;
    virtual void codegen(std::ostream& out) const = 0;
    virtual void print(std::ostream& out, std::size_t indent = 0) const = 0;

    // Height of the subtree; the parser bounds it so that the recursive walks stay shallow.
    std::size_t GetDepth() const { return m_depth; }

protected:
    // A leaf passes 1, an inner node one more than its tallest child.
    explicit ExprAST(std::size_t depth) : m_depth(depth) {}

private:
    std::size_t m_depth = 1;
};

template <class T>
using t_expr_node = std::shared_ptr<ExprAST<T>>;

template <class T>
class ExprASTValue : public ExprAST<T> {
public:
    explicit ExprASTValue(T value) : ExprAST<T>(1), m_value(value) {}

    T GetValue() const { return m_value; }

    T eval(const ExprParser<T>&) const override { return m_value; }

    void codegen(std::ostream& out) const override {
        expr_write_op(out, ExprOp::VALUE);
        expr_write_raw(out, m_value);
    }

    void print(std::ostream& out, std::size_t indent) const override {
        expr_print_indent(out, indent);
        out << "value " << m_value << "\n";
    }

private:
    T m_value;
};

template <class T>
class ExprASTVar : public ExprAST<T> {
public:
    explicit ExprASTVar(std::string name) : ExprAST<T>(1), m_name(std::move(name)) {}

    const std::string& GetName() const { return m_name; }

    T eval(const ExprParser<T>& parser) const override { return parser.GetSymbol(m_name); }

    void codegen(std::ostream& out) const override {
        expr_write_op(out, ExprOp::VAR);
        expr_write_name(out, m_name);
    }

    void print(std::ostream& out, std::size_t indent) const override {
        expr_print_indent(out, indent);
        out << "variable \"" << m_name << "\"\n";
    }

private:
    std::string m_name;
};

template <class T>
class ExprASTUnOp : public ExprAST<T> {
public:
    // The base class is initialised before the members, so GetDepth still sees the operand before
    // it is moved away. The operand must not be null.
    ExprASTUnOp(char op, t_expr_node<T> operand)
        : ExprAST<T>(operand->GetDepth() + 1), m_op(op), m_operand(std::move(operand)) {}

    char GetOp() const { return m_op; }

    T eval(const ExprParser<T>& parser) const override {
        T val = m_operand->eval(parser);
        return m_op == '-' ? -val : val;
    }

    void codegen(std::ostream& out) const override {
        m_operand->codegen(out);
        expr_write_op(out, ExprOp::UNOP);
        out.put(m_op);
    }

    void print(std::ostream& out, std::size_t indent) const override {
        expr_print_indent(out, indent);
        out << "unary operator " << m_op << "\n";
        m_operand->print(out, indent + 1);
    }

private:
    char m_op;
    t_expr_node<T> m_operand;
};

template <class T>
class ExprASTBinOp : public ExprAST<T> {
public:
    // The depths are read before the members take over the pointers, as in ExprASTUnOp. For 1+2*3
    // the product has depth 2 and the sum depth 3.
    ExprASTBinOp(char op, t_expr_node<T> left, t_expr_node<T> right)
        : ExprAST<T>(std::max(left->GetDepth(), right->GetDepth()) + 1),
          m_op(op),
          m_left(std::move(left)),
          m_right(std::move(right)) {}

    char GetOp() const { return m_op; }

    T eval(const ExprParser<T>& parser) const override {
        // separate statements fix the order: left operand first, then right
        T a = m_left->eval(parser);
        T b = m_right->eval(parser);
        return expr_binop<T>(m_op, a, b);
    }

    void codegen(std::ostream& out) const override {
        // Left before right tells the operands of '-', '/', '%' and '^' apart: 5-3 becomes VALUE
        // 5, VALUE 3, BINOP '-'.
        m_left->codegen(out);
        m_right->codegen(out);
        expr_write_op(out, ExprOp::BINOP);
        out.put(m_op);
    }

    void print(std::ostream& out, std::size_t indent) const override {
        expr_print_indent(out, indent);
        out << "binary operator " << m_op << "\n";
        m_left->print(out, indent + 1);
        m_right->print(out, indent + 1);
    }

private:
    char m_op;
    t_expr_node<T> m_left, m_right;
};

template <class T>
class ExprASTCall : public ExprAST<T> {
public:
    // max_depth sees args before the move; a call without arguments gets depth 1.
    ExprASTCall(std::string name, std::vector<t_expr_node<T>> args)
        : ExprAST<T>(max_depth(args) + 1), m_name(std::move(name)), m_args(std::move(args)) {}

    const std::string& GetName() const { return m_name; }
    std::size_t GetNumArgs() const { return m_args.size(); }

    T eval(const ExprParser<T>& parser) const override {
        // The number of arguments selects the CallFunc overload and with it the function table, so
        // a one-argument function called with two is not found there and the look-up throws.
        switch (m_args.size()) {
            case 0: return parser.CallFunc(m_name);
            case 1: return parser.CallFunc(m_name, m_args[0]->eval(parser));
            case 2: {
                // Locals fix the order here too: as arguments of one call, the two evaluations
                // could run in either order.
                T x = m_args[0]->eval(parser);
                T y = m_args[1]->eval(parser);
                return parser.CallFunc(m_name, x, y);
            }
            default: throw std::runtime_error("Invalid function call.");
        }
    }

    void codegen(std::ostream& out) const override {
        // sin(x) is written as the code of x, then CALL, the byte 1, the length 3 and "sin". One
        // byte is enough for the count, as the parser builds calls with at most two arguments.
        for (const auto& arg : m_args)
            arg->codegen(out);
        expr_write_op(out, ExprOp::CALL);
        out.put(static_cast<char>(m_args.size()));
        expr_write_name(out, m_name);
    }

    void print(std::ostream& out, std::size_t indent) const override {
        expr_print_indent(out, indent);
        out << "function call \"" << m_name << "\"\n";
        for (const auto& arg : m_args)
            arg->print(out, indent + 1);
    }

private:
    // Static because it runs in the base initialiser, before m_name and m_args exist.
    static std::size_t max_depth(const std::vector<t_expr_node<T>>& args) {
        std::size_t depth = 0;
        for (const auto& arg : args)
            depth = std::max(depth, arg->GetDepth());
        return depth;
    }

    std::string m_name;
    std::vector<t_expr_node<T>> m_args;
};

}  // namespace numx
