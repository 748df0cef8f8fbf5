// Collision check of the example instrument at random angle positions and along image rows:
// the setter-by-setter protocol (set the angles, then CheckCollision2D) against the kernel
// (pose -> verdict on one scene), with and without the reuse between calls, the closest
// approach of the tested pairs and its bounded form, and the former check from the 3-D
// transforms. With --export FILE it also writes the scene, the positions and
// the verdicts as JSON for the shapely reference (benchmarks/collision_shapely.py).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/measure.h"
#include "instrument/collision_scene.h"
#include "instrument/geometry.h"
#include "instrument/instrument.h"
#include "tests/support/reference_collision.h"

namespace {

// Positions are generated once, their expected verdicts come from reference::collides before any
// timing, and each timed case then either compares its answer with those verdicts or only adds it
// to a sink. The setter cases write the angles into an InstrumentSpace before each call, while the
// kernel cases read prebuilt poses and share one scratch object. The starting pose has to be taken
// right after loading, because the first loop over positions overwrites the angles of the space. A
// differing verdict makes the run fail and also suppresses the export.
constexpr t_real deg = std::numbers::pi / 180.;

// The six angles the check is asked about; the incoming angles keep their file values.
struct Position {
    // All six are in radians, since both generators multiply their degree ranges by deg.
    t_real mono_internal, mono_out, sample_internal, sample_out, ana_internal, ana_out;
};

// The fixed seed gives repeated runs of one build the same positions, so their timings and
// colliding counts can be compared. The order of the draws below is part of that sequence:
// swapping two of them changes every position.
std::vector<Position> random_positions(std::size_t n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<t_real> a2(10 * deg, 140 * deg), a3(-180 * deg, 180 * deg),
        a4(-125 * deg, 125 * deg), a6(-140 * deg, 140 * deg);
    std::vector<Position> pos(n);
    for (Position& p : pos) {
        p.mono_out = a2(rng);
        // The monochromator and analyser internal angles are tied to half their out angle, while
        // the sample's internal angle is drawn on its own; a position therefore has four
        // independent values, not six.
        p.mono_internal = p.mono_out / 2;
        p.sample_internal = a3(rng);
        p.sample_out = a4(rng);
        p.ana_out = a6(rng);
        p.ana_internal = p.ana_out / 2;
    }
    return pos;
}

// Leaves the space at this position until the next call, so whatever is asked of the space
// afterwards refers to the last position set. All six setters run each time, which makes the
// result independent of the position before.
void set_angles(InstrumentSpace& space, const Position& p) {
    Instrument& instr = space.GetInstrument();
    instr.GetMonochromator().SetAxisAngleInternal(p.mono_internal);
    instr.GetMonochromator().SetAxisAngleOut(p.mono_out);
    instr.GetSample().SetAxisAngleInternal(p.sample_internal);
    instr.GetSample().SetAxisAngleOut(p.sample_out);
    instr.GetAnalyser().SetAxisAngleInternal(p.ana_internal);
    instr.GetAnalyser().SetAxisAngleOut(p.ana_out);
}

// Kernel counterpart of set_angles: everything not overwritten here, such as the incoming angles,
// comes from base. Both arrays are in the order monochromator, sample, analyser, and swapping
// entries would make the kernel verdicts disagree with the setter ones.
collision::Pose pose_at(const collision::Pose& base, const Position& p) {
    collision::Pose pose = base;
    pose.internal = {p.mono_internal, p.sample_internal, p.ana_internal};
    pose.out = {p.mono_out, p.sample_out, p.ana_out};
    return pose;
}

// Image rows with kf fixed: a2 constant along a row, a4 running, the analyser at its angle.
std::vector<Position> row_positions(std::size_t n, t_real ana_out) {
    // The count is rounded to whole rows, so it can differ from n: 4096 gives 16 rows, 1000 gives
    // 3 rows or 768 positions, and 100 still gives one full row of 256. Callers must therefore
    // index with the size of the result, not with n.
    const std::size_t width = 256, height = std::max<std::size_t>(1, n / width);
    std::vector<Position> pos;
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x) {
            Position p{};
            // Both ranges leave out their upper end. With 16 rows a2 advances by 130/16 = 8.125
            // degrees, from 10 to 131.875; a4 advances by 250/256, about 0.98 degrees, and stops
            // just short of 125.
            p.mono_out = 10 * deg + t_real(y) * (130 * deg / t_real(height));
            p.sample_out = -125 * deg + t_real(x) * (250 * deg / t_real(width));
            p.ana_out = ana_out;
            p.mono_internal = p.mono_out / 2;
            p.sample_internal = p.sample_out / 2;
            p.ana_internal = p.ana_out / 2;
            // x runs in the inner loop, so neighbouring entries differ only in the two sample
            // angles, except at a row change. The reuse between kernel calls is measured on this
            // order.
            pos.push_back(p);
        }
    return pos;
}

