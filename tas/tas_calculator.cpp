/*
 * Converts between the angles of a triple-axis spectrometer and a momentum transfer (h, k, l) with
 * its energy transfer E, in both directions. The setters store the sample and instrument settings,
 * and the conversions read them through m_B and the plane vectors, not through m_UB. New lattice
 * constants or angles take effect only once UpdateB has run, which also renews the plane normal;
 * UpdateUB comes last, since it uses all of these.
 */
#include "tas/tas_calculator.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "tas/crystal.h"

namespace {
constexpr t_real pi = std::numbers::pi;

// Crystal angle of a Bragg reflection; nothing if the wave number cannot be reached.
std::optional<t_real> xtal_angle(t_real k, t_real d, t_real sense) {
    // First-order Bragg condition, sin(theta) = pi / (k d): k = 2 with d = pi gives 0.5, so 30
    // degrees.
    const t_real s = pi / (k * d);
    // A NaN wave number must not slip through as reachable.
    if (!(std::abs(s) <= 1))
        return std::nullopt;
    return sense * std::asin(s);
}
}  // namespace

TasCalculator::TasCalculator()
    : m_lattice(numx::create<t_vec>({5., 5., 5.})),
      m_angles(numx::create<t_vec>({pi / 2., pi / 2., pi / 2.})),
      m_B(numx::B_matrix<t_mat>(5., 5., 5., pi / 2., pi / 2., pi / 2.)),
      m_UB(numx::unit<t_mat>(3, 3)),
      m_plane_vec1(numx::create<t_vec>({1., 0., 0.})),
      m_plane_vec2(numx::create<t_vec>({0., 1., 0.})),
      m_plane_normal(numx::create<t_vec>({0., 0., 1.})),
      m_a3_offset(pi) {}

void TasCalculator::SetScatteringSenses(bool mono, bool sample, bool ana) {
    m_senses[0] = mono ? 1. : -1.;
    m_senses[1] = sample ? 1. : -1.;
    m_senses[2] = ana ? 1. : -1.;
}

void TasCalculator::SetSampleLatticeConstants(t_real a, t_real b, t_real c) {
    m_lattice = numx::create<t_vec>({a, b, c});
}

void TasCalculator::SetSampleLatticeAngles(t_real alpha, t_real beta, t_real gamma, bool deg) {
    // The angles are kept in radians, as B_matrix passes them straight to the cosine.
    const t_real scale = deg ? pi / 180. : 1.;
    m_angles = numx::create<t_vec>({alpha * scale, beta * scale, gamma * scale});
}

void TasCalculator::SetSampleScatteringPlane(t_real vec1_x, t_real vec1_y, t_real vec1_z, t_real vec2_x, t_real vec2_y,
                                             t_real vec2_z) {
    m_plane_vec1 = numx::create<t_vec>({vec1_x, vec1_y, vec1_z});
    m_plane_vec2 = numx::create<t_vec>({vec2_x, vec2_y, vec2_z});
    // The normal depends on both vectors, so it is renewed here; m_UB keeps its old value until
    // UpdateUB.
    UpdateScatteringPlane();
}

const t_vec& TasCalculator::GetSampleScatteringPlane(int idx) const {
    switch (idx) {
        case 0: return m_plane_vec1;
        case 1: return m_plane_vec2;
        case 2: return m_plane_normal;
        default: throw std::out_of_range("scattering plane index must be 0, 1 or 2");
    }
}

void TasCalculator::UpdateB() {
    m_B = numx::B_matrix<t_mat>(m_lattice[0], m_lattice[1], m_lattice[2], m_angles[0], m_angles[1], m_angles[2]);
    // The normal is perpendicular in the metric of m_B, so it must follow the new matrix.
    UpdateScatteringPlane();
}

void TasCalculator::UpdateScatteringPlane() { m_plane_normal = numx::cross(m_B, m_plane_vec1, m_plane_vec2); }

void TasCalculator::UpdateUB() { m_UB = numx::UB_matrix(m_B, m_plane_vec1, m_plane_vec2, m_plane_normal); }

std::tuple<std::optional<t_vec>, t_real> TasCalculator::GetQE(t_real monoXtalAngle, t_real anaXtalAngle,
                                                              t_real sampleXtalAngle,
                                                              t_real sampleScatteringAngle) const {
    // The absolute value drops the scattering sense from the angle, keeping the wave number
    // positive.
    const t_real ki = pi / (std::abs(std::sin(monoXtalAngle)) * m_dspacing_mono);
    const t_real kf = pi / (std::abs(std::sin(anaXtalAngle)) * m_dspacing_ana);
    // Law of cosines: ki = kf = 2 at 60 degrees gives a length of 2. The sign of the angle has no
    // effect here; the sample sense comes from m_senses.
    const t_real Q_len = std::sqrt(ki * ki + kf * kf - 2. * ki * kf * std::cos(sampleScatteringAngle));

    std::optional<t_vec> hkl =
        numx::calc_tas_hkl(m_B, ki, kf, Q_len, sampleXtalAngle, m_plane_vec1, m_plane_normal, m_senses[1], m_a3_offset);
    // Positive when the neutron loses energy (ki > kf); returned even if hkl is empty.
    const t_real E = (ki * ki - kf * kf) / g_E_to_k2;
    return {hkl, E};
}

TasAngles TasCalculator::GetAngles(t_real h, t_real k, t_real l, t_real ki, t_real kf) const {
    TasAngles angles;

    if (auto theta_m = xtal_angle(ki, m_dspacing_mono, m_senses[0])) {
        angles.monoXtalAngle = *theta_m;
        angles.mono_ok = true;
    }
    if (auto theta_a = xtal_angle(kf, m_dspacing_ana, m_senses[2])) {
        angles.anaXtalAngle = *theta_a;
        angles.ana_ok = true;
    }

    const auto [ok, a3, a4, dist] = numx::calc_tas_a3a4(m_B, ki, kf, numx::create<t_vec>({h, k, l}), m_plane_vec1,
                                                        m_plane_normal, m_senses[1], m_a3_offset);
    // The three flags are independent. A false sample_ok can still come with a computed a3, when
    // only the scattering angle is unreachable, and a position out of the plane shows in distance
    // alone, not in the flag.
    angles.sample_ok = ok;
    angles.sampleXtalAngle = a3;
    angles.sampleScatteringAngle = a4;
    angles.distance = dist;
    return angles;
}

// Inverts the energy relation of GetQE. A negative radicand gives NaN, which GetAngles then
// reports as unreachable.
std::pair<t_real, t_real> TasCalculator::GetWaveNumbers(t_real E) const {
    if (m_kf_fixed)
        return {std::sqrt(m_kfix * m_kfix + g_E_to_k2 * E), m_kfix};
    return {m_kfix, std::sqrt(m_kfix * m_kfix - g_E_to_k2 * E)};
}

TasAngles TasCalculator::GetAngles(t_real h, t_real k, t_real l, t_real E) const {
    const auto [ki, kf] = GetWaveNumbers(E);
    return GetAngles(h, k, l, ki, kf);
}
