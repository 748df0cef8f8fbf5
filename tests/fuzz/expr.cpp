// Fuzz target for the expression evaluator: any text evaluates or fails cleanly, the byte code
// and the tree agree, and arbitrary bytes run as byte code fail cleanly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "expr/expr.h"

namespace {

struct Outcome {
    bool ok = false;
    double value = 0.;
    std::string error;
};

Outcome evaluate(numx::ExprParser<double>& parser, const std::string& text, bool codegen) {
    Outcome outcome;
    try {
        parser.parse(text, codegen);
        outcome.value = parser.eval();
        outcome.ok = true;
    } catch (const std::exception& err) {
        outcome.error = err.what();
    }
    return outcome;
}

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const auto [ok, value] = numx::eval_expr<double>(text);
    if (!ok && value != 0.)
        std::abort();

    numx::ExprParser<double> with_code(false), tree_only(false);
    const Outcome by_code = evaluate(with_code, text, true);
    const Outcome by_tree = evaluate(tree_only, text, false);
    if (by_code.ok != by_tree.ok || by_code.error != by_tree.error)
        std::abort();
    if (by_code.ok && !same(by_code.value, by_tree.value))
        std::abort();
    // The free evaluator parses the trimmed text.
    const std::string trimmed = numx::trimmed(text);
    numx::ExprParser<double> of_trimmed(false);
    const Outcome by_trimmed = trimmed == text ? by_code : evaluate(of_trimmed, trimmed, true);
    if (!trimmed.empty() && (ok != by_trimmed.ok || (ok && !same(value, by_trimmed.value))))
        std::abort();

    try {
        numx::ExprVM<double> vm(false);
        vm.run(data, size, with_code);
    } catch (const std::exception&) {
    }
    return 0;
}
