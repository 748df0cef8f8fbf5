// The adjacency-list graph, the unordered pair hash, and the clean-up, maps and vertex index
// of the Voronoi result record.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "geo/graph.h"
#include "geo/voronoi.h"

namespace {

using t_graph = geo::AdjacencyList<t_real>;
using t_ids = std::vector<std::size_t>;

// The largest index, used both to drive the hash to its upper limit and to check what an absent
// index compares equal to.
constexpr std::size_t size_max = std::numeric_limits<std::size_t>::max();

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// Idents count from 1 while indices count from 0, so vertex 0 is "1". As idents stay with their
// vertices when a removal shifts the indices, they tell a test which of the first vertices are
// left.
t_graph make_graph(std::size_t n) {
    t_graph g;
    for (std::size_t i = 0; i < n; ++i)
        g.AddVertex(std::to_string(i + 1));
    return g;
}

TEST(UnorderedHash, FixedValuesOfTheMixing) {
    // Expected values worked out separately with 64-bit modular arithmetic.
    struct Case {
        std::size_t a, b, hash;
    };
    const std::vector<Case> cases{
        {0, 0, 0x9f10747eaa612a38ull},
        {0, 1, 0x6f95e670f9e14b7bull},
        {3, 5, 0x1041812ea5220501ull},
        {7, 7, 0x655f8f0f98d43344ull},
        {12345, 678, 0x0fa38104cb0c225dull},
        {size_max, 4, 0x380d13fec2086cc3ull},
        {size_max, size_max, 0xe66a3041b854ad00ull},
    };
    // Both argument orders are held to the same fixed value, so an order-dependent hash fails here
    // even if one of the two orders happens to be right.
    for (const Case& c : cases) {
        EXPECT_EQ(geo::unordered_hash(c.a, c.b), c.hash) << c.a << ", " << c.b;
        EXPECT_EQ(geo::unordered_hash(c.b, c.a), c.hash) << c.b << ", " << c.a;
    }
    // The combining step by itself, where the order of arguments is not in question.
    EXPECT_EQ(geo::hash_combine_64(0, 0), 0xe6546b64ull);
    EXPECT_EQ(geo::hash_combine_64(0, 3), 0xcb606b43ccc576a8ull);
}

// An unordered map finds a swapped key only if the hash and the equality both ignore the order:
// with unequal hashes, the equality alone could not be relied on to match the two.
TEST(BisectorKeys, EitherOrderFindsTheEntry) {
    std::unordered_map<geo::t_bisector_key, int, geo::t_bisector_hash, geo::t_bisector_equ> curved;
    curved.emplace(geo::t_bisector_key{5, 3}, 1);
    EXPECT_EQ(curved.count({3, 5}), 1u);
    EXPECT_EQ(curved.count({5, 3}), 1u);
    // One shared index is not enough for a match.
    EXPECT_EQ(curved.count({3, 4}), 0u);
    // {5, 5} fails against {5, 3} only if both indices are compared; an equality that merely
    // looked up each index of the query in the stored key would accept it.
    EXPECT_EQ(curved.count({5, 5}), 0u);

    // The optional keys follow the same rule, with the absent index free to stand on either side.
    std::unordered_map<geo::t_vert_key_opt, int, geo::t_vert_hash_opt, geo::t_vert_equ_opt> straight;
    straight.emplace(geo::t_vert_key_opt{std::nullopt, 4}, 1);
    straight.emplace(geo::t_vert_key_opt{3, 5}, 2);
    EXPECT_EQ(straight.count({4, std::nullopt}), 1u);
    EXPECT_EQ(straight.count({std::nullopt, 4}), 1u);
    // 4 occurs in one stored key and 3 in the other, so this pair must not be put together from
    // two entries.
    EXPECT_EQ(straight.count({4, 3}), 0u);
    EXPECT_EQ(straight.at({5, 3}), 2);
    // an absent index is the largest one
    EXPECT_EQ(straight.count({4, size_max}), 1u);
}

// A graph is built by a list of operations; each case then checks weights and neighbours.
struct Op {
    // Edges are directed, from i to j. A removal reads only i, which is why the table leaves out j
    // and w there.
    enum Kind { ADD_EDGE, SET_WEIGHT, REMOVE_VERTEX } kind;
    std::size_t i = 0, j = 0;
    t_real w = 0;
};

// An empty weight expects that no edge i -> j is found, which differs from an edge of weight 0.
struct WeightQuery {
    std::size_t i, j;
    std::optional<t_real> weight;
};

// All expectations describe the graph after the last operation, in the indices valid by then. The
// length of idents is also the expected number of vertices.
struct GraphCase {
    std::string name;
    std::size_t num_vertices;
    std::vector<Op> ops;
    std::vector<std::string> idents;
    std::vector<WeightQuery> weights;
    std::vector<t_ids> outgoing;  // per vertex
    std::vector<t_ids> incoming;  // per vertex
};

TEST(AdjacencyList, OperationsTable) {
    using K = Op::Kind;
    // In the renumbering case vertex 1 goes, so the old 2 and 3 become 1 and 2: the edge 0 -> 3 is
    // then found as 0 -> 2 with weight 3, 3 -> 2 as 2 -> 1 with weight 5, and 2 -> 1 is gone with
    // its target. Outgoing lists keep repeated edges, as in {1, 1}, while incoming ones name a
    // source once.
    const std::vector<GraphCase> cases{
        {"one undirected edge",
         2,
         {{K::ADD_EDGE, 0, 1, 2.5}, {K::ADD_EDGE, 1, 0, 2.5}},
         {"1", "2"},
         {{0, 1, 2.5}, {1, 0, 2.5}, {0, 0, std::nullopt}},
         {{1}, {0}},
         {{1}, {0}}},
        {"a second edge 0 -> 1: the newer is found and set, both are listed",
         2,
         {{K::ADD_EDGE, 0, 1, 1.}, {K::ADD_EDGE, 0, 1, 2.}, {K::SET_WEIGHT, 0, 1, 7.}},
         {"1", "2"},
         {{0, 1, 7.}, {1, 0, std::nullopt}},
         {{1, 1}, {}},
         {{}, {0}}},
        {"outgoing neighbours newest first",
         4,
         {{K::ADD_EDGE, 0, 1, 1.}, {K::ADD_EDGE, 0, 3, 3.}, {K::ADD_EDGE, 0, 2, 2.}},
         {"1", "2", "3", "4"},
         {{0, 3, 3.}, {0, 2, 2.}},
         {{2, 3, 1}, {}, {}, {}},
         {{}, {0}, {0}, {0}}},
        {"incoming neighbours ascending, each once",
         4,
         {{K::ADD_EDGE, 3, 0, 1.}, {K::ADD_EDGE, 1, 0, 1.}, {K::ADD_EDGE, 1, 0, 2.}, {K::ADD_EDGE, 2, 0, 1.}},
         {"1", "2", "3", "4"},
         {{1, 0, 2.}},
         {{}, {0, 0}, {0}, {0}},
         {{1, 2, 3}, {}, {}, {}}},
        {"edges to or from the vertex count are ignored",
         2,
         {{K::ADD_EDGE, 0, 2, 1.}, {K::ADD_EDGE, 2, 0, 1.}, {K::ADD_EDGE, 1, 1, 4.}},
         {"1", "2"},
         {{0, 2, std::nullopt}, {1, 1, 4.}},
         {{}, {1}},
         {{}, {1}}},
        {"setting a missing edge changes nothing",
         2,
         {{K::SET_WEIGHT, 0, 1, 3.}},
         {"1", "2"},
         {{0, 1, std::nullopt}},
         {{}, {}},
         {{}, {}}},
        {"removing the middle of 0 -> 1 -> 2 leaves 0 and the former 2 unlinked",
         3,
         {{K::ADD_EDGE, 0, 1, 1.}, {K::ADD_EDGE, 1, 2, 1.}, {K::REMOVE_VERTEX, 1}},
         {"1", "3"},
         {{0, 1, std::nullopt}, {1, 0, std::nullopt}},
         {{}, {}},
         {{}, {}}},
        {"removal renumbers the targets above it",
         4,
         {{K::ADD_EDGE, 0, 3, 3.}, {K::ADD_EDGE, 3, 2, 5.}, {K::ADD_EDGE, 2, 1, 6.}, {K::REMOVE_VERTEX, 1}},
         {"1", "3", "4"},
         {{0, 2, 3.}, {2, 1, 5.}, {1, 0, std::nullopt}},
         {{2}, {}, {1}},
         {{}, {2}, {0}}},
        {"removing the last vertex, and an index beyond it",
         2,
         {{K::ADD_EDGE, 0, 1, 1.}, {K::ADD_EDGE, 1, 0, 1.}, {K::REMOVE_VERTEX, 1}, {K::REMOVE_VERTEX, 1}},
         {"1"},
         {{0, 0, std::nullopt}},
         {{}},
         {{}}},
    };

    for (const GraphCase& c : cases) {
        t_graph g = make_graph(c.num_vertices);
        // The operations run in the order listed, and an index means the vertex that holds it at
        // that moment. In the last case the second removal of 1 meets a graph with only vertex 0
        // left and must do nothing.
        for (const Op& op : c.ops) {
            switch (op.kind) {
                case K::ADD_EDGE: g.AddEdge(op.i, op.j, op.w); break;
                case K::SET_WEIGHT: g.SetWeight(op.i, op.j, op.w); break;
                case K::REMOVE_VERTEX: g.RemoveVertex(op.i); break;
            }
        }
        // This has to stop the test rather than just report, because the loops below index the
        // graph by the expected sizes.
        ASSERT_EQ(g.GetNumVertices(), c.idents.size()) << c.name;
        for (std::size_t v = 0; v < c.idents.size(); ++v)
            EXPECT_EQ(g.GetVertexIdent(v), c.idents[v]) << c.name;
        for (const WeightQuery& q : c.weights)
            EXPECT_EQ(g.GetWeight(q.i, q.j), q.weight) << c.name << ": " << q.i << " -> " << q.j;
        // Compared as ordered lists, so the newest-first order and the repeated entries count too.
        for (std::size_t v = 0; v < c.outgoing.size(); ++v)
            EXPECT_EQ(g.GetNeighbours(v, true), c.outgoing[v]) << c.name << ": out of " << v;
        // The false flag asks for the sources of edges into v, here expected in ascending order
        // whatever order the edges were added in.
        for (std::size_t v = 0; v < c.incoming.size(); ++v)
            EXPECT_EQ(g.GetNeighbours(v, false), c.incoming[v]) << c.name << ": into " << v;
    }
}

TEST(AdjacencyList, BatchRemovalMatchesOneByOne) {
    // a small dense graph with repeated edges and self loops
    auto build = [] {
        // An edge is left out where j - i leaves 1 when divided by 4, such as 0 -> 1 and 0 -> 5,
        // so every vertex keeps its self loop. The weight 10 * i + j is different for each pair,
        // which lets a wrongly renumbered edge show up as a wrong weight.
        t_graph g = make_graph(7);
        for (std::size_t i = 0; i < 7; ++i)
            for (std::size_t j = 0; j < 7; ++j)
                if ((i * 3 + j * 5) % 4 != 1)
                    g.AddEdge(i, j, t_real(10 * i + j));
        // 2 -> 5 is already there with weight 25, so this adds a second, newer edge that both ways
        // of removal have to carry along.
        g.AddEdge(2, 5, 99.);
        return g;
    };
    // The masks hold one flag per vertex, true to remove: none, the first, the last, a mix with
    // two neighbours in it, and all.
    const std::vector<std::vector<bool>> removals{
        {false, false, false, false, false, false, false}, {true, false, false, false, false, false, false},
        {false, false, false, false, false, false, true},  {false, true, false, true, true, false, false},
        {true, true, true, true, true, true, true},
    };
    for (const auto& remove : removals) {
        t_graph batch = build(), single = build();
        batch.RemoveVertices(remove);
        // Going from the highest index down keeps the lower ones valid. For the mask with 1, 3 and
        // 4 the order is 4, 3, 1; removing 1 first would turn the old 4 into 3. The test before
        // the decrement lets the unsigned counter end after 0 without wrapping.
        for (std::size_t v = remove.size(); v-- > 0;)
            if (remove[v])
                single.RemoveVertex(v);
        ASSERT_EQ(batch.GetNumVertices(), single.GetNumVertices());
        for (std::size_t v = 0; v < batch.GetNumVertices(); ++v) {
            EXPECT_EQ(batch.GetVertexIdent(v), single.GetVertexIdent(v));
            EXPECT_EQ(batch.GetNeighbours(v), single.GetNeighbours(v));
            // All ordered pairs are compared, including v with itself for the self loops. When
            // everything was removed, the loops do not run and the vertex count is the whole
            // check.
            for (std::size_t w = 0; w < batch.GetNumVertices(); ++w)
                EXPECT_EQ(batch.GetWeight(v, w), single.GetWeight(v, w));
        }
    }
}

// Changes to the copy must not reach the source. If the two shared their edges, g would show the
// weight 5 and a target renumbered by the removal.
TEST(AdjacencyList, CopyOwnsItsEdges) {
    t_graph g = make_graph(3);
    g.AddEdge(0, 2, 1.);
    g.AddEdge(2, 0, 1.);
    t_graph copy = g;
    copy.SetWeight(0, 2, 5.);
    copy.RemoveVertex(1);
    EXPECT_EQ(g.GetWeight(0, 2), 1.);
    EXPECT_EQ(g.GetNeighbours(2), t_ids{0});
    // Removing vertex 1 from the copy moved its vertex 2 to index 1, so the changed weight is now
    // found at 0 -> 1.
    EXPECT_EQ(copy.GetWeight(0, 1), 5.);
}

TEST(AdjacencyList, LongListIsReleasedWithoutDeepRecursion) {
    t_graph g = make_graph(2);
    // A million edges hang on one vertex. If releasing an edge released the next one from within,
    // the calls would nest a million deep and could exhaust the stack.
    for (int i = 0; i < 1'000'000; ++i)
        g.AddEdge(0, 1, 1.);
    g.RemoveVertex(0);
    EXPECT_EQ(g.GetNumVertices(), 1u);
}

// Results with vertices on a line, x = index, and the given undirected edges.
geo::t_voro_results chain_results(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
    // The position and the ident both encode the index: vertex i lies at x = i and is called i +
    // 1, so a test can recognise a vertex after renumbering from either.
    geo::t_voro_results r;
    for (std::size_t i = 0; i < n; ++i) {
        r.vertices.push_back(v2(t_real(i), 0));
        r.graph.AddVertex(std::to_string(i + 1));
    }
    // The graph gets both directions, but the two edge lists get one entry per pair. The vertices
    // must be in place by now, since the entries copy their end points.
    for (const auto& [a, b] : edges) {
        r.graph.AddEdge(a, b, 1.);
        r.graph.AddEdge(b, a, 1.);
        r.linear_edges.emplace_back(geo::t_voro_line{r.vertices[a], r.vertices[b]}, a, b);
        r.parabolic_edges.emplace_back(std::vector<t_vec2>{r.vertices[a], r.vertices[b]}, a, b);
    }
    return r;
}

TEST(VoronoiResults, RemoveUnconnectedVertices) {
    // 0 - 1, 3 - 4 connected; 2 and 5 alone; a ray from 4 and one from 5; a one-way edge 6 -> 2
    geo::t_voro_results r = chain_results(7, {{0, 1}, {3, 4}});
    // A ray has an absent index at its open end, here once on each side. Rays are not entered in
    // the graph, so vertex 5 counts as unconnected in spite of its ray.
    r.linear_edges.emplace_back(geo::t_voro_line{r.vertices[4], v2(4, 10)}, 4, std::nullopt);
    r.linear_edges.emplace_back(geo::t_voro_line{r.vertices[5], v2(5, 10)}, std::nullopt, 5);
    r.graph.AddEdge(6, 2, 1.);
    r.RemoveUnconnectedVertices();

    // 2 has only an incoming edge and goes; 6 is visited after 2 has gone, so its one edge
    // has gone with it and 6 goes too
    ASSERT_EQ(r.vertices.size(), 4u);
    ASSERT_EQ(r.graph.GetNumVertices(), 4u);
    const std::vector<std::string> idents{"1", "2", "4", "5"};
    // Comparing x with the ident minus 1 checks that the vertex list and the graph dropped the
    // same vertices.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.graph.GetVertexIdent(i), idents[i]);
        EXPECT_EQ(r.vertices[i][0], std::stod(idents[i]) - 1);
    }
    EXPECT_EQ(r.graph.GetNeighbours(2), t_ids{3});
    EXPECT_EQ(r.graph.GetNeighbours(3), t_ids{2});

