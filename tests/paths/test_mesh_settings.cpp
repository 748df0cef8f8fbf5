// The builder's tolerances, each where it alone decides: the angular epsilon, not the epsilon,
// decides which turns of an obstacle's contour its simplification straightens.
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "paths/paths_builder.h"
#include "tests/support/drawn_image.h"

namespace {

using testing_images::draw;
using t_contour = std::vector<PathsBuilder::t_contourvec>;

bool has_vertex(const t_contour& c, int x, int y) {
    return std::any_of(c.begin(), c.end(), [x, y](const auto& v) { return v[0] == x && v[1] == y; });
}

std::string str(const t_contour& c) {
    std::string s;
    for (const auto& v : c)
        s += "(" + std::to_string(v[0]) + "," + std::to_string(v[1]) + ")";
    return s;
}

// The one contour that lies inside the image: the obstacle's (the others run around the image).
t_contour obstacle_contour(const PathsBuilder& b) {
    const auto& contours = b.GetWallContours();
    t_contour found;
    std::size_t inside = 0;
    for (const t_contour& c : contours)
        if (std::all_of(c.begin(), c.end(), [](const auto& v) { return v[0] >= 0 && v[1] >= 0; })) {
            found = c;
            ++inside;
        }
    EXPECT_EQ(inside, 1u);
    return found;
}

}  // namespace

TEST(MeshSettings, TheAngularEpsilonAloneStraightensContourTurns) {
    // A block whose top-left corner is cut by one diagonal step: its contour turns by pi/4 at
    // (1, 2) and at (2, 1), by pi/2 at the other corners.
    const auto img = draw({
        ".........",
        "..#####..",
        ".######..",
        ".######..",
        ".........",
    });
    constexpr t_real quarter = std::numbers::pi / 4;
    struct Case {
        const char* name;
        t_real angular_eps, eps;
        bool cut_kept;
    };
    const std::vector<Case> cases{
        {"defaults", 0.001, 0.001, true},
        {"angular epsilon just below the turn", quarter - 1e-3, 0.001, true},
        {"angular epsilon just above the turn", quarter + 1e-3, 0.001, false},
        {"angular epsilon above the turn, epsilon small", 0.79, 0.001, false},
        {"epsilon above the turn, angular epsilon small", 0.001, 0.79, true},
        {"epsilon just above the turn, angular epsilon just below", quarter - 1e-3, quarter + 1e-3, true},
    };
    for (const Case& c : cases) {
        PathsBuilder b;
        b.SetConfigSpace(img, 0, 5, 0, 9);
        b.SetAngularEpsilon(c.angular_eps);
        b.SetEpsilon(c.eps);
        ASSERT_TRUE(b.CalculateWallContours(true, false));
        const t_contour ct = obstacle_contour(b);
        // the right angles stay whatever the tolerances
        EXPECT_TRUE(has_vertex(ct, 6, 1) && has_vertex(ct, 6, 3) && has_vertex(ct, 1, 3)) << c.name << ": " << str(ct);
        // the cut keeps both its ends, or loses one of them to a straightened turn
        const int cut_ends = int(has_vertex(ct, 1, 2)) + int(has_vertex(ct, 2, 1));
        EXPECT_EQ(cut_ends, c.cut_kept ? 2 : 1) << c.name << ": " << str(ct);
        EXPECT_EQ(ct.size(), c.cut_kept ? 5u : 4u) << c.name << ": " << str(ct);
    }
}
