// B-spline basis and curve, finite differences, the paired sort and the peak finder. The peak
// tables hold values of an independent implementation (a library B-spline on the same clamped
// knots, sampled and differenced the same way).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "numerics/bspline.h"
#include "numerics/peaks.h"

namespace {

using numx_test::V2;

TEST(BsplineBase, Values) {
    const std::vector<t_real> uniform{0, 1, 2, 3, 4};
    const std::vector<t_real> clamped{0, 0, 0, 1, 1, 1};  // quadratic Bezier
    const std::vector<t_real> step{0, 1};
    struct Case {
        std::string name;
        const std::vector<t_real>* knots;
        int i, p;
        t_real t, expected;
    };
    const std::vector<Case> cases{
        {"degree 0 at its start", &step, 0, 0, 0, 1},
        {"degree 0 just before its end", &step, 0, 0, std::nextafter(1., 0.), 1},
        {"degree 0 at its end", &step, 0, 0, 1, 0},
        {"degree 0 before its start", &step, 0, 0, -1e-12, 0},
        {"cubic at the first knot", &uniform, 0, 3, 0, 0},
        {"cubic inside the first interval", &uniform, 0, 3, 0.5, 0.125 / 6},
        {"cubic at the second knot", &uniform, 0, 3, 1, 1. / 6},
        {"cubic at the centre", &uniform, 0, 3, 2, 2. / 3},
        {"cubic in the third interval", &uniform, 0, 3, 2.5, 2.875 / 6},
        {"cubic at the fourth knot", &uniform, 0, 3, 3, 1. / 6},
        {"cubic at the last knot", &uniform, 0, 3, 4, 0},
        // repeated knots: the empty intervals count as zero instead of 0/0
        {"clamped first", &clamped, 0, 2, 0.25, 0.5625},
        {"clamped middle", &clamped, 1, 2, 0.25, 0.375},
        {"clamped last", &clamped, 2, 2, 0.25, 0.0625},
        {"clamped at the start", &clamped, 0, 2, 0, 1},
        {"index beyond the knots", &uniform, 1, 3, 2, 0},
        {"negative index", &uniform, -1, 3, 2, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(numx::bspline_base(c.i, c.p, c.t, *c.knots), c.expected, 1e-15) << c.name;
}

// On clamped knots the basis functions of every order sum to one inside the knot range.
TEST(BsplineBase, PartitionOfUnity) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<t_real> unit(0., 1.);
    for (int p = 0; p <= 4; ++p)
        for (std::size_t n = std::size_t(p) + 1; n < 12; ++n) {
            std::vector<t_real> knots(std::size_t(p) + 1, 0.);
            for (std::size_t j = std::size_t(p) + 1; j < n; ++j)
                knots.push_back(t_real(j - std::size_t(p)) / t_real(n - std::size_t(p)));
            knots.insert(knots.end(), std::size_t(p) + 1, 1.);
            for (int k = 0; k < 20; ++k) {
                const t_real t = unit(rng);
                t_real sum = 0;
                for (std::size_t i = 0; i < n; ++i)
                    sum += numx::bspline_base(int(i), p, t, knots);
                ASSERT_NEAR(sum, 1., 1e-12) << "order " << p << ", " << n << " functions, t = " << t;
            }
        }
}

TEST(Bspline, Curves) {
    // A quadratic Bezier curve as a spline on clamped knots.
    const std::vector<t_vec2> ctrl{V2(0, 0), V2(1, 2), V2(3, 0)};
    const std::vector<t_real> bezier{0, 0, 0, 1, 1, 1};
    for (t_real t : {0., 0.1, 0.5, 0.9}) {
        // (1 - t)^2 P0 + 2 t (1 - t) P1 + t^2 P2, with P0 at the origin
        const t_real b = 2 * t * (1 - t), c = t * t;
        EXPECT_TRUE(
            numx_test::vec_near(numx::bspline(ctrl.data(), ctrl.size(), t, bezier), V2(b * 1 + c * 3, b * 2), 1e-14))
            << "t = " << t;
    }

    // A dynamic vector type gives the same point.
    const std::vector<t_vec> ctrl_dyn{numx_test::V({0, 0}), numx_test::V({1, 2}), numx_test::V({3, 0})};
    EXPECT_TRUE(numx_test::vec_near(numx::bspline(ctrl_dyn.data(), ctrl_dyn.size(), 0.3, bezier),
                                    numx::bspline(ctrl.data(), ctrl.size(), 0.3, bezier), 1e-15));

    // Collinear control points keep the curve on their line.
    std::vector<t_vec2> line;
    for (int i = 0; i < 7; ++i)
        line.push_back(V2(i, 2 * i + 1));
    const std::vector<t_real> cubic{0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1};
    for (t_real t = 0; t < 1; t += 0.05) {
        const t_vec2 p = numx::bspline(line.data(), line.size(), t, cubic);
        EXPECT_NEAR(p[1], 2 * p[0] + 1, 1e-12) << "t = " << t;
    }

    // Too few knots for the control points: no curve.
    EXPECT_TRUE(numx_test::vec_near(numx::bspline(line.data(), line.size(), 0.5, bezier), V2(0, 0), 0));
}

// The curve as the recursion defines it, one basis function after another: the oracle of the
// evaluation that computes each function of lower degree once.
t_vec2 recursive_curve(const std::vector<t_vec2>& ctrl, t_real t, const std::vector<t_real>& knots) {
    t_vec2 pt = V2(0, 0);
    if (knots.size() < ctrl.size() + 1)
        return pt;
    const int p = int(knots.size() - ctrl.size() - 1);
    for (std::size_t i = 0; i < ctrl.size(); ++i) {
        bool in_support = false;
        for (std::size_t j = i; j <= i + std::size_t(p); ++j)
            in_support = in_support || (knots[j] <= t && t < knots[j + 1]);
        if (!in_support)
            continue;
        const t_real b = numx::bspline_base(int(i), p, t, knots);
        pt[0] += b * ctrl[i][0];
        pt[1] += b * ctrl[i][1];
    }
    return pt;
}

// Bit for bit the recursion's points, on the knots of the peak finder, clamped and uniform knots,
// unsorted ones (whose intervals overlap) and degrees beyond the memo (above 7), at random parameters, at
// the knots themselves and outside the knot range.
TEST(Bspline, SameNumbersAsTheRecursion) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<t_real> unit(0., 1.), coord(-10., 10.);
    const t_real delta = std::numeric_limits<t_real>::epsilon();
    struct Kind {
        std::string name;
        std::vector<t_real> (*knots)(std::size_t n, std::size_t p, std::mt19937& rng);
    };
    const std::vector<Kind> kinds{
        {"peak finder",
         [](std::size_t n, std::size_t p, std::mt19937&) {
             std::vector<t_real> k(n + p + 1);
             const t_real d = std::numeric_limits<t_real>::epsilon();
             for (std::size_t j = 0; j <= p; ++j)
                 k[j] = t_real(j) * d;
             for (std::size_t j = p + 1; j < n; ++j)
                 k[j] = t_real(j - p) / t_real(n - p);
             for (std::size_t j = n; j <= n + p; ++j)
                 k[j] = 1 - t_real(j) * d;
             return k;
         }},
        {"clamped",
         [](std::size_t n, std::size_t p, std::mt19937&) {
             std::vector<t_real> k(p + 1, 0.);
             for (std::size_t j = p + 1; j < n; ++j)
                 k.push_back(t_real(j - p) / t_real(n - p));
             k.insert(k.end(), p + 1, 1.);
             return k;
         }},
        // gaps so small that the recursion's factors overflow: inf times a zero function is NaN
        {"subnormal gaps",
         [](std::size_t n, std::size_t p, std::mt19937&) {
             std::vector<t_real> k(n + p + 1, 1.);
             for (std::size_t j = 0; j <= p; ++j)
                 k[j] = t_real(j) * 1e-310;
             for (std::size_t j = p + 1; j < n; ++j)
                 k[j] = t_real(j - p) / t_real(n - p);
             return k;
         }},
        {"uniform",
         [](std::size_t n, std::size_t p, std::mt19937&) {
             std::vector<t_real> k(n + p + 1);
             for (std::size_t j = 0; j < k.size(); ++j)
                 k[j] = t_real(j) / t_real(k.size() - 1);
             return k;
         }},
        {"unsorted",
         [](std::size_t n, std::size_t p, std::mt19937& r) {
             std::vector<t_real> k(n + p + 1);
             for (t_real& v : k)
                 v = std::uniform_real_distribution<t_real>(0., 1.)(r);
             return k;
         }},
    };
    for (const Kind& kind : kinds)
        for (std::size_t p : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 10u})
            for (std::size_t n : {p + 1, p + 2, p + 7, p + 40}) {
                const std::vector<t_real> knots = kind.knots(n, p, rng);
                std::vector<t_vec2> ctrl;
                for (std::size_t i = 0; i < n; ++i)
                    ctrl.push_back(V2(coord(rng), coord(rng)));
                std::vector<t_real> ts{-0.5, 0, 1, 1.5, 1 - delta, std::nan("")};
                ts.insert(ts.end(), knots.begin(), knots.end());
                for (int k = 0; k < 30; ++k)
                    ts.push_back(unit(rng));
                const numx::BSplineCurve<t_vec2> curve(ctrl.data(), n, knots);
                for (t_real t : ts) {
                    const t_vec2 expected = recursive_curve(ctrl, t, knots);
                    const t_vec2 direct = numx::bspline(ctrl.data(), n, t, knots);
                    const t_vec2 sampled = curve(t);
                    const std::string what = kind.name + ", degree " + std::to_string(p) + ", n " + std::to_string(n) +
                                             ", t " + std::to_string(t);
                    // the same number: equal with the same sign of zero, or both not a number
                    auto same = [](t_real a, t_real b) {
                        return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
                    };
                    for (std::size_t c = 0; c < 2; ++c) {
                        EXPECT_TRUE(same(direct[c], expected[c])) << what << ": " << direct[c] << " vs " << expected[c];
                        EXPECT_TRUE(same(sampled[c], expected[c]))
                            << what << ": " << sampled[c] << " vs " << expected[c];
                    }
                }
            }
}

