// The collision kernel against the footprints of the 3-D transforms (the reference) and
// against the setter-by-setter protocol that the configuration-space image replaces; its
// limit test at the boundaries; its reuse between calls; its use from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "instrument/collision_scene.h"
#include "instrument/instrument.h"
#include "tests/support/allocation_count.h"
#include "tests/support/reference_collision.h"
#include "tests/support/scene_fixtures.h"

namespace {

using namespace scene_fixtures;
using collision::Pose;
constexpr t_real pi = std::numbers::pi;
constexpr t_real deg = pi / 180;
constexpr t_real nan = std::numeric_limits<t_real>::quiet_NaN();
constexpr t_real inf = std::numeric_limits<t_real>::infinity();

// Lists the nine angles axis by axis, the incoming ones first, then the internal, then the
// outgoing. std::to_string keeps six decimals, so the text locates a position but does not give
// back its exact bits.
std::string describe(const Pose& p) {
    std::string s;
    for (const auto* angles : {&p.in, &p.internal, &p.out})
        for (t_real a : *angles)
            s += std::to_string(a) + " ";
    return s;
}

// Tally of one walk. Both verdicts are counted, not only the differences, because a walk that is
// always free or always colliding would agree trivially. Only the first difference is kept as
// text.
struct Agreement {
    std::size_t positions = 0, hits = 0, differences = 0;
    std::string first_difference;
};

// The kernel, with one scratch over the whole walk, against the reference and against
// CheckCollision2D on the space moved by the setters.
Agreement compare_walk(InstrumentSpace space, const std::vector<Pose>& walk, int method) {
    // The space is a copy owned by this function, so moving it leaves the caller's alone. The
    // method has to be given twice: CheckCollision2D reads it from the space, while the kernel has
    // it from the scene.
    space.SetPolyIntersectionMethod(method);
    const collision::Scene scene(space, 1e-6, method);
    collision::Scratch scratch;
    Agreement r;
    for (const Pose& pose : walk) {
        // Only the reference and CheckCollision2D depend on this call. The kernel's scene was
        // built once before the walk and learns the position from the pose handed to it.
        set_pose(space, pose);
        const bool expected = reference::collides(space, method);
        const bool kernel = collision::collides(scene, pose, scratch);
        const bool member = space.CheckCollision2D();
        ++r.positions;
        r.hits += expected;
        if (kernel != expected || member != expected) {
            // The post-increment is 0 for the first difference only, so the message is put
            // together once, however many positions differ.
            if (r.differences++ == 0)
                r.first_difference = "kernel " + std::to_string(kernel) + ", CheckCollision2D " +
                                     std::to_string(member) + ", reference " + std::to_string(expected) + " at " +
                                     describe(pose);
        }
    }
    return r;
}

TEST(CollisionKernel, AgreesWithTheReferenceOnTheFiles) {
    struct Case {
        std::string file;
        unsigned seed;
    };
    const std::vector<Case> cases{
        {"examples/instrument.xml", 1},
        {"examples/instrument.xml", 2},
        {"tests/instrument/data/small.xml", 3},
    };
    for (const Case& c : cases) {
        const InstrumentSpace space = load_space(c.file);
        // Method 0 walks 1000 positions against 4000 for method 1. The hit bounds scale with that:
        // of 4000 positions more than 200 and fewer than 3800 must collide, of 1000 more than 50
        // and fewer than 950.
        for (int method : {1, 0}) {
            const Agreement r = compare_walk(space, pose_walk(c.seed, method == 1 ? 4000 : 1000), method);
            EXPECT_EQ(r.differences, 0u) << c.file << ", method " << method << ": " << r.first_difference;
            // both verdicts occur, so that the agreement means something
            EXPECT_GT(r.hits, r.positions / 20) << c.file;
            EXPECT_LT(r.hits, r.positions - r.positions / 20) << c.file;
        }
    }
}

TEST(CollisionKernel, AgreesWithTheReferenceOnRandomInstruments) {
    struct Case {
        int method;
        unsigned first_seed, seeds;
        std::size_t positions;
    };
    // Each row is method, first seed, number of seeds, positions per seed. The first row runs
    // seeds 100 to 139 with 400 positions each, 16000 in all.
    const std::vector<Case> cases{{1, 100, 40, 400}, {0, 200, 15, 200}, {2, 300, 10, 200}};
    for (const Case& c : cases) {
        // Hits are summed over all instruments of a method before the bounds are applied, since a
        // single random instrument may well be free, or blocked, at nearly every position.
        // Differences are still checked seed by seed, so that a failure names its instrument.
        Agreement all;
        for (unsigned seed = c.first_seed; seed < c.first_seed + c.seeds; ++seed) {
            const Agreement r = compare_walk(random_space(seed), pose_walk(seed, c.positions), c.method);
            EXPECT_EQ(r.differences, 0u) << "seed " << seed << ", method " << c.method << ": " << r.first_difference;
            all.positions += r.positions;
            all.hits += r.hits;
        }
        EXPECT_GT(all.hits, all.positions / 10) << "method " << c.method;
        EXPECT_LT(all.hits, all.positions - all.positions / 10) << "method " << c.method;
    }
}

// The collision test asked pair by pair: a collision exactly when some tested pair collides,
// for every polygon method.
TEST(CollisionKernel, PairByPairAgreesWithTheWholeTest) {
    for (int method : {1, 0, 2}) {
        std::size_t positions = 0, hits = 0;
        for (unsigned seed = 400; seed < 430; ++seed) {
            const InstrumentSpace space = random_space(seed);
            const collision::Scene scene(space, 1e-6, method);
            const auto pairs = collision::tested_pairs(scene);
            // Two scratches, so that nothing the whole test leaves behind can feed the
            // pair-by-pair answers.
            collision::Scratch whole, by_pair;
            for (const Pose& pose : pose_walk(seed, 150)) {
                const bool expected = collision::collides(scene, pose, whole);
                // The pair queries take no pose: they read the placed objects from the scratch. It
                // therefore has to be placed anew for each pose, before the first pair is asked.
                collision::place(scene, pose, by_pair);
                bool any = false;
                for (const auto& pair : pairs)
                    any = any || collision::pair_collides(scene, by_pair, pair);
                EXPECT_EQ(any, expected) << "seed " << seed << ", method " << method << " at " << describe(pose);
                ++positions;
                hits += expected;
            }
        }
        // 30 seeds of 150 poses give 4500 positions per method, of which more than 450 and fewer
        // than 4050 must collide.
        EXPECT_GT(hits, positions / 10) << "method " << method;
        EXPECT_LT(hits, positions - positions / 10) << "method " << method;
    }
}

// Images of different size can never count as equal: the larger size is the starting count, and
// the differing pixels of the common part are added. Sizes 4 and 6 give at least 6, and the loop
// stops at the shorter image, so it reads past neither.
std::size_t differing_pixels(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    std::size_t n = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n;
}

// Computes each image three ways, by the kernel, by the setters, and by the setters with the
// reference switched on, and demands that the kernel's image equal both others pixel for pixel. No
// tolerance is allowed, so a verdict that flips at a single grid position fails the case.
TEST(KernelImage, EqualsTheSetterProtocol) {
    struct Case {
        std::string name;
        // A factory rather than a space, so that a case loads or generates its instrument only
        // when its turn comes.
        std::function<InstrumentSpace()> space;
        Mode mode;
        Grid grid;
        bool all_values;  // the image shows free, forbidden and colliding pixels
    };
    // The inner lambda copies the file name. It is called long after the outer call has returned,
    // when a reference to the parameter would dangle.
    auto file = [](const std::string& f) { return [f] { return load_space(f); }; };
    auto random = [](unsigned seed) { return [seed] { return random_space(seed); }; };
    // Start, step and count for each of the two directions. 120 steps of 1.5 degrees run from 0 to
    // 178.5, 90 steps of 4 degrees from -180 to 176, and 52 steps of 7 degrees from -180 to 177.
    const Grid fine{0, 1.5 * deg, 120, 0, 1.5 * deg, 120};
    const Grid both_senses{-pi, 4 * deg, 90, -pi, 4 * deg, 90};
    const Grid coarse{-pi, 7 * deg, 52, -pi, 7 * deg, 52};
    const std::vector<Case> cases{
        {"example, kf fixed, 1.5 deg", file("examples/instrument.xml"), Mode::KF_FIXED, fine, true},
        {"example, ki fixed, 1.5 deg", file("examples/instrument.xml"), Mode::KI_FIXED, fine, true},
        {"example, kf fixed, both senses", file("examples/instrument.xml"), Mode::KF_FIXED, both_senses, true},
        {"example, ki fixed, both senses", file("examples/instrument.xml"), Mode::KI_FIXED, both_senses, true},
        {"small, kf fixed", file("tests/instrument/data/small.xml"), Mode::KF_FIXED, both_senses, false},
        {"small, ki fixed", file("tests/instrument/data/small.xml"), Mode::KI_FIXED, coarse, false},
        {"random 7, kf fixed", random(7), Mode::KF_FIXED, both_senses, false},
        {"random 7, ki fixed", random(7), Mode::KI_FIXED, coarse, false},
        {"random 8, kf fixed", random(8), Mode::KF_FIXED, coarse, false},
        {"random 8, ki fixed", random(8), Mode::KI_FIXED, both_senses, false},
        {"random 9, kf fixed", random(9), Mode::KF_FIXED, coarse, false},
        {"random 9, ki fixed", random(9), Mode::KI_FIXED, coarse, false},
    };
    std::size_t collisions = 0, free = 0;
    for (const Case& c : cases) {
        const InstrumentSpace space = c.space();
        const auto kernel = image_by_kernel(space, c.mode, c.grid);
        const auto setters = image_by_setters(space, c.mode, c.grid);
        const auto reference = image_by_setters(space, c.mode, c.grid, true);
        EXPECT_EQ(differing_pixels(kernel, setters), 0u) << c.name;
        EXPECT_EQ(differing_pixels(kernel, reference), 0u) << c.name;

        // One counter for each value a byte can take, so an unexpected pixel value is counted
        // instead of indexing out of range. If the three known values then add up to the image
        // size, no other value occurs.
        std::array<std::size_t, 256> counts{};
        for (std::uint8_t px : kernel)
            ++counts[px];
        EXPECT_EQ(counts[FREE] + counts[FORBIDDEN] + counts[COLLISION], kernel.size()) << c.name;
        if (c.all_values) {
            EXPECT_GT(counts[FREE], 0u) << c.name;
            EXPECT_GT(counts[FORBIDDEN], 0u) << c.name;
            EXPECT_GT(counts[COLLISION], 0u) << c.name;
        }
        collisions += counts[COLLISION];
        free += counts[FREE];
    }
    // Cases without all_values may lack a kind of pixel, so free and colliding pixels are demanded
    // only of all cases together.
    EXPECT_GT(collisions, 0u);
    EXPECT_GT(free, 0u);
}

// Rows of one image computed by several threads on one scene, each with its own scratch, give
// the image of one thread.
TEST(CollisionKernel, SharedSceneAcrossThreads) {
    const InstrumentSpace space = load_space("examples/instrument.xml");
    // Built once and const: the threads share it without a lock, and it has to outlive them.
    const collision::Scene scene(space);
    const Grid grid{-pi, 3 * deg, 120, 0, 3 * deg, 60};
    for (Mode mode : {Mode::KF_FIXED, Mode::KI_FIXED}) {
        const auto single = image_rows_by_kernel(scene, mode, grid, 0, grid.height);
        std::vector<std::uint8_t> parallel(single.size());
        const std::size_t n_threads = 4;
        std::vector<std::thread> threads;
        // The thread number is captured by value, because the loop goes on changing t while the
        // threads run. The rest is captured by reference and stays alive until the joins below.
        for (std::size_t t = 0; t < n_threads; ++t)
            threads.emplace_back([&, t] {
                // Rows are dealt out in turn: of 60 rows, thread 1 computes 1, 5, 9 and so on up
                // to 57. No row belongs to two threads, so they write disjoint bytes of the result
                // and need no lock.
                for (std::size_t y = t; y < grid.height; y += n_threads) {
                    const auto row = image_rows_by_kernel(scene, mode, grid, y, y + 1);
                    // A call for the rows y to y + 1 returns one row, which goes to offset y *
                    // width. Row 5 of this grid fills the bytes 600 to 719.
                    std::copy(row.begin(), row.end(), parallel.begin() + std::ptrdiff_t(y * grid.width));
                }
            });
        // All threads must have finished before the image is compared, and a std::thread destroyed
        // while still joinable would end the program.
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(differing_pixels(single, parallel), 0u);
    }
}

// A scratch used with one scene and then another (also one built in the storage of the first)
// must not answer from what it kept for the first: each call equals a call on a fresh scratch.
TEST(CollisionKernel, ScratchFollowsTheScene) {
    const InstrumentSpace example = load_space("examples/instrument.xml");
    // the example with a wall cylinder where an axis stands: the monochromator's walls differ
    auto blocked_at = [&example](const Axis& axis) {
        // A copy, so the example stays as loaded for the other cases and for the first scene.
        InstrumentSpace space(example);
        // Column 3 of the homogeneous transform is its translation, so elements (0, 3) and (1, 3)
        // are the floor position of the axis.
        const t_mat& frame = axis.GetTrafo();
        auto pillar = std::make_shared<CylinderGeometry>();
        pillar->SetPos(numx::create<t_vec>({frame(0, 3), frame(1, 3), 0}));
        pillar->SetRadius(0.3);
        space.AddWall({pillar}, "pillar");
        return space;
    };
    struct Case {
        std::string name;
        InstrumentSpace other;
    };
    std::vector<Case> cases;
    cases.push_back({"pillar at the monochromator", blocked_at(example.GetInstrument().GetMonochromator())});
    cases.push_back({"pillar at the sample", blocked_at(example.GetInstrument().GetSample())});
    cases.push_back({"another instrument", random_space(12)});

    const std::vector<Pose> walk = pose_walk(21, 300);
    for (const Case& c : cases) {
        // the first scene lives in storage of its own, so that its successor takes its place
        alignas(collision::Scene) unsigned char storage[sizeof(collision::Scene)];
        // Placement new leaves the lifetime to this test: the destructor is called by hand before
        // the storage is used again, and once more at the end of the case.
        collision::Scene* first = new (storage) collision::Scene(example);
        const collision::Scene second(c.other);
        collision::Scratch scratch;
        std::size_t differences = 0, changes = 0;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            // Happens once, at position 150 of 300. The scratch is first filled from the old scene
            // at this very pose, and the new scene then gets the same address and the same
            // question. A scratch that recognised its scene by address alone would repeat the old
            // answer.
            if (i == walk.size() / 2) {
                // rebuilt where the first was, from the other space, and asked the same again
                collision::collides(*first, walk[i], scratch);
                first->~Scene();
                first = new (storage) collision::Scene(c.other);
                collision::Scratch fresh;
                const bool expected = collision::collides(*first, walk[i], fresh);
                differences += collision::collides(*first, walk[i], scratch) != expected;
            }
            // The one scratch alternates between the scenes at every pose, so it always arrives
            // with what the other scene left in it. The fresh scratch gives the answer it has to
            // match.
            for (const collision::Scene* scene : {static_cast<const collision::Scene*>(first), &second}) {
                collision::Scratch fresh;
                const bool expected = collision::collides(*scene, walk[i], fresh);
                differences += collision::collides(*scene, walk[i], scratch) != expected;
            }
            collision::Scratch fa, fb;
            // Counts where the two scenes truly disagree. Without such positions a stale answer
            // would go unnoticed. They can come only from the first half of the walk, as
            // afterwards both scenes are built from the same space.
            changes += collision::collides(*first, walk[i], fa) != collision::collides(second, walk[i], fb);
        }
        first->~Scene();
        EXPECT_EQ(differences, 0u) << c.name;
        EXPECT_GT(changes, 0u) << c.name << ": the two scenes never differ";
    }
}

