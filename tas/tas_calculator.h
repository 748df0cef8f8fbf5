// Instrument angles of a triple-axis spectrometer from (h, k, l) and wave numbers, and back.
#pragma once

#include <optional>
#include <tuple>
#include <utility>

#include "numerics/numx.h"

/// Instrument angles of one scattering condition, in radians, with a reachability flag for each
/// part; it prints every angle in radians and degrees.
struct TasAngles {
    /// Whether the monochromator can reach ki.
    bool mono_ok = false;
    /// Whether the analyser can reach kf.
    bool ana_ok = false;
    /// Whether the sample angles exist for (h, k, l) at ki and kf.
    bool sample_ok = false;

    /// Monochromator crystal angle theta_M (half its scattering angle a2), radians, signed by the
    /// monochromator sense.
    t_real monoXtalAngle = 0;
    /// Analyser crystal angle theta_A, radians, signed by the analyser sense.
    t_real anaXtalAngle = 0;
    /// Sample crystal rotation angle a3, radians.
    t_real sampleXtalAngle = 0;
    /// Sample scattering angle a4 (2 theta_S), radians, signed by the sample sense.
    t_real sampleScatteringAngle = 0;
    /// Component of Q along the scattering plane normal, in 1/A (0 in the plane).
    t_real distance = 0;
};

/// Triple-axis angle calculator: sample lattice (A, angles in radians), scattering plane, crystal
/// d-spacings (A), scattering senses and the fixed wave number (1/A). Instrument angles are
/// radians.
class TasCalculator {
public:
    /// A new calculator: cubic lattice of 5 A, plane (1 0 0)/(0 1 0), d-spacings 3.355 A, senses +
    /// - +, kf fixed at 1.4 1/A.
    TasCalculator();

    /// Sets the monochromator's d-spacing d, in A.
    void SetMonochromatorD(t_real d) { m_dspacing_mono = d; }
    /// Sets the analyser's d-spacing d, in A.
    void SetAnalyserD(t_real d) { m_dspacing_ana = d; }
    /// Sets the offset added to the sample crystal angle a3, in radians (default pi).
    void SetSampleAngleOffset(t_real offset) { m_a3_offset = offset; }

    /// (kfix in 1/A, whether kf is the fixed one), as a KfixResult handle.
    std::pair<t_real, bool> GetKfix() const { return {m_kfix, m_kf_fixed}; }
    // Declared in this order so that script-side overload messages list the flag form first.
    /// Sets whether kf (True, the default) or ki is fixed; or the fixed wave number kfix in 1/A,
    /// with or without that flag.
    void SetKfix(bool kf_fixed = true) { m_kf_fixed = kf_fixed; }
    void SetKfix(t_real kfix, bool kf_fixed) {
        m_kfix = kfix;
        m_kf_fixed = kf_fixed;
    }
    void SetKfix(t_real kfix) { m_kfix = kfix; }
    /// Fixes ki at the wave number ki, in 1/A.
    void SetKi(t_real ki) { SetKfix(ki, false); }
    /// Fixes kf at the wave number kf, in 1/A.
    void SetKf(t_real kf) { SetKfix(kf, true); }

    /// Sets the scattering senses of monochromator, sample and analyser: True for +1, False for -1.
    void SetScatteringSenses(bool mono, bool sample, bool ana);
    /// The three senses (monochromator, sample, analyser; +1 or -1) as a raw real-array handle into
    /// the calculator.
    const t_real* GetScatteringSenses() const { return m_senses; }

    /// Sets the lattice constants a, b, c in A; call UpdateB afterwards.
    void SetSampleLatticeConstants(t_real a, t_real b, t_real c);
    /// Sets the lattice angles alpha, beta, gamma: radians, or degrees when deg is True; call
    /// UpdateB afterwards.
    void SetSampleLatticeAngles(t_real alpha, t_real beta, t_real gamma, bool deg = false);
    /// Sets the scattering plane spanned by (vec1_x, vec1_y, vec1_z) and (vec2_x, vec2_y, vec2_z),
    /// in reciprocal-lattice units; the first is the reference of a3.
    void SetSampleScatteringPlane(t_real vec1_x, t_real vec1_y, t_real vec1_z, t_real vec2_x, t_real vec2_y,
                                  t_real vec2_z);
    // An idx other than 0, 1 and 2 throws std::out_of_range.
    /// The first plane vector (idx 0), the second (1) or the plane normal (2), in
    /// reciprocal-lattice units, as a t_vec handle into the calculator.
    const t_vec& GetSampleScatteringPlane(int idx) const;

    /// The crystal B matrix (1/A, with the 2 pi convention), as a t_mat handle into the calculator.
    const t_mat& GetB() const { return m_B; }
    /// The orientation matrix UB (1/A), as a t_mat handle into the calculator.
    const t_mat& GetUB() const { return m_UB; }

    /// Recomputes B from the lattice, then the plane normal.
    void UpdateB();
    /// Recomputes the plane normal from the two plane vectors.
    void UpdateScatteringPlane();
    /// Recomputes UB from B and the scattering plane.
    void UpdateUB();

    /// (h, k, l) and the energy transfer in meV of the crystal angles monoXtalAngle, anaXtalAngle,
    /// sampleXtalAngle and sampleScatteringAngle in radians, as a QEResult handle.
    std::tuple<std::optional<t_vec>, t_real> GetQE(t_real monoXtalAngle, t_real anaXtalAngle, t_real sampleXtalAngle,
                                                   t_real sampleScatteringAngle) const;
    /// The instrument angles (radians) of (h, k, l) in reciprocal-lattice units, with ki and kf in
    /// 1/A, or with the energy transfer E in meV at the fixed wave number.
    TasAngles GetAngles(t_real h, t_real k, t_real l, t_real ki, t_real kf) const;
    TasAngles GetAngles(t_real h, t_real k, t_real l, t_real E) const;
    /// (ki, kf) in 1/A of the energy transfer E in meV at the fixed wave number, as GetAngles takes
    /// them: the varying one from k^2 = kfix^2 + 0.4825964487976762 E (kf fixed) or -
    /// 0.4825964487976762 E (ki fixed), NaN where that has no real root.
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
