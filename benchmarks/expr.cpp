// Timing of the expression evaluator on typical instrument-file values.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "expr/expr.h"

int main() {
    const std::vector<std::string> texts = {
        "2*pi",
        "sqrt(2)/2",
        "1.5e3",
        "2*pi*sample_r + (mono_d - 0.5*ana_d)/3.5",
    };

    for (const std::string& text : texts)
        bench::measure("eval_expr(\"" + text + "\")", [&text] { return numx::eval_expr<double>(text).second; });

    // the parts of one evaluation: an empty parser, parsing, and evaluating an already parsed text
    bench::measure("ExprParser construction", [] {
        numx::ExprParser<double> parser(false);
        return double(parser.GetConstants().size());
    });
    const std::string& longest = texts.back();
    bench::measure("parse with code (40 characters)", [&longest] {
        static numx::ExprParser<double> parser(false);
        return double(parser.parse(longest, true));
    });
    for (bool codegen : {true, false}) {
        numx::ExprParser<double> parser(false);
        parser.parse(longest, codegen);
        bench::measure(std::string("eval only, ") + (codegen ? "stack machine" : "tree") + " (40 characters)",
                       [&parser] { return parser.eval(); });
    }
    return 0;
}