// The scene keeps what it read: later changes of the space reach only scenes built after them.
TEST(CollisionKernel, SceneIsASnapshot) {
    InstrumentSpace space = load_space("examples/instrument.xml");
    const collision::Scene before(space);
    // This pose is passed to both scenes below. Their verdicts can therefore differ only through
    // the pillar, not through the angle that is changed as well.
    const Pose pose = before.GetPose();
    collision::Scratch scratch;
    // The loaded position must be free, or the collision found after adding the pillar would prove
    // nothing.
    ASSERT_FALSE(collision::collides(before, pose, scratch));

    const t_mat& sample = space.GetInstrument().GetSample().GetTrafo();
    auto pillar = std::make_shared<CylinderGeometry>();
    pillar->SetPos(numx::create<t_vec>({sample(0, 3), sample(1, 3), 0}));
    pillar->SetRadius(0.3);
    space.AddWall({pillar}, "pillar");
    space.GetInstrument().GetMonochromator().SetAxisAngleOut(pose.out[0] + 0.5);

    // The pillar stands on the sample axis by now, yet the earlier scene must still answer as
    // before.
    EXPECT_FALSE(collision::collides(before, pose, scratch));
    const collision::Scene after(space);
    EXPECT_TRUE(collision::collides(after, pose, scratch));
    EXPECT_EQ(after.GetPose().out[0], pose.out[0] + 0.5);
}

