// The collision kernel: an immutable snapshot of an instrument space (axis offsets, limits,
// component and wall footprint data) and pure functions that place the instrument at a pose and
// give its limit and collision verdicts. A Scene is built once on the calling thread and shared
// read-only by any number of threads; each thread brings its own Scratch, which holds the
// footprints of the last call and reuses those whose frames did not move.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "numerics/numx.h"

class InstrumentSpace;

namespace collision {

// Radians. Index 0 monochromator, 1 sample, 2 analyser.
struct Pose {
    std::array<t_real, 3> in{}, internal{}, out{};
};

// Whether every angle of the pose is a finite number: only such a pose can be placed.
bool finite(const Pose& pose);

// The space's current angles.
Pose pose_of(const InstrumentSpace& space);

// Lower and upper limit of the incoming, internal and outgoing angle.
using t_limits = std::array<std::array<t_real, 2>, 3>;

// The records a scene holds its objects in, read by the image's certified blocks as well as by
// the kernel: the footprints in their axis frames and the frames they are placed in.
namespace footprint {

// Planar rigid frame: rotation by the angle whose cosine and sine are c and s, then the
// translation (x, y). Frames are composed with the arithmetic of the axes' 4x4 chain, term by
// term, so that a frame and the matrix it stands for hold the same numbers.
struct Frame {
    t_real c = 1, s = 0, x = 0, y = 0;
};

using t_poly = std::array<t_vec2, 4>;  // counter-clockwise
using t_circle = std::tuple<t_vec2, t_real>;
using t_box2 = std::pair<t_vec2, t_vec2>;

// A box: the first two rows of its own placement matrix and the corner coordinates of its
// bottom face in its own frame.
struct BoxData {
    std::array<t_real, 8> rows{};
    t_real half_length = 0, half_depth = 0, lower_z = 0;
};

// A cylinder or sphere: the first two rows of its placement (only the translation matters
// for the centre) and its radius.
struct CircleData {
    std::array<t_real, 8> rows{};
    t_real radius = 0;
};

struct AxisData {
    t_real zero_x = 0, zero_y = 0;
    t_limits limits{};
    // Objects of the incoming, internal and outgoing side, in this order; the start indices
    // mark where each side begins (the fourth is the end).
    std::vector<BoxData> boxes;
    std::vector<CircleData> circles;
    std::array<std::size_t, 4> box_start{}, circle_start{};
};

// One wall object: a polygon (box) or a circle (cylinder, sphere), with its box.
struct WallData {
    bool is_poly = false;
    t_poly poly{};
    t_circle circle{};
    t_box2 box{};
};

}  // namespace footprint

// For the instrument space's own limit check, which has no scene.
namespace detail {

// Limits of the three axes, as the limit test reads them.
std::array<t_limits, 3> limits_of(const InstrumentSpace& space);
bool within(const std::array<t_limits, 3>& limits, const Pose& pose);

}  // namespace detail

// One footprint of a tested pair, and the footprint set it is compared in (whose bounding box
// is tested before the pair, as in `collides`).
struct FootprintRef {
    static constexpr std::uint8_t WALL = 3;
    std::uint8_t axis = 0;  // 0 monochromator, 1 sample, 2 analyser, WALL
    bool is_poly = false;
    std::uint32_t index = 0;                     // into the axis's boxes or circles, or the walls
    std::uint8_t first_side = 0, last_side = 0;  // sides of the set (axes only)
};

// Circle against circle, circle (a) against polygon (b), or polygon against polygon.
struct TestedPair {
    FootprintRef a, b;
};

// The names of the objects, kept beside the footprint data for reports (see `name_of`), and
// the identifiers of the axes.
struct SceneNames {
    std::array<std::string, 3> axes;                         // monochromator, sample, analyser
    std::array<std::vector<std::string>, 3> boxes, circles;  // per axis, in the order of AxisData
    std::vector<std::string> walls;                          // in the order of the scene's walls
};

class Scene {
public:
    explicit Scene(const InstrumentSpace& space, t_real eps = 1e-6, int poly_method = 1);
    // Copies only: a copy keeps the serial, which is right for equal contents, whereas a
    // moved-from scene would keep it with its lists emptied.
    Scene(const Scene&) = default;
    Scene& operator=(const Scene&) = default;

    t_real GetEpsilon() const { return m_eps; }
    int GetPolyIntersectionMethod() const { return m_poly_method; }
    // The angles of the space the scene was built from.
    const Pose& GetPose() const { return m_pose; }
    // Distinguishes scenes for the reuse in a Scratch, also when one is built where another was.
    std::uint64_t GetSerial() const { return m_serial; }