// The limits take precedence: outside them the value is 240 even if hit is true. That is why
// callers may skip the collision check there and pass false without changing the pixel.
std::uint8_t pixel(bool within, bool hit) { return !within ? 240 : hit ? 255 : 0; }

struct Case {
    std::string name;
    // Called through std::function, so the same kind of indirect call is part of every case's
    // time.
    std::function<void(std::size_t)> body;  // one call at position i
};

// Runs the cases interleaved, each once over all positions per repetition, after one warm-up
// pass, so that a machine shared with other work slows all of them alike; prints and returns
// the median time per call of each case.
std::vector<double> measure(const std::vector<Case>& cases, std::size_t n, int repeats) {
    // The warm-up calls the real bodies, so their side effects count too: anything a body tallies
    // is tallied repeats + 1 times per position, not repeats times.
    for (const Case& c : cases)
        for (std::size_t i = 0; i < n; ++i)
            c.body(i);
    std::vector<std::vector<double>> times(cases.size());
    for (int rep = 0; rep < repeats; ++rep)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            // The clock is read around a whole pass rather than around single calls, which keeps
            // its own cost out of the per-call figure; the division by n follows below.
            const auto t0 = std::chrono::steady_clock::now();
            for (std::size_t i = 0; i < n; ++i)
                cases[k].body(i);
            const auto t1 = std::chrono::steady_clock::now();
            times[k].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n));
        }

    std::vector<double> medians;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        // The median keeps a few disturbed repetitions from shifting the result. Results are
        // pushed in the order of cases, which the caller relies on to find a time by its case's
        // index.
        medians.push_back(bench::median(times[k]));
        std::cout << "bench_collision/" << std::left << std::setw(42) << cases[k].name << std::right << std::setw(10)
                  << n * std::size_t(repeats) << " iterations " << std::fixed << std::setprecision(1) << std::setw(10)
                  << medians.back() << " ns per call" << std::endl;
    }
    return medians;
}

const char* type_name(GeometryType type) {
    switch (type) {
        case GeometryType::BOX: return "box";
        case GeometryType::CYLINDER: return "cylinder";
        case GeometryType::SPHERE: return "sphere";
    }
    return "?";
}

// Writes one JSON object without a trailing separator; the caller places the commas. side is -1
// for walls and 0, 1 or 2 for components on the incoming, internal or outgoing side of an axis.
void export_object(std::ostream& out, const Geometry& obj, const std::string& owner, int side) {
    out << "{\"owner\": \"" << owner << "\", \"side\": " << side << ", \"type\": \"" << type_name(obj.GetType())
        << "\", \"trafo\": [";
    const t_mat& G = obj.GetTrafo();
    // The matrix is flattened row by row into 16 numbers. i + j is zero only for the very first
    // element, so that one alone gets no comma before it.
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t j = 0; j < 4; ++j)
            out << (i + j ? ", " : "") << G(i, j);
    out << "]";
    if (obj.GetType() == GeometryType::BOX) {
        const auto& box = static_cast<const BoxGeometry&>(obj);
        out << ", \"length\": " << box.GetLength() << ", \"depth\": " << box.GetDepth()
            << ", \"height\": " << box.GetHeight();
    } else if (obj.GetType() == GeometryType::CYLINDER) {
        out << ", \"radius\": " << static_cast<const CylinderGeometry&>(obj).GetRadius();
    } else {
        // Reached for every type that is neither box nor cylinder, so a new geometry type needs
        // its own branch before this cast, as well as a name in type_name.
        out << ", \"radius\": " << static_cast<const SphereGeometry&>(obj).GetRadius();
    }
    out << "}";
}