    // Of four linear edges the ray from 5 goes with its vertex. The old 3 and 4 become 2 and 3,
    // and the absent end of the remaining ray stays absent instead of being renumbered.
    ASSERT_EQ(r.linear_edges.size(), 3u);
    EXPECT_EQ(std::get<1>(r.linear_edges[1]), std::optional<std::size_t>(2));
    EXPECT_EQ(std::get<2>(r.linear_edges[1]), std::optional<std::size_t>(3));
    EXPECT_EQ(std::get<1>(r.linear_edges[2]), std::optional<std::size_t>(3));
    EXPECT_EQ(std::get<2>(r.linear_edges[2]), std::nullopt);
    ASSERT_EQ(r.parabolic_edges.size(), 2u);
    EXPECT_EQ(std::get<1>(r.parabolic_edges[1]), 2u);
    EXPECT_EQ(std::get<2>(r.parabolic_edges[1]), 3u);
}

TEST(VoronoiResults, RemovalRenumbersIndicesBeyondTheKeptCount) {
    // only 4 and 5 are joined: they become 0 and 1, below the four removed ones
    geo::t_voro_results r = chain_results(6, {{4, 5}});
    // Two vertices are kept, and the edge still carries the old indices 4 and 5. Testing those
    // against the new count of 2 before renumbering them would lose the edge.
    r.RemoveUnconnectedVertices();
    ASSERT_EQ(r.vertices.size(), 2u);
    EXPECT_EQ(r.vertices[0][0], 4.);
    EXPECT_EQ(r.vertices[1][0], 5.);
    ASSERT_EQ(r.linear_edges.size(), 1u);
    EXPECT_EQ(std::get<1>(r.linear_edges[0]), std::optional<std::size_t>(0));
    EXPECT_EQ(std::get<2>(r.linear_edges[0]), std::optional<std::size_t>(1));
    ASSERT_EQ(r.parabolic_edges.size(), 1u);
    EXPECT_EQ(std::get<1>(r.parabolic_edges[0]), 0u);
    EXPECT_EQ(std::get<2>(r.parabolic_edges[0]), 1u);
    EXPECT_EQ(r.graph.GetNeighbours(0), t_ids{1});
}

