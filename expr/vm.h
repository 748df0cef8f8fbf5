// Stack machine running the postfix byte code of a parsed expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iostream>
#include <stdexcept>
#include <string>

#include "expr/ast.h"

namespace numx {

// Evaluates byte code in one pass from first byte to last: an instruction takes its operands from
// a value stack and pushes its result back, and exactly one value must remain at the end. run()
// passes its read position by reference to the read helpers, which check the remaining length and
// move the position past the data they take. Variables and functions are resolved by name through
// the parser given to run(). The stack is a member shared by run(), call() and pop(), so one
// object must not run on two threads at once.
template <class T>
class ExprVM {
public:
    explicit ExprVM(bool debug = false) : m_debug(debug) {}

    // Executes the code; the parser supplies the variables, constants and functions.
    T run(const std::uint8_t* code, std::size_t length, const ExprParser<T>& parser) {
        // A finished run leaves its result here and a run that threw may leave operands, which
        // would otherwise break the final size check.
        m_stack.clear();
        std::size_t pos = 0;
        while (pos < length) {
            const auto op = static_cast<ExprOp>(code[pos++]);
            switch (op) {
                case ExprOp::NOP: break;
                case ExprOp::BINOP: {
                    char opchar = static_cast<char>(read_byte(code, length, pos));
                    // The right operand was pushed last and comes off first: for 7 - 2 the stack
                    // holds 7, 2, so b = 2 and a = 7.
                    T b = pop();
                    T a = pop();
                    T result = expr_binop<T>(opchar, a, b);
                    if (m_debug)
                        std::cout << a << " " << opchar << " " << b << " = " << result << std::endl;
                    m_stack.push_back(result);
                    break;
                }
                case ExprOp::UNOP: {
                    char opchar = static_cast<char>(read_byte(code, length, pos));
                    if (opchar != '+' && opchar != '-')
                        throw std::runtime_error("Invalid unary operator.");
                    T x = pop();
                    T result = opchar == '-' ? -x : x;
                    if (m_debug)
                        std::cout << opchar << " " << x << " = " << result << std::endl;
                    m_stack.push_back(result);
                    break;
                }
                case ExprOp::VAR: {
                    std::string name = read_name(code, length, pos);
                    const T* val = parser.FindSymbol(name);
                    if (!val)
                        throw std::runtime_error("Variable or constant \"" + name + "\" not found.");
                    if (m_debug)
                        std::cout << name << " = " << *val << std::endl;
                    m_stack.push_back(*val);
                    break;
                }
                case ExprOp::VALUE: {
                    // The operand is the raw memory image of a T, so the code must be generated
                    // with the same T and byte order.
                    T val = read_raw<T>(code, length, pos);
                    if (m_debug)
                        std::cout << val << " = " << val << std::endl;
                    m_stack.push_back(val);
                    break;
                }
                case ExprOp::CALL: {
                    // The count byte precedes the name: calling "sin" with one argument takes 1
                    // opcode + 1 count + 8 length + 3 character bytes = 13.
                    std::uint8_t num_args = read_byte(code, length, pos);
                    std::string name = read_name(code, length, pos);
                    call(num_args, name, parser);
                    break;
                }
                default: throw std::runtime_error("Invalid opcode.");
            }
        }

        // Empty code fails here with size 0, and operands left without an operator fail with size
        // 2 or more.
        if (m_stack.size() != 1)
            throw std::runtime_error("Result not on stack");
        return m_stack.back();
    }

private:
    void call(std::uint8_t num_args, const std::string& name, const ExprParser<T>& parser) {
        T result{};
        switch (num_args) {
            case 0:
                result = parser.CallFunc(name);
                if (m_debug)
                    std::cout << name << "() = " << result << std::endl;
                break;
            case 1: {
                T x = pop();
                result = parser.CallFunc(name, x);
                if (m_debug)
                    std::cout << name << "(" << x << ") = " << result << std::endl;
                break;
            }
            case 2: {
                // Arguments are pushed left to right, so the last is on top: for f(2, 3), y = 3
                // and then x = 2.
                T y = pop();
                T x = pop();
                result = parser.CallFunc(name, x, y);
                if (m_debug)
                    std::cout << name << "(" << x << ", " << y << ") = " << result << std::endl;
                break;
            }
            default: throw std::runtime_error("Invalid function call.");
        }
        m_stack.push_back(result);
    }

    T pop() {
        // only hand-made code can run short of operands; generated code never does
        if (m_stack.empty())
            throw std::runtime_error("Operand not on stack.");
        T val = m_stack.back();
        m_stack.pop_back();
        return val;
    }

    // Needs pos <= length, or the subtraction wraps. Comparing with the remainder avoids the
    // overflow that pos + bytes could have for a huge encoded length. With length 20 and pos 12, 8
    // bytes pass and 9 throw.
    static void need(std::size_t length, std::size_t pos, std::uint64_t bytes) {
        if (bytes > length - pos)
            throw std::runtime_error("Incomplete instruction.");
    }

    static std::uint8_t read_byte(const std::uint8_t* code, std::size_t length, std::size_t& pos) {
        need(length, pos, 1);
        return code[pos++];
    }

    template <class t_pod>
    static t_pod read_raw(const std::uint8_t* code, std::size_t length, std::size_t& pos) {
        need(length, pos, sizeof(t_pod));
        t_pod val;
        // Operands follow one another unpadded, so code + pos may be misaligned for t_pod; copying
        // bytes avoids a misaligned read but requires a trivially copyable type.
        std::memcpy(&val, code + pos, sizeof(t_pod));
        pos += sizeof(t_pod);
        return val;
    }

    static std::string read_name(const std::uint8_t* code, std::size_t length, std::size_t& pos) {
        auto len = read_raw<std::uint64_t>(code, length, pos);
        // Checked at full 64 bits before the casts below, which therefore cannot truncate len.
        need(length, pos, len);
        std::string name(reinterpret_cast<const char*>(code + pos), static_cast<std::size_t>(len));
        pos += static_cast<std::size_t>(len);
        return name;
    }

    std::deque<T> m_stack;
    // The printing branches are compiled even when this is false, so T needs a stream output
    // operator.
    bool m_debug = false;
};

}  // namespace numx
