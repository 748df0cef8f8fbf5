#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <ostream>
#include <string>
#include <utility>

#include "tas/crystal.h"
#include "tas/tas_calculator.h"

namespace {

constexpr t_real pi = std::numbers::pi;

t_vec hkl_of(const std::tuple<std::optional<t_vec>, t_real>& qe) { return std::get<0>(qe).value(); }

// The B matrix turns (h, k, l) into Q; its inverse must give back the lattice it was made from.
TEST(Crystal, BMatrixIsTheReciprocalBasis) {
    struct Case {
        t_real a, b, c, alpha, beta, gamma;
    };
    const Case cases[] = {
        {5, 5, 5, 90, 90, 90},
        {4, 4, 6, 90, 90, 120},
        {3.5, 4.2, 7.1, 80, 95, 100},
    };
    for (const Case& cs : cases) {
        const t_real d2r = pi / 180.;
        const t_mat B = numx::B_matrix<t_mat>(cs.a, cs.b, cs.c, cs.alpha * d2r, cs.beta * d2r, cs.gamma * d2r);
        const auto [B_inv, ok] = numx::inv(B);
        ASSERT_TRUE(ok);
        // B's columns are a*, b*, c*, so the rows of 2 pi B^-1 are a, b, c in Cartesian coordinates.
        // clang 14 cannot capture a structured binding.
        auto real_vec = [&B_inv = B_inv](std::size_t j) {
            t_vec v = numx::row(B_inv, j);
            for (auto& x : v)
                x *= 2. * pi;
            return v;
        };
        const t_vec a = real_vec(0), b = real_vec(1), c = real_vec(2);
        EXPECT_NEAR(numx::norm(a), cs.a, 1e-12);
        EXPECT_NEAR(numx::norm(b), cs.b, 1e-12);
        EXPECT_NEAR(numx::norm(c), cs.c, 1e-12);
        EXPECT_NEAR(std::acos(numx::inner(b, c) / (cs.b * cs.c)) / d2r, cs.alpha, 1e-9);
        EXPECT_NEAR(std::acos(numx::inner(a, c) / (cs.a * cs.c)) / d2r, cs.beta, 1e-9);
        EXPECT_NEAR(std::acos(numx::inner(a, b) / (cs.a * cs.b)) / d2r, cs.gamma, 1e-9);
        EXPECT_NEAR(a[1], 0., 1e-12);  // a along x, b in the x-y plane
        EXPECT_NEAR(a[2], 0., 1e-12);
        EXPECT_NEAR(b[2], 0., 1e-12);
    }
}

TEST(Crystal, UBOfPerpendicularPlaneVectorsIsARotatedB) {
    const t_mat B = numx::B_matrix<t_mat>(4., 4., 6., pi / 2, pi / 2, 2 * pi / 3);
    const t_vec v1 = numx::create<t_vec>({1, 0, 0}), v2 = numx::create<t_vec>({-1, 2, 0});
    const t_vec up = numx::cross(B, v1, v2);
    const t_mat UB = numx::UB_matrix(B, v1, v2, up);
    // U is a rotation, so UB keeps the lengths of B * v.
    for (const t_vec& v : {v1, v2, numx::create<t_vec>({0.3, -0.2, 0.7})})
        EXPECT_NEAR(numx::norm(numx::prod_mv(UB, v)), numx::norm(numx::prod_mv(B, v)), 1e-12);
    // and maps the first plane vector onto x.
    const t_vec q = numx::prod_mv(UB, v1);
    EXPECT_NEAR(q[1], 0., 1e-12);
    EXPECT_NEAR(q[2], 0., 1e-12);
}

struct RoundTrip {
    const char* name;
    t_real a, b, c, alpha, beta, gamma;
    t_real h, k, l, E;
    t_real plane[6];
    bool kf_fixed;
};

// Test names and messages show the case's name, not its bytes.
void PrintTo(const RoundTrip& rt, std::ostream* os) { *os << rt.name; }

class AnglesRoundTrip : public testing::TestWithParam<RoundTrip> {};

TEST_P(AnglesRoundTrip, GetQEInvertsGetAngles) {
    const RoundTrip& rt = GetParam();
    TasCalculator calc;
    calc.SetSampleLatticeConstants(rt.a, rt.b, rt.c);
    calc.SetSampleLatticeAngles(rt.alpha, rt.beta, rt.gamma, true);
    calc.UpdateB();
    calc.SetSampleScatteringPlane(rt.plane[0], rt.plane[1], rt.plane[2], rt.plane[3], rt.plane[4], rt.plane[5]);
    calc.SetKfix(1.8, rt.kf_fixed);

    const TasAngles angles = calc.GetAngles(rt.h, rt.k, rt.l, rt.E);
    ASSERT_TRUE(angles.mono_ok && angles.ana_ok && angles.sample_ok);
    EXPECT_NEAR(angles.distance, 0., 1e-12);

    const auto qe =
        calc.GetQE(angles.monoXtalAngle, angles.anaXtalAngle, angles.sampleXtalAngle, angles.sampleScatteringAngle);
    const t_vec hkl = hkl_of(qe);
    EXPECT_NEAR(hkl[0], rt.h, 1e-9);
    EXPECT_NEAR(hkl[1], rt.k, 1e-9);
    EXPECT_NEAR(hkl[2], rt.l, 1e-9);
    EXPECT_NEAR(std::get<1>(qe), rt.E, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Lattices, AnglesRoundTrip,
    testing::Values(RoundTrip{"cubic", 5, 5, 5, 90, 90, 90, 1, 1, 0, 3, {1, 0, 0, 0, 1, 0}, true},
                    RoundTrip{"cubic_ki_fixed_xz_plane", 5, 5, 5, 90, 90, 90, 1, 0, 1, -2, {1, 0, 0, 0, 0, 1}, false},
                    RoundTrip{"hexagonal_elastic", 4, 4, 6, 90, 90, 120, 1, 0.5, 0, 0, {1, 0, 0, 0, 1, 0}, true},
                    RoundTrip{"triclinic", 3.5, 4.2, 7.1, 80, 95, 100, 0.5, 0.25, 0, 1.5, {1, 0, 0, 0, 1, 0}, true},
                    RoundTrip{"cubic_negative_k", 5, 5, 5, 90, 90, 90, 0.2, -0.7, 0, 2, {1, 0, 0, 0, 1, 0}, false}),
    [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(TasCalculator, DegenerateLatticesGiveNoResultInsteadOfGarbage) {
    // 1e6: B still invertible but its metric singular, so the plane normal comes out empty;
    // 1e7: B itself singular by the absolute threshold.
    for (t_real len : {1e6, 1e7}) {
        TasCalculator calc;
        calc.SetSampleLatticeConstants(len, len, len);
        calc.UpdateB();
        const auto [hkl, E] = calc.GetQE(0.5, 0.5, 1., 1.);
        EXPECT_FALSE(hkl.has_value()) << len;
        EXPECT_NEAR(E, 0., 1e-12);
        EXPECT_FALSE(calc.GetAngles(0, 0, 0, 1.4, 1.4).sample_ok) << len;
    }
}

TEST(TasCalculator, UnreachableWaveNumbersAreNotNaN) {
    TasCalculator calc;
    calc.SetKf(1.4);
    // ki^2 = 1.96 - 0.48 * 10 < 0
    const TasAngles angles = calc.GetAngles(1, 0, 0, -10.);
    EXPECT_FALSE(angles.mono_ok);
    EXPECT_TRUE(angles.ana_ok);
    EXPECT_FALSE(angles.sample_ok);
    EXPECT_EQ(angles.monoXtalAngle, 0.);
    EXPECT_EQ(angles.sampleXtalAngle, 0.);
    EXPECT_EQ(angles.sampleScatteringAngle, 0.);
}

// The varying wave number of an energy transfer: the fixed one as it is set, the other from
// k^2 = kfix^2 +- g_E_to_k2 E, real up to the energy at which k^2 reaches 0 and NaN past it.
TEST(TasCalculator, WaveNumbersOfAnEnergyTransfer) {
    struct Case {
        bool kf_fixed;
        t_real E;
        t_real ki, kf;  // NaN: no real wave number
    };
    const t_real nan = std::numeric_limits<t_real>::quiet_NaN();
    const t_real to_zero = 1.96 / g_E_to_k2;  // the energy that takes the varying k^2 to 0 from 1.4^2
    const Case cases[] = {
        {true, 0, 1.4, 1.4},
        {true, 5, std::sqrt(1.96 + 5 * g_E_to_k2), 1.4},
        {true, -to_zero * (1 - 1e-9), std::sqrt(1.96 * 1e-9), 1.4},
        {true, -to_zero * (1 + 1e-9), nan, 1.4},
        {false, 0, 1.4, 1.4},
        {false, -5, 1.4, std::sqrt(1.96 + 5 * g_E_to_k2)},
        {false, to_zero * (1 - 1e-9), 1.4, std::sqrt(1.96 * 1e-9)},
        {false, to_zero * (1 + 1e-9), 1.4, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kf fixed " << c.kf_fixed << ", E " << c.E);
        TasCalculator calc;
        calc.SetKfix(1.4, c.kf_fixed);
        const auto [ki, kf] = calc.GetWaveNumbers(c.E);
        for (const auto& [got, want] : {std::pair{ki, c.ki}, std::pair{kf, c.kf}}) {
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << got;
            else
                EXPECT_NEAR(got, want, 1e-6 * want);
        }
        // the angles of the energy transfer are those of its wave numbers
        if (!std::isnan(c.ki) && !std::isnan(c.kf)) {
            const TasAngles by_e = calc.GetAngles(1, 0, 0, c.E), by_k = calc.GetAngles(1, 0, 0, ki, kf);
            EXPECT_EQ(by_e.monoXtalAngle, by_k.monoXtalAngle);
            EXPECT_EQ(by_e.sampleScatteringAngle, by_k.sampleScatteringAngle);
        }
    }
}

TEST(TasCalculator, ScatteringPlaneIndexIsChecked) {
    TasCalculator calc;
    EXPECT_EQ(&calc.GetSampleScatteringPlane(2), &calc.GetSampleScatteringPlane(2));
    EXPECT_THROW(calc.GetSampleScatteringPlane(3), std::out_of_range);
    EXPECT_THROW(calc.GetSampleScatteringPlane(-1), std::out_of_range);
}

}  // namespace
