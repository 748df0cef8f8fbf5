// Determinant and inverse of 4x4 matrices: a rigid homogeneous transform (mostly zeros and
// ones, where the expansion along the sparsest row pays off) against a dense matrix.
#include <cstdio>
#include <vector>

#include "benchmarks/measure.h"
#include "numerics/numx.h"
#include "numerics/transforms.h"

int main() {
    const t_vec axis = numx::create<t_vec>({0, 0, 1});
    const t_mat rigid =
        numx::prod(numx::hom_translation<t_mat>(1.5, -2., 0.75), numx::hom_rotation<t_mat, t_vec>(axis, 0.3, true));

    const t_real dense_values[] = {4, 1, 2, 0.5, 1, 5, 0.3, 2, 2, 0.3, 6, 1, 0.5, 2, 1, 7};
    const t_mat dense(4, 4, dense_values);

    const std::vector<t_real> rigid_flat = numx::convert(rigid);
    const std::vector<t_real> dense_flat = numx::convert(dense);

    bench::measure("flat_det rigid 4x4", [&] { return numx::detail::flat_det(rigid_flat, 4); });
    bench::measure("flat_det dense 4x4", [&] { return numx::detail::flat_det(dense_flat, 4); });
    bench::measure("inv rigid 4x4", [&] { return numx::inv(rigid).first(0, 3); });
    bench::measure("inv dense 4x4", [&] { return numx::inv(dense).first(0, 3); });
    return 0;
}
