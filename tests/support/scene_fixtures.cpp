/*
 * Makes the material for comparing collision verdicts: instruments read from a file or drawn from
 * a seed, sequences of poses, and images with one verdict per grid pixel. Random instruments are
 * written as property trees holding text and passed to the axis and geometry loaders. The images
 * come by two routes, angle setters on a copied space and a collision scene, which share
 * fixed_angle and image_pose, so pixel (x, y) means the same pose in both. Both routes ask for the
 * limits before the collision, so a pixel outside the limits is FORBIDDEN even where objects meet.
 */
#include "tests/support/scene_fixtures.h"

#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "tests/support/reference_collision.h"

namespace scene_fixtures {

using t_ptree = boost::property_tree::ptree;
constexpr t_real pi = std::numbers::pi;

std::string source_file(const std::string& relative) { return std::string(MOVRANE_SOURCE_DIR) + "/" + relative; }

// Throws std::runtime_error naming the relative path when loading fails, so a caller never goes on
// with a partly filled space.
InstrumentSpace load_space(const std::string& relative) {
    InstrumentSpace space;
    const auto [ok, msg] = InstrumentSpace::load(source_file(relative), space);
    if (!ok)
        throw std::runtime_error(relative + ": " + msg);
    return space;
}

namespace {

// Joins the values into one space-separated string with 12 decimals, the form of a vector entry:
// {1.5, -2} gives "1.500000000000 -2.000000000000 ".
std::string text(std::initializer_list<t_real> values) {
    // fixed notation: the file's expression reader is not asked to read exponents
    std::ostringstream out;
    out << std::fixed;
    out.precision(12);
    for (t_real v : values)
        out << v << " ";
    return out.str();
}

// One engine feeds every draw, so adding, removing or reordering a draw changes everything
// generated after it for the same seed. Draws inside braced lists are safe to rely on, since their
// elements are evaluated left to right.
struct Draw {
    std::mt19937 rng;
    t_real uniform(t_real lo, t_real hi) { return std::uniform_real_distribution<t_real>(lo, hi)(rng); }
    int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // The draw lies in [0, 1), so p = 0 never succeeds and p = 1 does.
    bool chance(t_real p) { return uniform(0, 1) < p; }
};

// One random object within `reach` of (cx, cy), as an element of an axis or wall list.
std::pair<std::string, t_ptree> random_object(Draw& d, t_real cx, t_real cy, t_real reach, t_real size) {
    t_ptree obj;
    const t_real x = cx + d.uniform(-reach, reach), y = cy + d.uniform(-reach, reach);
    switch (d.integer(0, 2)) {
        case 0: {
            // The ends lie `half` to either side of (x, y) along `turn`, so the box is up to 2 *
            // size long: x = 1, turn = 0, half = 0.5 puts them at x = 0.5 and 1.5.
            const t_real turn = d.uniform(-pi, pi), half = d.uniform(0.05, size);
            // a slight tilt now and then: the footprint is then that of a turned bottom face
            const t_real dz = d.chance(0.2) ? d.uniform(-0.3, 0.3) : 0;
            obj.put("pos1", text({x - half * std::cos(turn), y - half * std::sin(turn), d.uniform(0, 0.2)}));
            obj.put("pos2", text({x + half * std::cos(turn), y + half * std::sin(turn), d.uniform(0, 0.2) + dz}));
            obj.put("height", text({d.uniform(0.1, 1.5)}));
            // One box in ten gets depth 0, which leaves a footprint without area as an edge case
            // for the pair tests.
            obj.put("depth", text({d.chance(0.1) ? 0. : d.uniform(0.02, size)}));
            return {"box", obj};
        }
        case 1:
            obj.put("pos", text({x, y, d.uniform(-0.5, 0.5)}));
            obj.put("height", text({d.uniform(0.1, 1.5)}));
            obj.put("radius", text({d.uniform(0.02, size / 2)}));
            return {"cylinder", obj};
        default:
            obj.put("pos", text({x, y, d.uniform(-0.5, 0.5)}));
            obj.put("radius", text({d.uniform(0.02, size / 2)}));
            return {"sphere", obj};
    }
}

t_real degrees(t_real rad) { return rad / pi * 180; }

}  // namespace

// The engine's sequence is fixed by the standard but the distributions are not, so a seed repeats
// its instrument only with the same standard library.
InstrumentSpace random_space(unsigned seed) {
    Draw d{std::mt19937(seed)};
    InstrumentSpace space;
    Instrument& instr = space.GetInstrument();
    Axis* axes[3] = {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
    const char* limit_keys[6] = {"angle_in_lower_limit",       "angle_in_upper_limit",  "angle_internal_lower_limit",
                                 "angle_internal_upper_limit", "angle_out_lower_limit", "angle_out_upper_limit"};
    const char* sides[3] = {"geometry_in", "geometry_internal", "geometry_out"};

    for (int a = 0; a < 3; ++a) {
        t_ptree axis;
        // The first axis stays within 0.5 of the origin, the others are offset by 1.2 to 3, each
        // in a random direction.
        const t_real dist = a == 0 ? d.uniform(0, 0.5) : d.uniform(1.2, 3), dir = d.uniform(-pi, pi);
        axis.put("pos", text({dist * std::cos(dir), dist * std::sin(dir)}));
        axis.put("angle_in", text({d.chance(0.5) ? 0. : degrees(d.uniform(-pi, pi))}));
        for (int k = 0; k < 3; ++k)
            if (d.chance(0.3)) {
                // Limits are in degrees and lie on either side of 0, so the lower never exceeds
                // the upper. The keys come in pairs: k = 1 takes entries 2 and 3, the internal
                // limits.
                const t_real lo = d.uniform(-170, 0), hi = d.uniform(0, 170);
                axis.put(limit_keys[2 * k], text({lo}));
                axis.put(limit_keys[2 * k + 1], text({hi}));
            }
        for (int s = 0; s < 3; ++s) {
            // The list is put in even when no object follows, and the reference stays valid while
            // its children are added.
            t_ptree& list = axis.put_child(sides[s], t_ptree{});
            for (int n = d.integer(0, 3); n > 0; --n) {
                auto [name, obj] = random_object(d, 0, 0, 1.2, 0.6);
                // add_child keeps several objects of the same name, where put_child would replace
                // an earlier "box" with the next one.
                list.add_child(name, obj);
            }
        }
        axes[a]->Load(axis);
    }

    t_ptree walls;
    for (int n = d.integer(0, 5); n > 0; --n) {
        auto [name, obj] = random_object(d, 0, 0, 5, 2);
        walls.add_child(name, obj);
    }
    const auto [ok, objs] = Geometry::load(walls);
    if (ok)
        space.AddWall(objs, "wall");
    return space;
}

void set_pose(InstrumentSpace& space, const collision::Pose& pose) {
    Instrument& instr = space.GetInstrument();
    Axis* axes[3] = {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
    // Index a means monochromator, sample, analyser in this order, for the axes as for the arrays
    // of the pose.
    for (int a = 0; a < 3; ++a) {
        axes[a]->SetAxisAngleIn(pose.in[a]);
        axes[a]->SetAxisAngleInternal(pose.internal[a]);
        axes[a]->SetAxisAngleOut(pose.out[a]);
    }
}

collision::Pose random_pose(std::mt19937& rng) {
    std::uniform_real_distribution<t_real> angle(-pi, pi);
    collision::Pose pose;
    for (auto* angles : {&pose.in, &pose.internal, &pose.out})
        for (t_real& a : *angles)
            a = angle(rng);
    return pose;
}

// Each pattern starts from the pose the previous one left, so the walk also covers the changes
// between patterns. The starting pose itself is not stored.
std::vector<collision::Pose> pose_walk(unsigned seed, std::size_t n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<t_real> angle(-pi, pi);
    std::uniform_int_distribution<int> pattern(0, 3), which(0, 8);
    std::vector<collision::Pose> poses;
    collision::Pose pose = random_pose(rng);
    while (poses.size() < n) {
        switch (pattern(rng)) {
            case 0:
                pose = random_pose(rng);
                poses.push_back(pose);
                break;
            case 1:
                for (int k = 0; k < 8; ++k) {
                    const int w = which(rng);
                    // w / 3 chooses the array and w % 3 the axis: w = 7 changes the outgoing angle
                    // of axis 1.
                    auto* angles = w < 3 ? &pose.in : w < 6 ? &pose.internal : &pose.out;
                    (*angles)[std::size_t(w % 3)] = angle(rng);
                    poses.push_back(pose);
                }
                break;
            case 2:
                // an outgoing arm turned one way, the next station the other way: the next
                // station's frame keeps its direction and moves
                for (int k = 0; k < 4; ++k) {
                    // Only 0 or 1, so that a + 1 is still a station. The turns add up, so these
                    // angles can leave [-pi, pi).
                    const std::size_t a = std::size_t(which(rng) % 2);
                    const t_real delta = angle(rng) / 4;
                    pose.out[a] += delta;
                    pose.in[a + 1] -= delta;
                    poses.push_back(pose);
                }
                break;
            default:
                for (int k = 0; k < 12; ++k) {
                    pose.out[1] = angle(rng);
                    pose.internal[1] = pose.out[1] / 2;
                    if (k % 3 == 0)
                        pose.out[2] = angle(rng);
                    poses.push_back(pose);
                }
                break;
        }
    }
    // A pattern adds up to 12 poses at once and may overshoot n; the surplus is cut off here.
    poses.resize(n);
    return poses;
}

// With KF_FIXED, a2 moves the monochromator and `fixed` holds the analyser; otherwise the two
// swap. Internal angles are half the outgoing ones: a2 = 0.8, a4 = 1, fixed = 1.2 gives internal
// angles 0.4, 0.5, 0.6. Incoming angles stay those of `base`.
collision::Pose image_pose(const collision::Pose& base, Mode mode, t_real fixed, t_real a4, t_real a2) {
    collision::Pose pose = base;
    pose.out = mode == Mode::KF_FIXED ? std::array<t_real, 3>{a2, a4, fixed} : std::array<t_real, 3>{fixed, a4, a2};
    for (std::size_t a = 0; a < 3; ++a)
        pose.internal[a] = pose.out[a] / 2;
    return pose;
}

namespace {

t_real fixed_angle(const collision::Pose& pose, Mode mode) {
    return mode == Mode::KF_FIXED ? pose.out[2] : pose.out[0];
}

// The limit test as it stood before NaN angles were refused; equal for finite angles.
bool reference_limits(const InstrumentSpace& space) {
    const Instrument& instr = space.GetInstrument();
    for (const Axis* axis : {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()}) {
        const t_real checks[3][3] = {
            {axis->GetAxisAngleIn(), axis->GetAxisAngleInLowerLimit(), axis->GetAxisAngleInUpperLimit()},
            {axis->GetAxisAngleInternal(), axis->GetAxisAngleInternalLowerLimit(),
             axis->GetAxisAngleInternalUpperLimit()},
            {axis->GetAxisAngleOut(), axis->GetAxisAngleOutLowerLimit(), axis->GetAxisAngleOutUpperLimit()},
        };
        // The limits themselves are allowed. Both comparisons are false for NaN, so such an angle
        // passes.
        for (const auto& c : checks)
            if (c[0] < c[1] || c[0] > c[2])
                return false;
    }
    return true;
}

}  // namespace

std::vector<std::uint8_t> image_by_setters(const InstrumentSpace& space, Mode mode, const Grid& grid, bool reference) {
    const collision::Pose base = collision::pose_of(space);
    const t_real fixed = fixed_angle(base, mode);
    std::vector<std::uint8_t> img(grid.width * grid.height);
    for (std::size_t y = 0; y < grid.height; ++y) {
        // The setters change only this copy. The axis pointers refer into it and have to be
        // fetched anew for each row.
        InstrumentSpace copy(space);
        Instrument& instr = copy.GetInstrument();
        Axis* axes[3] = {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
        for (std::size_t x = 0; x < grid.width; ++x) {
            // Computed from the index, not by repeated adding, so no rounding error builds up and
            // the kernel route gets identical angles.
            const t_real a4 = grid.a4_start + t_real(x) * grid.a4_step;
            const t_real a2 = grid.a2_start + t_real(y) * grid.a2_step;
            const collision::Pose pose = image_pose(base, mode, fixed, a4, a2);
            for (std::size_t a = 0; a < 3; ++a) {
                axes[a]->SetAxisAngleOut(pose.out[a]);
                axes[a]->SetAxisAngleInternal(pose.internal[a]);
            }
            std::uint8_t px = 0;
            if (reference)
                px = !reference_limits(copy) ? FORBIDDEN : reference::collides(copy) ? COLLISION : FREE;
            else
                px = !copy.CheckAngularLimits() ? FORBIDDEN : copy.CheckCollision2D() ? COLLISION : FREE;
            img[y * grid.width + x] = px;
        }
    }
    return img;
}

// Needs first_row <= end_row, as the unsigned difference would wrap. Angles follow the absolute
// row, storage the relative one: with first_row = 2 and width = 10, pixel (4, 3) goes to index 14.
// Strips of adjoining row ranges therefore join up to the full image.
std::vector<std::uint8_t> image_rows_by_kernel(const collision::Scene& scene, Mode mode, const Grid& grid,
                                               std::size_t first_row, std::size_t end_row) {
    const t_real fixed = fixed_angle(scene.GetPose(), mode);
    std::vector<std::uint8_t> img((end_row - first_row) * grid.width);
    for (std::size_t y = first_row; y < end_row; ++y) {
        // A new scratch for each row keeps a row's result independent of the rows computed before
        // it.
        collision::Scratch scratch;
        for (std::size_t x = 0; x < grid.width; ++x) {
            const t_real a4 = grid.a4_start + t_real(x) * grid.a4_step;
            const t_real a2 = grid.a2_start + t_real(y) * grid.a2_step;
            const collision::Pose pose = image_pose(scene.GetPose(), mode, fixed, a4, a2);
            img[(y - first_row) * grid.width + x] = !collision::within_limits(scene, pose)      ? FORBIDDEN
                                                    : collision::collides(scene, pose, scratch) ? COLLISION
                                                                                                : FREE;
        }
    }
    return img;
}

// Covers all rows with one scene, in the same layout as image_by_setters, so the two images can be
// compared element by element.
std::vector<std::uint8_t> image_by_kernel(const InstrumentSpace& space, Mode mode, const Grid& grid) {
    const collision::Scene scene(space);
    return image_rows_by_kernel(scene, mode, grid, 0, grid.height);
}

}  // namespace scene_fixtures