// Scene, positions and verdicts, for a reference implementation to compute the same checks.
void export_json(const std::string& file, const InstrumentSpace& space, const std::vector<Position>& pos,
                 const std::vector<char>& verdicts) {
    std::ofstream out(file);
    // 17 significant digits are enough to read a double back exactly, so rounding in the file
    // cannot tip a borderline verdict.
    out << std::setprecision(17);
    out << "{\n\"objects\": [\n";
    // Shared by the wall loop and the component loops, because both fill the same array: the first
    // component needs a comma exactly when a wall was written before it.
    bool first = true;
    for (const auto& wall : space.GetWalls()) {
        out << (first ? "" : ",\n");
        export_object(out, *wall, "wall", -1);
        first = false;
    }
    const Instrument& instr = space.GetInstrument();
    const Axis* axes[3] = {&instr.GetMonochromator(), &instr.GetSample(), &instr.GetAnalyser()};
    const AxisAngle sides[3] = {AxisAngle::INCOMING, AxisAngle::INTERNAL, AxisAngle::OUTGOING};
    for (const Axis* axis : axes)
        for (int s = 0; s < 3; ++s)
            for (const auto& obj : axis->GetComps(sides[s])) {
                out << (first ? "" : ",\n");
                export_object(out, *obj, axis->GetId(), s);
                first = false;
            }
    out << "\n],\n\"axes\": [\n";
    for (int a = 0; a < 3; ++a) {
        const t_vec& zero = axes[a]->GetZeroPos();
        out << "{\"id\": \"" << axes[a]->GetId() << "\", \"pos\": [" << zero[0] << ", " << zero[1]
            << "], \"angle_in\": " << axes[a]->GetAxisAngleIn() << "}" << (a < 2 ? ",\n" : "\n");
    }
    out << "],\n\"positions\": [\n";
    for (std::size_t i = 0; i < pos.size(); ++i) {
        const Position& p = pos[i];
        // A position is a bare array in this fixed order, with verdicts matched to positions by
        // index alone; a reader depends on both.
        out << "[" << p.mono_internal << ", " << p.mono_out << ", " << p.sample_internal << ", " << p.sample_out << ", "
            << p.ana_internal << ", " << p.ana_out << "]" << (i + 1 < pos.size() ? ",\n" : "\n");
    }
    out << "],\n\"verdicts\": [";
    for (std::size_t i = 0; i < verdicts.size(); ++i)
        out << (i ? ", " : "") << (verdicts[i] ? "true" : "false");
    out << "]\n}\n";
}

}  // namespace

