// Timing of the expression evaluator on typical instrument-file values.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "expr/expr.h"

namespace {

volatile double g_sink = 0.;

// Calls func in batches of growing size until min_seconds have passed, five times over, and
// prints the fastest of the five rounds, which is the least disturbed by other load.
template <class t_func>
void measure(const std::string& name, t_func&& func, double min_seconds = 0.2) {
    using t_clock = std::chrono::steady_clock;
    double best_ns = 0.;
    std::size_t best_iterations = 0;
    for (int round = 0; round < 5; ++round) {
        std::size_t iterations = 0;
        double seconds = 0.;
        for (std::size_t batch = 64; seconds < min_seconds; batch *= 2) {
            const auto start = t_clock::now();
            for (std::size_t i = 0; i < batch; ++i) g_sink = g_sink + func();
            seconds += std::chrono::duration<double>(t_clock::now() - start).count();
            iterations += batch;
        }
        const double ns = seconds * 1e9 / double(iterations);
        if (round == 0 || ns < best_ns) {
            best_ns = ns;
            best_iterations = iterations;
        }
    }
    std::printf("%-58s %12zu iterations %10.1f ns/call\n", name.c_str(), best_iterations, best_ns);
}

}  // namespace

int main() {
    const std::vector<std::string> texts = {
        "2*pi",
        "sqrt(2)/2",
        "1.5e3",
        "2*pi*sample_r + (mono_d - 0.5*ana_d)/3.5",
    };

    for (const std::string& text : texts)
        measure("eval_expr(\"" + text + "\")", [&text] { return numx::eval_expr<double>(text).second; });

    // the parts of one evaluation: an empty parser, parsing, and evaluating an already parsed text
    measure("ExprParser construction", [] {
        numx::ExprParser<double> parser(false);
        return double(parser.GetConstants().size());
    });
    const std::string& longest = texts.back();
    measure("parse with code (40 characters)", [&longest] {
        static numx::ExprParser<double> parser(false);
        return double(parser.parse(longest, true));
    });
    for (bool codegen : {true, false}) {
        numx::ExprParser<double> parser(false);
        parser.parse(longest, codegen);
        measure(std::string("eval only, ") + (codegen ? "stack machine" : "tree") + " (40 characters)",
                [&parser] { return parser.eval(); });
    }
    return 0;
}