TEST(Diff, Table) {
    struct Case {
        std::string name;
        std::vector<t_real> x, y, expected;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}, {}},
        {"one sample has no slope", {1}, {5}, {0}},
        {"two samples", {0, 2}, {1, 5}, {2, 2}},
        {"last repeats the one before", {0, 1, 3, 4}, {0, 1, 5, 2}, {1, 2, -3, -3}},
        {"shorter y", {0, 1, 2}, {0, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        const auto d = numx::diff(c.x, c.y);
        ASSERT_EQ(d.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < d.size(); ++i)
            EXPECT_DOUBLE_EQ(d[i], c.expected[i]) << c.name << ", entry " << i;
    }
}

TEST(Sort2, Table) {
    struct Case {
        std::string name;
        std::vector<t_real> keys, values, sorted_keys, sorted_values;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}, {}, {}},
        {"reversed", {3, 2, 1}, {30, 20, 10}, {1, 2, 3}, {10, 20, 30}},
        {"equal keys keep their order", {2, 1, 2, 1}, {1, 2, 3, 4}, {1, 1, 2, 2}, {2, 4, 1, 3}},
        {"negative and sorted", {-1, 0, 0.5}, {7, 8, 9}, {-1, 0, 0.5}, {7, 8, 9}},
    };
    for (Case c : cases) {
        numx::__sort_2(c.keys.data(), c.keys.data() + c.keys.size(), c.values.data());
        EXPECT_EQ(c.keys, c.sorted_keys) << c.name;
        EXPECT_EQ(c.values, c.sorted_values) << c.name;
    }
}