// Returns 1 if the instrument cannot be loaded or a verdict differs, 2 if the sink stayed at zero,
// and 0 otherwise.
int main(int argc, char** argv) {
    std::string file = std::string(MOVRANE_SOURCE_DIR) + "/examples/instrument.xml";
    std::string export_file;
    std::size_t n = 4096;
    int repeats = 15;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--export" && i + 1 < argc)
            export_file = argv[++i];
        else if (arg == "--positions" && i + 1 < argc)
            n = std::stoul(argv[++i]);
        else if (arg == "--repeats" && i + 1 < argc)
            repeats = std::stoi(argv[++i]);
        else
            file = arg;
    }

    InstrumentSpace space;
    if (const auto [ok, msg] = InstrumentSpace::load(file, space); !ok) {
        std::cerr << msg << std::endl;
        return 1;
    }
    const std::vector<Position> pos = random_positions(n);
    const collision::Pose base = collision::pose_of(space);
    // Index 2 is the analyser, as in pose_at. Its out angle from the file is held for all rows,
    // whereas the random positions vary it.
    const std::vector<Position> rows = row_positions(n, base.out[2]);
    const std::size_t n_rows = rows.size();

    std::vector<char> verdicts(n);
    for (std::size_t i = 0; i < n; ++i) {
        set_angles(space, pos[i]);
        verdicts[i] = reference::collides(space);
    }
    std::vector<std::uint8_t> row_pixels(n_rows);
    for (std::size_t i = 0; i < n_rows; ++i) {
        set_angles(space, rows[i]);
        // The reference is asked even outside the limits, where pixel ignores its answer; this
        // loop is not timed, so the extra work does not matter.
        row_pixels[i] = pixel(space.CheckAngularLimits(), reference::collides(space));
    }
    std::size_t colliding = 0;
    for (char v : verdicts)
        colliding += v ? 1 : 0;
    std::cout << "bench_collision: " << file << ", " << n << " positions, " << colliding << " colliding" << std::endl;

    // A second space for the sweep-based polygon test; it shares the geometry objects.
    InstrumentSpace space_sweep(space);
    space_sweep.SetPolyIntersectionMethod(0);

    const collision::Scene scene(space);
    // Holds what the kernel keeps from one call to the next. All kernel cases share it, so each
    // one starts with whatever the case before left there, unless it calls Reset first.
    collision::Scratch scratch;
    std::vector<collision::Pose> poses, row_poses;
    for (const Position& p : pos)
        poses.push_back(pose_at(base, p));
    for (const Position& p : rows)
        row_poses.push_back(pose_at(base, p));

    std::size_t sink = 0, mismatches = 0;
    auto check = [&](bool got, bool expected) {
        // Counts comparisons, not positions: with 15 repeats, one position wrong in one case adds
        // 16, including the warm-up pass.
        mismatches += got != expected;
        sink += got;
    };
    // The bodies capture by reference, so the spaces, poses and scratch must outlive the
    // measurement. The names double as lookup keys for the ratios printed at the end.
    const std::vector<Case> cases{
        {"check (set angles, CheckCollision2D)",
         [&](std::size_t i) {
             set_angles(space, pos[i]);
             check(space.CheckCollision2D(), verdicts[i]);
         }},
        {"check, sweep method",
         [&](std::size_t i) {
             set_angles(space_sweep, pos[i]);
             // Goes to the sink only: a sweep result that differs from the reference is not
             // counted as a mismatch.
             sink += space_sweep.CheckCollision2D();
         }},
        {"limits (set angles, CheckAngularLimits)",
         [&](std::size_t i) {
             set_angles(space, pos[i]);
             sink += space.CheckAngularLimits();
         }},
        {"reference (set angles, 3-D footprints)",
         [&](std::size_t i) {
             set_angles(space, pos[i]);
             check(reference::collides(space), verdicts[i]);
         }},
        {"kernel, random positions",
         [&](std::size_t i) { check(collision::collides(scene, poses[i], scratch), verdicts[i]); }},
        {"kernel, random positions, nothing kept",
         [&](std::size_t i) {
             // Inside the timed body on purpose, so the cost of resetting belongs to the time
             // without reuse.
             scratch.Reset();
             check(collision::collides(scene, poses[i], scratch), verdicts[i]);
         }},
        {"closest approach, random positions",
         [&](std::size_t i) {
             // A distance of exactly zero stands for a collision, which lets this case be held to
             // the same verdicts.
             check(collision::closest_approach(scene, poses[i], scratch).distance == 0, verdicts[i]);
         }},
        {"keeps 0.1 apart, random positions",
         [&](std::size_t i) { sink += collision::keeps_distance(scene, poses[i], scratch, 0.1); }},
        {"row pixel, reference setters",
         [&](std::size_t i) {
             // The modulo wraps when there are fewer row positions than n: with n = 1000, indices
             // 768 to 999 repeat the first 232.
             set_angles(space, rows[i % n_rows]);
             const bool within = space.CheckAngularLimits();
             const auto px = pixel(within, within && reference::collides(space));
             // Only hit or no hit is compared, so 240 against 0 counts as agreement; a difference
             // in the limits shows up only where it hides or adds a collision.
             check(px == 255, row_pixels[i % n_rows] == 255);
         }},
        {"row pixel, setters and CheckCollision2D",
         [&](std::size_t i) {
             set_angles(space, rows[i % n_rows]);
             const bool within = space.CheckAngularLimits();
             const auto px = pixel(within, within && space.CheckCollision2D());
             check(px == 255, row_pixels[i % n_rows] == 255);
         }},
        {"row pixel, kernel",
         [&](std::size_t i) {
             const collision::Pose& pose = row_poses[i % n_rows];
             const bool within = collision::within_limits(scene, pose);
             const auto px = pixel(within, within && collision::collides(scene, pose, scratch));
             check(px == 255, row_pixels[i % n_rows] == 255);
         }},
        {"row pixel, kernel, nothing kept",
         [&](std::size_t i) {
             const collision::Pose& pose = row_poses[i % n_rows];
             scratch.Reset();
             const bool within = collision::within_limits(scene, pose);
             const auto px = pixel(within, within && collision::collides(scene, pose, scratch));
             check(px == 255, row_pixels[i % n_rows] == 255);
         }},
    };
    const std::vector<double> times = measure(cases, n, repeats);
    const auto t = [&](const std::string& name) {
        // The name must match a case exactly. Otherwise find_if returns the end and the index lies
        // one past the last time, so rename a case and its uses below together.
        const auto it = std::find_if(cases.begin(), cases.end(), [&](const Case& c) { return c.name == name; });
        return times[std::size_t(it - cases.begin())];
    };
    std::cout << std::fixed << std::setprecision(2)
              << "bench_collision: random positions: the setter protocol (set angles, CheckCollision2D) takes "
              << t("check (set angles, CheckCollision2D)") / t("kernel, random positions")
              << " times the kernel with reuse, "
              << t("check (set angles, CheckCollision2D)") / t("kernel, random positions, nothing kept")
              << " times without; the former check from the 3-D footprints "
              << t("reference (set angles, 3-D footprints)") / t("kernel, random positions") << " times" << std::endl;
    std::cout << "bench_collision: image rows: the setter protocol (set angles, CheckAngularLimits, "
              << "CheckCollision2D) takes " << t("row pixel, setters and CheckCollision2D") / t("row pixel, kernel")
              << " times the kernel with reuse, "
              << t("row pixel, setters and CheckCollision2D") / t("row pixel, kernel, nothing kept")
              << " times without; the former check from the 3-D footprints "
              << t("row pixel, reference setters") / t("row pixel, kernel") << " times" << std::endl;

    if (mismatches) {
        std::cerr << "bench_collision: " << mismatches << " verdicts differ from the reference" << std::endl;
        return 1;
    }
    if (!export_file.empty())
        export_json(export_file, space, pos, verdicts);
    return sink == 0 ? 2 : 0;  // the sink keeps the measured calls alive
}