TEST(VoronoiResults, EarlierVertexKeepsAnEdgeToALaterRemovedOne) {
    // 0 -> 1 only: 0 is visited while 1 still exists and stays; 1 has no outgoing edge
    geo::t_voro_results r = chain_results(2, {});
    r.graph.AddEdge(0, 1, 1.);
    // The outcome depends on visiting the vertices in ascending order. Vertex 0 passes while its
    // edge exists, then 1 goes and takes that edge along; 0 is not looked at again and stays
    // without neighbours.
    r.RemoveUnconnectedVertices();
    ASSERT_EQ(r.vertices.size(), 1u);
    EXPECT_EQ(r.graph.GetVertexIdent(0), "1");
    EXPECT_TRUE(r.graph.GetNeighbours(0).empty());
}

TEST(VoronoiResults, RemovalBeyondTheVertexListThrows) {
    // graph vertices 0 and 1 are joined, all others are alone
    struct Case {
        // The graph and the vertex list are given different lengths on purpose, as removal has to
        // work on both with the same indices.
        std::size_t graph_vertices, list_vertices;
        std::string message;  // empty: no exception
        std::size_t vertices_left;
    };
    // With 5 graph vertices and 2 in the list, 2, 3 and 4 are alone and the message names 4, the
    // highest. With 4 and 3, vertex 2 would fit the list, yet all 3 entries are still there after
    // the exception. A longer list is no error: of 4 entries only number 2 goes, which leaves 3.
    const std::vector<Case> cases{
        {5, 2, "Vertex index out of range: 4. Vector size: 2.", 2},
        {4, 3, "Vertex index out of range: 3. Vector size: 3.", 3},
        {3, 3, "", 2},
        {3, 4, "", 3},
    };
    for (const Case& c : cases) {
        geo::t_voro_results r = chain_results(2, {{0, 1}});
        for (std::size_t i = 2; i < c.graph_vertices; ++i)
            r.graph.AddVertex(std::to_string(i + 1));
        r.vertices.resize(c.list_vertices, v2(9, 9));
        // Stays empty if nothing is thrown, so one comparison covers both outcomes.
        std::string message;
        try {
            r.RemoveUnconnectedVertices();
        } catch (const std::out_of_range& ex) {
            message = ex.what();
        }
        EXPECT_EQ(message, c.message) << c.graph_vertices << " / " << c.list_vertices;
        EXPECT_EQ(r.vertices.size(), c.vertices_left) << c.graph_vertices << " / " << c.list_vertices;
    }
}