struct Peak {
    t_real position, size, width;
    bool minimum;
};

struct Peaks {
    std::vector<t_real> positions, sizes, widths;
    std::vector<bool> minima;
};

Peaks find(const std::vector<t_real>& x, const std::vector<t_real>& y, unsigned order = 3, t_real eps = 0.001) {
    Peaks p;
    numx::find_peaks(x.size(), x.data(), y.data(), order, p.positions, p.sizes, p.widths, p.minima, 256, eps);
    return p;
}

std::vector<t_real> range(std::size_t n) {
    std::vector<t_real> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = t_real(i);
    return x;
}

TEST(FindPeaks, Profiles) {
    std::vector<t_real> sine_x, sine_y;
    for (int i = 0; i <= 40; ++i) {
        sine_x.push_back(4 * std::numbers::pi * i / 40);
        sine_y.push_back(std::sin(sine_x.back()));
    }
    struct Case {
        std::string name;
        std::vector<t_real> x, y;
        std::vector<Peak> expected;
        t_real tol_position = 1e-9, tol_size = 1e-9;
    };
    // A symmetric peak has a slope of rounding noise between its two middle samples, so which of
    // them is the extremum is a matter of rounding: a sample step or two in position, and the
    // height difference of neighbouring samples in size.
    const t_real step = 0.02, step_size = 1e-3;
    const std::vector<Case> cases{
        {"no samples", {}, {}, {}},
        {"one sample", {1}, {2}, {}},
        {"two samples", {0, 1}, {0, 3}, {}},
        {"rising line", range(6), {0, 1, 2, 3, 4, 5}, {}},
        {"constant", range(6), {2, 2, 2, 2, 2, 2}, {}},
        // the only extremum: its size is its height above the lowest sample, its width a tenth
        {"hill", range(5), {0, 1, 4, 1, 0}, {{1.9941176169045089, 2.4999309164650096, 0.4, false}}, step, step_size},
        {"valley",
         range(5),
         {0, -1, -4, -1, 0},
         {{1.9941176169045089, 4 - 2.4999309164650096, 0.4, true}},
         step,
         step_size},
        // fewer samples than a cubic needs: the fit falls back to order 2
        {"three samples", range(3), {0, 2, 0}, {{0.99607843137254903, 0.99998462129950016, 0.2, false}}},
        {"sine",
         sine_x,
         sine_y,
         {{1.5313724189851423, 1.965628601332678, 3.1366646651135732, false},
          {4.6680370840987155, -1.965412579425474, 3.1366646651135737, true},
          {7.8047017492122901, 1.9649566252934907, 3.1366646651135737, false},
          {10.941366414325863, -1.9647166930687114, 3.1366646651135728, true}}},
        // a distance profile that comes back near its anchor and then leaves again
        {"loop",
         range(12),
         {1, 2, 4, 6, 7, 6.5, 5, 3, 2.5, 3, 5, 8},
         {{4.1411764705882357, 4.1027978831671073, 3.8117647058823545, false},
          {7.9529411764705902, -4.1027978831671073, 3.8117647058823545, true}}},
    };
    for (const Case& c : cases) {
        const Peaks p = find(c.x, c.y);
        ASSERT_EQ(p.positions.size(), c.expected.size()) << c.name;
        ASSERT_EQ(p.sizes.size(), c.expected.size()) << c.name;
        ASSERT_EQ(p.widths.size(), c.expected.size()) << c.name;
        ASSERT_EQ(p.minima.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(p.positions[i], c.expected[i].position, c.tol_position) << c.name << ", extremum " << i;
            EXPECT_NEAR(p.sizes[i], c.expected[i].size, c.tol_size) << c.name << ", extremum " << i;
            EXPECT_NEAR(p.widths[i], c.expected[i].width, 1e-9) << c.name << ", extremum " << i;
            EXPECT_EQ(p.minima[i], c.expected[i].minimum) << c.name << ", extremum " << i;
        }
    }
}