// Index of one of the nine angles of a pose: axis 0..2, angle 0 incoming, 1 internal, 2 outgoing.
t_real& angle_of(Pose& pose, int axis, int which) {
    // The conditional yields a reference into the pose, so assigning to the result changes the
    // caller's angle. Any value of which other than 0 and 1 selects the outgoing angle, and axis
    // is not range checked.
    auto& angles = which == 0 ? pose.in : which == 1 ? pose.internal : pose.out;
    return angles[std::size_t(axis)];
}

TEST(CollisionKernel, NonFiniteAnglesCollide) {
    // An instrument without objects has nothing that could collide, so a true verdict below can
    // come only from the angle itself.
    const InstrumentSpace empty;
    const collision::Scene scene(empty);
    collision::Scratch scratch;
    ASSERT_FALSE(collision::collides(scene, Pose{}, scratch));
    for (int axis = 0; axis < 3; ++axis)
        for (int which = 0; which < 3; ++which)
            for (t_real bad : {nan, inf, -inf}) {
                Pose pose{};
                angle_of(pose, axis, which) = bad;
                EXPECT_TRUE(collision::collides(scene, pose, scratch)) << axis << " " << which << " " << bad;
                InstrumentSpace space;
                set_pose(space, pose);
                EXPECT_TRUE(space.CheckCollision2D()) << axis << " " << which << " " << bad;
                // and a finite pose afterwards is free again
                EXPECT_FALSE(collision::collides(scene, Pose{}, scratch));
            }
}