// Entries for the same pair are told apart by their coordinates, which show whether the first or a
// later one was kept.
TEST(VoronoiResults, EdgeMapsKeepTheFirstEntryInEitherOrder) {
    geo::t_voro_results r = chain_results(6, {});
    r.linear_edges.emplace_back(geo::t_voro_line{v2(0, 0), v2(1, 1)}, 5, 3);
    r.linear_edges.emplace_back(geo::t_voro_line{v2(2, 2), v2(3, 3)}, 3, 5);
    r.linear_edges.emplace_back(geo::t_voro_line{v2(4, 4), v2(9, 9)}, std::nullopt, 4);
    r.linear_edges.emplace_back(geo::t_voro_line{v2(4, 4), v2(9, 9)}, std::nullopt, 4);
    r.parabolic_edges.emplace_back(std::vector<t_vec2>{v2(1, 0)}, 2, 1);
    r.parabolic_edges.emplace_back(std::vector<t_vec2>{v2(2, 0)}, 1, 2);
    r.CreateEdgeMaps();

    EXPECT_EQ(r.linear_edge_map.size(), 2u);  // the ray listed twice is one entry
    // The entry listed as 5, 3 starts at x = 0 and the later one as 3, 5 at x = 2, so 0 means the
    // first was kept.
    EXPECT_EQ(r.linear_edge_map.at({3, 5}).first[0], 0.);
    // The ray was listed with its absent index first and is looked up with it last.
    EXPECT_EQ(r.linear_edge_map.at({4, std::nullopt}).second[0], 9.);
    EXPECT_EQ(r.linear_edge_map.count({4, 5}), 0u);
    ASSERT_EQ(r.parabolic_edge_map.size(), 1u);
    EXPECT_EQ(r.parabolic_edge_map.at({1, 2})[0][0], 1.);
}

