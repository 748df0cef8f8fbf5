// Crystal matrices and the triple-axis angle relations.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <tuple>

#include "numerics/numx.h"

namespace numx {

// Reciprocal basis (2 pi convention) as columns, a along x and b in the x-y plane.
template <class t_mat, class T = typename t_mat::value_type>
t_mat B_matrix(T a, T b, T c, T alpha, T beta, T gamma) {
    const T ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma);
    const T sg = std::sin(gamma);
    const T h = std::sqrt(1 + 2 * ca * cb * cg - ca * ca - cb * cb - cg * cg);
    const T twopi = 2 * std::numbers::pi_v<T>;

    t_mat B(3, 3);
    B(0, 0) = twopi / a;
    B(1, 0) = -twopi * cg / (a * sg);
    B(1, 1) = twopi / (b * sg);
    B(2, 0) = twopi * (ca * cg - cb) / (a * sg * h);
    B(2, 1) = twopi * (cb * cg - ca) / (b * sg * h);
    B(2, 2) = twopi * sg / (c * h);
    return B;
}

// U has the normalised B*vec1, B*vec2, B*vec3 as rows; they are not orthogonalised.
template <class t_mat, class t_vec>
t_mat UB_matrix(const t_mat& B, const t_vec& vec1, const t_vec& vec2, const t_vec& vec3) {
    t_mat U(3, 3);
    const t_vec* vecs[] = {&vec1, &vec2, &vec3};
    for (std::size_t i = 0; i < 3; ++i) {
        t_vec row = prod_mv(B, *vecs[i]);
        const auto len = norm(row);
        for (std::size_t j = 0; j < 3; ++j)
            U(i, j) = row[j] / len;
    }
    return prod(U, B);
}

// (ok, a3, a4, distance) for Q, orient and up in reciprocal-lattice units.
template <class t_mat, class t_vec, class T = typename t_vec::value_type>
std::tuple<bool, T, T, T> calc_tas_a3a4(const t_mat& B, T ki, T kf, const t_vec& Q, const t_vec& orient,
                                        const t_vec& up, T sense, T a3_offset) {
    // A plane normal left empty by a singular metric must not be read past its end.
    if (Q.size() != 3 || orient.size() != 3 || up.size() != 3)
        return {false, 0, 0, 0};
    const t_mat G = prod(trans(B), B);
    const T Q_len = std::sqrt(inner(G, Q, Q));
    const T orient_len = std::sqrt(inner(G, orient, orient));

    T xi = std::acos(std::clamp(inner(G, Q, orient) / (orient_len * Q_len), T(-1), T(1)));
    if (inner(G, cross(G, orient, Q), up) < 0)
        xi = -xi;

    // Written as !(|x| <= 1) so that a NaN (an imaginary wave number) counts as unreachable.
    const T cos_psi = (ki * ki + Q_len * Q_len - kf * kf) / (2 * ki * Q_len);
    if (!(std::abs(cos_psi) <= 1))
        return {false, 0, 0, 0};
    const T a3 = -xi - std::acos(cos_psi) * sense + a3_offset;

    const T cos_2theta = (ki * ki + kf * kf - Q_len * Q_len) / (2 * ki * kf);
    if (!(std::abs(cos_2theta) <= 1))
        return {false, a3, 0, 0};
    const T a4 = std::acos(cos_2theta) * sense;
    const T distance = inner(G, Q, up) / std::sqrt(inner(G, up, up));
    return {true, a3, a4, distance};
}

// (h, k, l) of the scattering vector of length Q_len at the sample angle a3.
template <class t_mat, class t_vec, class T = typename t_vec::value_type>
std::optional<t_vec> calc_tas_hkl(const t_mat& B, T ki, T kf, T Q_len, T a3, const t_vec& orient, const t_vec& up,
                                  T sense, T a3_offset) {
    const auto [B_inv, ok] = inv(B);
    if (!ok || orient.size() != 3 || up.size() != 3)
        return std::nullopt;

    const T cos_psi = (ki * ki + Q_len * Q_len - kf * kf) / (2 * ki * Q_len);
    if (!(std::abs(cos_psi) <= 1))
        return std::nullopt;
    const T omega = a3_offset - a3 - std::acos(cos_psi) * sense;

    const t_mat R = rotation<t_mat, t_vec>(prod_mv(B, up), omega, false);
    t_vec Q_lab = prod_mv(R, prod_mv(B, orient));
    const T len = norm(Q_lab);
    for (auto& x : Q_lab)
        x *= Q_len / len;
    return prod_mv(B_inv, Q_lab);
}

}  // namespace numx
