// Queries on a finished mesh are const and may run on several threads at once (scripts plan the
// moves of a scan that way): each thread must get exactly the answers of a sequential run, and
// under ThreadSanitizer no data race may show, also in the copies of the instrument space that
// the queries make, nor when another thread rebuilds the mesh meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "paths/move_check.h"
#include "paths/paths_builder.h"

namespace {

constexpr t_real deg = std::numbers::pi / 180;

struct Answer {
    bool ok = false;
    std::vector<std::size_t> roadmap;
    std::vector<t_vec2> vertices;

    bool operator==(const Answer& other) const {
        if (ok != other.ok || roadmap != other.roadmap || vertices.size() != other.vertices.size())
            return false;
        for (std::size_t i = 0; i < vertices.size(); ++i)
            if (vertices[i][0] != other.vertices[i][0] || vertices[i][1] != other.vertices[i][1])
                return false;
        return true;
    }
};

Answer ask(const PathsBuilder& b, const t_vec2& from, const t_vec2& to) {
    const InstrumentPath path = b.FindPath(from[1], from[0], to[1], to[0], PathStrategy::PENALISE_WALLS);
    return {path.ok, path.voronoi_indices, b.GetPathVertices(path, true, false)};
}

// The whole mesh workflow, as a script runs it.
void build_mesh(PathsBuilder& b, t_real step) {
    ASSERT_TRUE(b.CalculateConfigSpace(step, step));
    ASSERT_TRUE(b.CalculateWallsIndexTree());
    ASSERT_TRUE(b.CalculateWallContours(true, false));
    ASSERT_TRUE(b.CalculateLineSegments(false));
    ASSERT_TRUE(b.CalculateVoronoi(true, VoronoiBackend::BOOST, true));
}

// Free pixel centres as angles, in pairs.
std::vector<t_vec2> free_ends(const PathsBuilder& b, std::size_t n) {
    const auto& img = b.GetImage();
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> ux(0, img.GetWidth() - 1), uy(0, img.GetHeight() - 1);
    std::vector<t_vec2> ends;
    while (ends.size() < n) {
        const std::size_t x = ux(rng), y = uy(rng);
        if (img.GetPixel(x, y) != 0)
            continue;
        t_vec2 pix;
        pix[0] = t_real(x) + 0.5;
        pix[1] = t_real(y) + 0.5;
        ends.push_back(b.PixelToAngle(pix, false, false));
    }
    return ends;
}

InstrumentSpace example() {
    InstrumentSpace space;
    const auto [loaded, msg] =
        InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/examples/instrument.xml", space);
    EXPECT_TRUE(loaded) << msg;
    return space;
}

// The mesh of the space with a minimum wall distance of 2 deg.
PathsBuilder example_mesh(const InstrumentSpace& space, t_real step) {
    PathsBuilder b;
    b.SetInstrumentSpace(&space);
    b.SetMinDistToWalls(2 * deg);
    build_mesh(b, step);
    return b;
}

TEST(ConcurrentQueries, EveryThreadGetsTheSequentialAnswers) {
    const InstrumentSpace space = example();
    PathsBuilder b = example_mesh(space, 1 * deg);

    const std::vector<t_vec2> ends = free_ends(b, 24);
    std::vector<Answer> sequential;
    std::size_t found = 0;
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2) {
        sequential.push_back(ask(b, ends[i], ends[i + 1]));
        found += sequential.back().ok && !sequential.back().vertices.empty();
    }
    ASSERT_GE(found * 2, sequential.size()) << "too few paths to compare";

    constexpr std::size_t threads = 4;
    std::vector<std::vector<Answer>> got(threads, std::vector<Answer>(sequential.size()));
    std::vector<std::thread> pool;
    for (std::size_t t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // each thread walks the pairs from another place, so that different queries overlap
            for (std::size_t k = 0; k < sequential.size(); ++k) {
                const std::size_t q = (k + t * 3) % sequential.size();
                got[t][q] = ask(b, ends[2 * q], ends[2 * q + 1]);
            }
        });
    for (auto& th : pool)
        th.join();
    for (std::size_t t = 0; t < threads; ++t)
        for (std::size_t q = 0; q < sequential.size(); ++q)
            EXPECT_TRUE(got[t][q] == sequential[q]) << "thread " << t << ", query " << q;
}

// A script thread may clear and rebuild the mesh while others query it: the queries wait for the
// rebuild or it for them, and each answers as on the finished mesh of the one or the other.
TEST(ConcurrentQueries, RebuildsWaitForQueriesAndQueriesForRebuilds) {
    const InstrumentSpace space = example();
    PathsBuilder b = example_mesh(space, 2 * deg);
    const std::vector<t_vec2> ends = free_ends(b, 12);
    std::vector<Answer> sequential;
    for (std::size_t i = 0; i + 1 < ends.size(); i += 2)
        sequential.push_back(ask(b, ends[i], ends[i + 1]));

    const PathsBuilder finished(b);
    // the move check reads the mesh without the interpreter lock too
    const MoveCheck check(b), finished_check(finished);
    std::atomic<bool> rebuilding{true};
    std::atomic<std::size_t> answers{0};
    std::vector<std::thread> pool;
    std::vector<std::string> wrong(2);
    for (std::size_t t = 0; t < wrong.size(); ++t)
        pool.emplace_back([&, t] {
            // at least one round after the rebuilds, so that the finished mesh is asked too
            for (bool last = false; !last;) {
                last = !rebuilding;
                for (std::size_t q = 0; q < sequential.size(); ++q) {
                    const Answer got = ask(b, ends[2 * q], ends[2 * q + 1]);
                    ++answers;
                    // between the steps a query may find another mesh's part (no roadmap, no
                    // wall index); what it returns must still be free
                    for (const t_vec2& v : got.vertices)
                        if (finished.DoesPositionCollide(v, false)) {
                            wrong[t] += " " + std::to_string(q);
                            break;
                        }
                    if (check.FirstBlocked(got.vertices, 0.01) != finished_check.FirstBlocked(got.vertices, 0.01))
                        wrong[t] += " check " + std::to_string(q);
                    if (last && !(got == sequential[q]))
                        wrong[t] += " final " + std::to_string(q);
                }
            }
        });
    for (int round = 0; round < 3; ++round) {
        b.Clear();
        build_mesh(b, 2 * deg);
    }
    rebuilding = false;
    for (auto& th : pool)
        th.join();
    for (std::size_t t = 0; t < wrong.size(); ++t)
        EXPECT_EQ(wrong[t], "") << "thread " << t << " got other answers for queries";
    EXPECT_GE(answers.load(), 2 * sequential.size());
}

}  // namespace