TEST(VoronoiResults, ClosestVertices) {
    geo::t_voro_results r;
    const std::vector<t_vec2> pts{v2(0, 0), v2(10, 0), v2(3, 4), v2(-1, 0), v2(0, 2), v2(6, 8)};
    for (const t_vec2& p : pts) {
        r.vertices.push_back(p);
        r.graph.AddVertex(std::to_string(r.vertices.size()));
    }
    EXPECT_TRUE(r.GetClosestVoronoiVertices(v2(0, 0), 3, true).empty());  // no tree yet
    // The tree is built from the vertices present now, so this comes after they have all been
    // added.
    r.CreateIndexTree();

    struct Case {
        std::string name;
        t_vec2 pos;
        std::size_t num;
        t_ids expected;
    };
    // From (5.1, 5) the squared distances to the vertices 0 to 5 are 51.01, 49.01, 5.41, 62.21,
    // 35.01 and 9.81, which gives the order 2, 5, 4, 1, 0, 3. From (5, 5) the vertices 0 and 1
    // would tie at 50 and leave their order open. Asking for more than there are returns all of
    // them.
    const std::vector<Case> cases{
        {"nearest one", v2(0.1, 0), 1, {0}},
        {"three, nearest first", v2(0.1, 0.1), 3, {0, 3, 4}},
        {"all of them, and more asked for", v2(5.1, 5), 10, {2, 5, 4, 1, 0, 3}},
        {"as many as there are", v2(5.1, 5), 6, {2, 5, 4, 1, 0, 3}},
        {"one fewer", v2(5.1, 5), 5, {2, 5, 4, 1, 0}},
        {"none asked for", v2(5, 5), 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.GetClosestVoronoiVertices(c.pos, c.num, true), c.expected) << c.name;

    // a copy carries its own tree
    geo::t_voro_results copy = r;
    // Emptying the source's tree after the copy shows that the copy does not look into it.
    r.index_tree.clear();
    EXPECT_EQ(copy.GetClosestVoronoiVertices(v2(10, 1), 1, true), t_ids{1});
}

}  // namespace
