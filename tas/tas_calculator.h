// Instrument angles of a triple-axis spectrometer from (h, k, l) and wave numbers, and back.
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include "numerics/numx.h"

struct TasAngles {
    bool mono_ok = false;
    bool ana_ok = false;
    bool sample_ok = false;

    t_real monoXtalAngle = 0;
    t_real anaXtalAngle = 0;
    t_real sampleXtalAngle = 0;
    t_real sampleScatteringAngle = 0;
    t_real distance = 0;
};

class TasCalculator {
public:
    TasCalculator();

    void SetMonochromatorD(t_real d) { m_dspacing_mono = d; }
    void SetAnalyserD(t_real d) { m_dspacing_ana = d; }
    void SetSampleAngleOffset(t_real offset) { m_a3_offset = offset; }

    std::pair<t_real, bool> GetKfix() const { return {m_kfix, m_kf_fixed}; }
    // Declared in this order so that script-side overload messages list the flag form first.
    void SetKfix(bool kf_fixed = true) { m_kf_fixed = kf_fixed; }
    void SetKfix(t_real kfix, bool kf_fixed) {
        m_kfix = kfix;
        m_kf_fixed = kf_fixed;
    }
    void SetKfix(t_real kfix) { m_kfix = kfix; }
    void SetKi(t_real ki) { SetKfix(ki, false); }
    void SetKf(t_real kf) { SetKfix(kf, true); }

    void SetScatteringSenses(bool mono, bool sample, bool ana);
    // Monochromator, sample and analyser sense, each +1 or -1.
    const t_real* GetScatteringSenses() const { return m_senses; }

    void SetSampleLatticeConstants(t_real a, t_real b, t_real c);
    void SetSampleLatticeAngles(t_real alpha, t_real beta, t_real gamma, bool deg = false);
    void SetSampleScatteringPlane(t_real vec1_x, t_real vec1_y, t_real vec1_z, t_real vec2_x, t_real vec2_y,
                                  t_real vec2_z);
    // 0: first plane vector, 1: second plane vector, 2: plane normal; throws std::out_of_range otherwise.
    const t_vec& GetSampleScatteringPlane(int idx) const;

    const t_mat& GetB() const { return m_B; }
    const t_mat& GetUB() const { return m_UB; }

    void UpdateB();
    void UpdateScatteringPlane();
    void UpdateUB();

    std::tuple<std::optional<t_vec>, t_real> GetQE(t_real monoXtalAngle, t_real anaXtalAngle, t_real sampleXtalAngle,
                                                   t_real sampleScatteringAngle) const;
    TasAngles GetAngles(t_real h, t_real k, t_real l, t_real ki, t_real kf) const;
    TasAngles GetAngles(t_real h, t_real k, t_real l, t_real E) const;
    // (ki, kf) of the energy transfer E at the fixed wave number, as GetAngles takes them: the
    // other one from k^2 = kfix^2 + g_E_to_k2 * E (kf fixed) or - g_E_to_k2 * E (ki fixed),
    // NaN where that has no real root.
    std::pair<t_real, t_real> GetWaveNumbers(t_real E) const;

private:
    t_vec m_lattice;
    t_vec m_angles;
    t_mat m_B;
    t_mat m_UB;
    t_vec m_plane_vec1;
    t_vec m_plane_vec2;
    t_vec m_plane_normal;

    t_real m_dspacing_mono = 3.355;
    t_real m_dspacing_ana = 3.355;
    t_real m_senses[3] = {1., -1., 1.};
    t_real m_a3_offset;

    bool m_kf_fixed = true;
    t_real m_kfix = 1.4;
};

// k^2 = g_E_to_k2 * E, with k in 1/A and E in meV.
inline constexpr t_real g_E_to_k2 = 0.4825964487976762;