    const std::array<footprint::AxisData, 3>& GetAxes() const { return m_axes; }
    const std::vector<footprint::WallData>& GetWalls() const { return m_walls; }
    const std::array<t_limits, 3>& GetLimits() const { return m_limits; }
    // What `tested_pairs` gives, made once here for the distance queries that walk it per pose.
    const std::vector<TestedPair>& GetPairs() const { return m_pairs; }
    const SceneNames& GetNames() const { return m_names; }

private:
    std::uint64_t m_serial = 0;
    t_real m_eps = 1e-6;
    int m_poly_method = 1;
    Pose m_pose{};
    std::array<footprint::AxisData, 3> m_axes{};
    std::array<t_limits, 3> m_limits{};
    std::vector<footprint::WallData> m_walls{};
    std::vector<TestedPair> m_pairs{};
    SceneNames m_names{};
};

// Per thread. Sized for a scene on its first use with it (the only allocation); afterwards a
// call recomputes only the frames that moved since the previous call and the footprints and
// tests that depend on them. Along an image row the monochromator, the walls and their pairs
// stay as they were. Any pose may follow any other: the reuse is keyed on the frames themselves.
struct Scratch {
    struct Angle {
        std::uint64_t bits = 0;
        t_real c = 1, s = 0;
        bool valid = false;
    };
    struct Side {
        footprint::Frame frame{};
        footprint::t_box2 poly_box{}, circle_box{};  // of this side's footprints
        bool valid = false;
    };

    std::uint64_t scene_serial = 0;                // 0: bound to no scene yet
    std::array<std::array<Angle, 3>, 3> angles{};  // [axis][incoming, internal, outgoing]
    std::array<std::array<Side, 3>, 3> sides{};
    std::array<std::vector<footprint::t_poly>, 3> polys{};  // per axis, sides as in AxisData
    std::array<std::vector<footprint::t_circle>, 3> circles{};
    bool mono_walls_valid = false;
    bool mono_walls_hit = false;  // the wall tests that involve only the monochromator

    // Drops everything remembered; the next call computes all afresh.
    void Reset();
};

// Every angle of the pose within its limits; a NaN angle is within none.
bool within_limits(const Scene& scene, const Pose& pose);

// Whether two scenes hold the same footprints, limits and settings, so that every pose gets
// the same verdict in both (their own poses and the objects' names aside). A NaN anywhere makes
// scenes differ.
bool same_objects(const Scene& a, const Scene& b);

// Whether any tested pair of footprints overlaps with the instrument at the pose. A pose with
// an angle that is not finite cannot be placed and counts as a collision. Allocation-free with
// the polygon methods 1 (the default) and 2; method 0 runs the sweep search, which allocates.
bool collides(const Scene& scene, const Pose& pose, Scratch& scratch);

// ----------------------------------------------------------------------------
// the collision test pair by pair
// ----------------------------------------------------------------------------

// Every pair of footprints that `collides` compares: it reports a collision exactly when one
// of these pairs collides.
std::vector<TestedPair> tested_pairs(const Scene& scene);

// Places the footprints of the instrument at the pose into the scratch (with the reuse of
// `collides`): of every side, or only of the sides whose bit 3 * axis + side is set in `sides`
// (the others keep their last place). The pose must be finite.
inline constexpr std::uint16_t all_sides = 0x1ff;
void place(const Scene& scene, const Pose& pose, Scratch& scratch, std::uint16_t sides = all_sides);

// The verdict of one pair for the footprints last placed into the scratch: the same set box
// test and pair test that `collides` runs for it.
bool pair_collides(const Scene& scene, const Scratch& scratch, const TestedPair& pair);

// ----------------------------------------------------------------------------
// closest approach
// ----------------------------------------------------------------------------

// The least distance in the floor plane between the footprints of a tested pair, in the unit of
// the instrument's lengths, and that pair (an index into GetPairs()). Footprints that overlap or
// touch are 0 apart. With a polygon method that switches the box tests off, box pairs are not
// measured either, so that `collides` is true exactly where the distance is 0 (touching aside).
struct Approach {
    static constexpr std::size_t NO_PAIR = std::size_t(-1);
    t_real distance = std::numeric_limits<t_real>::infinity();
    std::size_t pair = NO_PAIR;
};

// The closest approach of the tested pairs with the instrument at the pose: infinite without a
// pair; 0 without a pair named when an angle is not finite (such a pose cannot be placed and
// counts as a collision). Allocation-free with every polygon method; shares the scratch (and
// its reuse) with `collides`.
Approach closest_approach(const Scene& scene, const Pose& pose, Scratch& scratch);

// Whether every tested pair keeps at least `distance` at the pose (closest_approach(...).distance
// >= distance); stops at the first pair nearer than that. A distance that is not above 0 is kept
// by every pose that can be placed; a pose that cannot keeps only a distance of 0 or less.
bool keeps_distance(const Scene& scene, const Pose& pose, Scratch& scratch, t_real distance);

// The distance of one pair for the footprints last placed into the scratch (see `place`).
t_real pair_distance(const Scene& scene, const Scratch& scratch, const TestedPair& pair);

// The name of a footprint: the id of its object, or, for an object without one, its axis, kind
// and place in the scene's lists, counted from 1 ("sample box 2", "wall 3").
const std::string& name_of(const Scene& scene, const FootprintRef& footprint);

}  // namespace collision
