// Determinant and inverse of 4x4 matrices: a rigid homogeneous transform (mostly zeros and
// ones, where the expansion along the sparsest row pays off) against a dense matrix.
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "numerics/numx.h"
#include "numerics/transforms.h"

namespace {

// Keeps the optimiser from dropping the measured calls.
volatile t_real g_sink = 0;

void run(const char* name, std::size_t iterations, const std::function<t_real()>& call) {
    t_real acc = 0;
    for (std::size_t i = 0; i < iterations / 10; ++i)  // warm-up
        acc += call();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < iterations; ++i)
        acc += call();
    const auto stop = std::chrono::steady_clock::now();
    g_sink = g_sink + acc;
    const double ns = std::chrono::duration<double, std::nano>(stop - start).count() / double(iterations);
    std::printf("%-28s %10zu iterations %10.1f ns/call\n", name, iterations, ns);
}

}  // namespace

int main() {
    const t_vec axis = numx::create<t_vec>({0, 0, 1});
    const t_mat rigid =
        numx::prod(numx::hom_translation<t_mat>(1.5, -2., 0.75), numx::hom_rotation<t_mat, t_vec>(axis, 0.3, true));

    const t_real dense_values[] = {4, 1, 2, 0.5, 1, 5, 0.3, 2, 2, 0.3, 6, 1, 0.5, 2, 1, 7};
    const t_mat dense(4, 4, dense_values);

    const std::vector<t_real> rigid_flat = numx::convert(rigid);
    const std::vector<t_real> dense_flat = numx::convert(dense);

    const std::size_t n = 1'000'000;
    run("flat_det rigid 4x4", n, [&] { return numx::detail::flat_det(rigid_flat, 4); });
    run("flat_det dense 4x4", n, [&] { return numx::detail::flat_det(dense_flat, 4); });
    run("inv rigid 4x4", n / 4, [&] { return numx::inv(rigid).first(0, 3); });
    run("inv dense 4x4", n / 4, [&] { return numx::inv(dense).first(0, 3); });
    return 0;
}