TEST(KernelLimits, BoundariesAndNaN) {
    struct Case {
        std::string name;
        t_real angle;
        bool within;
    };
    const t_real lo = -0.3, hi = 0.7;
    // std::nextafter gives the neighbouring representable number. Together with the cases at the
    // limits themselves it pins the range as closed at both ends, with no tolerance: -0.3 is
    // within, the next number below it is not.
    const std::vector<Case> cases{
        {"at the lower limit", lo, true},
        {"one step below the lower limit", std::nextafter(lo, -inf), false},
        {"at the upper limit", hi, true},
        {"one step above the upper limit", std::nextafter(hi, inf), false},
        {"inside", 0.2, true},
        {"NaN", nan, false},
        {"infinite", inf, false},
        {"minus infinite", -inf, false},
    };
    for (int axis = 0; axis < 3; ++axis)
        for (int which = 0; which < 3; ++which)
            for (const Case& c : cases) {
                // A fresh space for each case, so only one of the nine angles has narrowed limits.
                // The other eight stay at 0 within their defaults and cannot decide the verdict.
                InstrumentSpace space;
                Instrument& instr = space.GetInstrument();
                Axis* axes[3] = {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
                Axis& ax = *axes[axis];
                switch (which) {
                    case 0: ax.SetAxisAngleInLowerLimit(lo), ax.SetAxisAngleInUpperLimit(hi); break;
                    case 1: ax.SetAxisAngleInternalLowerLimit(lo), ax.SetAxisAngleInternalUpperLimit(hi); break;
                    default: ax.SetAxisAngleOutLowerLimit(lo), ax.SetAxisAngleOutUpperLimit(hi); break;
                }
                // Built after the limits are set, because a scene keeps what it read when it was
                // constructed.
                const collision::Scene scene(space);
                Pose pose{};
                angle_of(pose, axis, which) = c.angle;
                const std::string where =
                    c.name + ", axis " + std::to_string(axis) + ", angle " + std::to_string(which);
                EXPECT_EQ(collision::within_limits(scene, pose), c.within) << where;
                set_pose(space, pose);
                EXPECT_EQ(space.CheckAngularLimits(), c.within) << where;
            }
}

// A limit that is not a number admits no angle: a corrupted limit must not act as no limit.
TEST(KernelLimits, NaNLimitAdmitsNothing) {
    InstrumentSpace space;
    // Every ordered comparison with NaN is false. A check asking whether the angle exceeds the
    // limit would let everything pass, whereas one asking whether it lies within refuses. The
    // other limits stay at their defaults, so the zero pose fails on this one alone.
    space.GetInstrument().GetSample().SetAxisAngleOutUpperLimit(nan);
    EXPECT_FALSE(space.CheckAngularLimits());
    EXPECT_FALSE(collision::within_limits(collision::Scene(space), Pose{}));
}

TEST(CollisionKernel, NoAllocationPerPosition) {
    struct Case {
        std::string name;
        InstrumentSpace space;
    };
    std::vector<Case> cases;
    cases.push_back({"example", load_space("examples/instrument.xml")});
    cases.push_back({"random", random_space(11)});
    for (const Case& c : cases) {
        const collision::Scene scene(c.space);
        collision::Scratch scratch;
        const std::vector<Pose> walk = pose_walk(5, 2000);
        collision::collides(scene, walk[0], scratch);  // sizes the scratch
        std::size_t hits = 0, within = 0;
        // Taken after the scene, the walk and the first call, whose allocations are allowed. The
        // loop only adds to counters, so whatever is counted from here on comes from the kernel.
        const std::size_t before = allocation_count::total();
        for (const Pose& pose : walk) {
            within += collision::within_limits(scene, pose);
            hits += collision::collides(scene, pose, scratch);
        }
        EXPECT_EQ(allocation_count::total() - before, 0u) << c.name;
        // Both verdicts must occur, so that free as well as colliding positions are shown to need
        // no allocation.
        EXPECT_GT(hits, 0u) << c.name;
        EXPECT_LT(hits, walk.size()) << c.name;
        EXPECT_GT(within, 0u) << c.name;
    }
}

// ----------------------------------------------------------------------------
// closest approach
// ----------------------------------------------------------------------------

struct ApproachAgreement {
    std::size_t positions = 0, hits = 0, differences = 0;
    std::string first_difference;

    // Several checks are made per position, so differences can exceed positions. The counter is
    // touched only if the check failed, and only the first failure's text is kept.
    void Note(bool differs, const std::string& what) {
        if (differs && differences++ == 0)
            first_difference = what;
    }
};

// The kernel's closest approach against the brute force on the 3-D transforms; a collision
// exactly where the distance is 0; the pair it names is that far apart; and the bounded query
// agrees at the distance itself (kept) and one step beyond it (not kept).
ApproachAgreement compare_approach(InstrumentSpace space, const std::vector<Pose>& walk, int method) {
    // The method goes straight to the scene and to the reference. The space's own setting is left
    // alone, as its CheckCollision2D is not asked here.
    const collision::Scene scene(space, 1e-6, method);
    // The verdict gets its own scratch, so that the first still holds the placement made by
    // closest_approach when the named pair is measured from it.
    collision::Scratch scratch, verdict;
    ApproachAgreement r;
    for (const Pose& pose : walk) {
        set_pose(space, pose);
        const t_real expected = reference::closest_approach(space, method);
        const collision::Approach got = collision::closest_approach(scene, pose, scratch);
        const bool hit = collision::collides(scene, pose, verdict);
        const std::string at = " at " + describe(pose);
        ++r.positions;
        r.hits += hit;
        // Written as a negated comparison so that a NaN distance counts as a difference. The
        // tolerance grows with the distance: 1e-9 at 0 and 5e-9 at 4.
        r.Note(!(std::abs(got.distance - expected) <= 1e-9 * (1 + expected)),
               "distance " + std::to_string(got.distance) + ", brute force " + std::to_string(expected) + at);
        r.Note(hit != (got.distance == 0),
               "collides " + std::to_string(hit) + ", distance " + std::to_string(got.distance) + at);
        // NO_PAIR is no index into the pairs, so the checks below have to be skipped. A finite
        // distance must name the pair it belongs to.
        if (got.pair == collision::Approach::NO_PAIR) {
            r.Note(std::isfinite(got.distance), "a distance without a pair" + at);
            continue;
        }
        // Compared exactly, without a tolerance. It has to come before the keeps_distance calls,
        // which are given the same scratch.
        r.Note(collision::pair_distance(scene, scratch, scene.GetPairs()[got.pair]) != got.distance,
               "the named pair lies at another distance" + at);
        const t_real d = got.distance;
        // The bound is inclusive. For a distance of 4, the bounds 4 and 2 are kept and the next
        // number above 4 is not.
        r.Note(!collision::keeps_distance(scene, pose, scratch, d), "the distance itself is not kept" + at);
        r.Note(collision::keeps_distance(scene, pose, scratch, std::nextafter(d, inf)),
               "one step beyond the distance " + std::to_string(d) + " is kept" + at);
        // At distance 0 the half would be 0 again, which the first of the three queries has
        // already asked.
        r.Note(d > 0 && !collision::keeps_distance(scene, pose, scratch, d / 2), "half the distance is not kept" + at);
    }
    return r;
}

TEST(ClosestApproach, AgreesWithTheBruteForceOnTheExample) {
    const InstrumentSpace space = load_space("examples/instrument.xml");
    for (unsigned seed : {31u, 32u}) {
        const ApproachAgreement r = compare_approach(space, pose_walk(seed, 3000), 1);
        EXPECT_EQ(r.differences, 0u) << "seed " << seed << ": " << r.first_difference;
        EXPECT_GT(r.hits, r.positions / 20);
        EXPECT_LT(r.hits, r.positions - r.positions / 20);
    }
}

TEST(ClosestApproach, AgreesWithTheBruteForceOnRandomInstruments) {
    for (int method : {1, 0, 2}) {
        ApproachAgreement all;
        for (unsigned seed = 500; seed < 530; ++seed) {
            const ApproachAgreement r = compare_approach(random_space(seed), pose_walk(seed, 150), method);
            EXPECT_EQ(r.differences, 0u) << "seed " << seed << ", method " << method << ": " << r.first_difference;
            all.positions += r.positions;
            all.hits += r.hits;
        }
        EXPECT_GT(all.hits, all.positions / 10) << "method " << method;
        EXPECT_LT(all.hits, all.positions - all.positions / 10) << "method " << method;
    }
}

TEST(ClosestApproach, APoseThatCannotBePlacedIsAtDistanceZero) {
    const InstrumentSpace space = load_space("examples/instrument.xml");
    const collision::Scene scene(space);
    collision::Scratch scratch;
    for (t_real bad : {nan, inf, -inf}) {
        Pose pose = scene.GetPose();
        // Only the sample's outgoing angle is spoiled; the rest is the scene's own pose.
        pose.out[1] = bad;
        const collision::Approach got = collision::closest_approach(scene, pose, scratch);
        EXPECT_EQ(got.distance, 0) << bad;
        EXPECT_EQ(got.pair, collision::Approach::NO_PAIR) << bad;
        // Distance 0 fails any positive bound but still satisfies a bound of 0.
        EXPECT_FALSE(collision::keeps_distance(scene, pose, scratch, 0.01)) << bad;
        EXPECT_TRUE(collision::keeps_distance(scene, pose, scratch, 0)) << bad;
    }
    // and the scene's own (free) pose afterwards is apart again
    EXPECT_GT(collision::closest_approach(scene, scene.GetPose(), scratch).distance, 0);

    // With parentheses in place of the braces this line would declare a function.
    const collision::Scene empty{InstrumentSpace()};
    const collision::Approach none = collision::closest_approach(empty, Pose{}, scratch);
    // NO_PAIR goes with two distances: infinity when there is no pair to measure, 0 when the pose
    // cannot be placed. A caller has to look at the distance to tell them apart.
    EXPECT_EQ(none.distance, inf);
    EXPECT_EQ(none.pair, collision::Approach::NO_PAIR);
}

TEST(ClosestApproach, NoAllocationPerPosition) {
    const InstrumentSpace space = load_space("examples/instrument.xml");
    const collision::Scene scene(space);
    collision::Scratch scratch;
    const std::vector<Pose> walk = pose_walk(6, 2000);
    collision::closest_approach(scene, walk[0], scratch);  // sizes the scratch
    std::size_t apart = 0, kept = 0;
    const std::size_t before = allocation_count::total();
    for (const Pose& pose : walk) {
        apart += collision::closest_approach(scene, pose, scratch).distance > 0;
        kept += collision::keeps_distance(scene, pose, scratch, 0.2);
    }
    EXPECT_EQ(allocation_count::total() - before, 0u);
    // A position that keeps 0.2 is also apart, so kept cannot exceed apart. The strict comparison
    // demands positions nearer than 0.2 that do not collide, where the bounded query has to refuse
    // without a collision to go by.
    EXPECT_GT(apart, kept);
    EXPECT_GT(kept, 0u);
}

}  // namespace