// The same pairs in another order give the same extrema.
TEST(FindPeaks, InputOrderDoesNotMatter) {
    std::vector<t_real> x = range(12), y{1, 2, 4, 6, 7, 6.5, 5, 3, 2.5, 3, 5, 8};
    const Peaks sorted = find(x, y);
    std::mt19937 rng(8);
    for (int round = 0; round < 5; ++round) {
        for (std::size_t i = x.size() - 1; i > 0; --i) {
            const std::size_t j = std::uniform_int_distribution<std::size_t>(0, i)(rng);
            std::swap(x[i], x[j]);
            std::swap(y[i], y[j]);
        }
        const Peaks shuffled = find(x, y);
        EXPECT_EQ(shuffled.positions, sorted.positions);
        EXPECT_EQ(shuffled.sizes, sorted.sizes);
        EXPECT_EQ(shuffled.widths, sorted.widths);
        EXPECT_EQ(shuffled.minima, sorted.minima);
    }
}

// |second derivative| at most eps is flat. The hill's peak has a second derivative near -3.98.
TEST(FindPeaks, CurvatureThreshold) {
    const std::vector<t_real> x = range(5), y{0, 1, 4, 1, 0};
    struct Case {
        t_real eps;
        std::size_t num;
    };
    for (const Case& c : std::vector<Case>{{0., 1}, {3.9, 1}, {4.0, 0}, {1e9, 0}})
        EXPECT_EQ(find(x, y, 3, c.eps).positions.size(), c.num) << "eps " << c.eps;
}

TEST(FindPeaks, AppendsToTheOutputs) {
    Peaks p;
    p.positions = {-1};
    p.sizes = {-2};
    p.widths = {-3};
    p.minima = {true};
    const std::vector<t_real> x = range(5), y{0, 1, 4, 1, 0};
    numx::find_peaks(x.size(), x.data(), y.data(), 3, p.positions, p.sizes, p.widths, p.minima, 256, 0.001);
    ASSERT_EQ(p.positions.size(), 2u);
    EXPECT_EQ(p.positions[0], -1);
    EXPECT_EQ(p.sizes[0], -2);
    EXPECT_EQ(p.widths[0], -3);
    EXPECT_TRUE(p.minima[0]);
    EXPECT_NEAR(p.positions[1], 2, 0.02);
    EXPECT_FALSE(p.minima[1]);
}

}  // namespace
