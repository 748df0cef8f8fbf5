// Shortest-path search and loop removal on vertex lists: tables of small graphs, comparison with
// a plain quadratic Dijkstra (and with Bellman-Ford where edges are negative) on random graphs,
// and a literal reference for the loop removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "geo/shortest_path.h"
#include "numerics/numx.h"

namespace {

using t_pred = std::vector<std::optional<std::size_t>>;
using t_func = std::function<std::optional<t_real>(std::size_t, std::size_t)>;

// A graph that offers only the accessors; its neighbour lists are built per call.
class AccessorGraph {
public:
    void AddVertex(const std::string& ident) {
        m_idents.push_back(ident);
        m_out.emplace_back();
    }
    std::size_t GetNumVertices() const { return m_idents.size(); }
    const std::string& GetVertexIdent(std::size_t i) const { return m_idents[i]; }
    void AddEdge(std::size_t i, std::size_t j, t_real w) {
        if (i < m_out.size() && j < m_out.size())
            m_out[i].insert(m_out[i].begin(), {j, w});
    }
    std::optional<t_real> GetWeight(std::size_t i, std::size_t j) const {
        for (const auto& [v, w] : m_out[i])
            if (v == j)
                return w;
        return std::nullopt;
    }
    std::vector<std::size_t> GetNeighbours(std::size_t i, bool outgoing = true) const {
        std::vector<std::size_t> res;
        if (outgoing)
            for (const auto& e : m_out[i])
                res.push_back(e.first);
        return res;
    }

private:
    std::vector<std::string> m_idents;
    std::vector<std::vector<std::pair<std::size_t, t_real>>> m_out;
};

// A graph laid out as singly linked edge lists, which the search walks without the accessors.
class NodeGraph {
public:
    struct AdjNode {
        std::size_t idx;
        t_real weight;
        std::shared_ptr<AdjNode> next;
    };
    std::vector<std::string> vertex_idents;
    std::vector<std::shared_ptr<AdjNode>> adjacency;

    void AddVertex(const std::string& ident) {
        vertex_idents.push_back(ident);
        adjacency.emplace_back();
    }
    std::size_t GetNumVertices() const { return vertex_idents.size(); }
    const std::string& GetVertexIdent(std::size_t i) const { return vertex_idents[i]; }
    void AddEdge(std::size_t i, std::size_t j, t_real w) {
        if (i < adjacency.size() && j < adjacency.size())
            adjacency[i] = std::make_shared<AdjNode>(AdjNode{j, w, adjacency[i]});
    }
    std::optional<t_real> GetWeight(std::size_t i, std::size_t j) const {
        for (auto* n = adjacency[i].get(); n; n = n->next.get())
            if (n->idx == j)
                return n->weight;
        return std::nullopt;
    }
    std::vector<std::size_t> GetNeighbours(std::size_t, bool = true) const {
        ADD_FAILURE() << "the edge lists should be walked directly";
        return {};
    }
};

static_assert(geo::detail::has_adjacency_nodes<NodeGraph>);
static_assert(!geo::detail::has_adjacency_nodes<AccessorGraph>);

struct Edge {
    std::size_t from, to;
    t_real w;
};

template <class t_graph>
t_graph make_graph(std::size_t n, const std::vector<Edge>& edges) {
    t_graph g;
    for (std::size_t i = 0; i < n; ++i)
        g.AddVertex(std::to_string(10 * i + 7));  // identifiers are names, not positions
    for (const Edge& e : edges)
        g.AddEdge(e.from, e.to, e.w);
    return g;
}

std::string ident(std::size_t i) { return std::to_string(10 * i + 7); }

// Cost of the walk along the predecessors from v back to the start, or none.
std::optional<t_real> cost_along(const t_pred& pred, std::size_t start, std::size_t v,
                                 const std::function<std::optional<t_real>(std::size_t, std::size_t)>& w) {
    t_real sum = 0;
    for (std::size_t steps = 0; steps <= pred.size(); ++steps) {
        if (v == start)
            return sum;
        if (!pred[v])
            return std::nullopt;
        const auto ew = w(*pred[v], v);
        if (!ew)
            return std::nullopt;
        sum += *ew;
        v = *pred[v];
    }
    return std::nullopt;  // the predecessors run in a circle
}

// Plain O(V^2) Dijkstra with a closed set over the newest edge per pair.
std::vector<std::optional<t_real>> reference_dijkstra(std::size_t n, const std::vector<Edge>& edges,
                                                      std::size_t start) {
    std::vector<std::vector<std::optional<t_real>>> w(n, std::vector<std::optional<t_real>>(n));
    for (const Edge& e : edges)
        w[e.from][e.to] = e.w;  // later edges are newer
    std::vector<std::optional<t_real>> dist(n);
    std::vector<bool> done(n, false);
    dist[start] = 0;
    for (;;) {
        std::optional<std::size_t> u;
        for (std::size_t i = 0; i < n; ++i)
            if (!done[i] && dist[i] && (!u || *dist[i] < *dist[*u]))
                u = i;
        if (!u)
            break;
        done[*u] = true;
        for (std::size_t v = 0; v < n; ++v)
            if (w[*u][v] && (!dist[v] || *dist[*u] + *w[*u][v] < *dist[v]))
                dist[v] = *dist[*u] + *w[*u][v];
    }
    return dist;
}

// Bellman-Ford over the newest edge per pair; no negative cycles in its inputs.
std::vector<std::optional<t_real>> reference_bellman_ford(std::size_t n, const std::vector<Edge>& edges,
                                                          std::size_t start) {
    std::unordered_map<std::size_t, t_real> newest;
    for (const Edge& e : edges)
        newest[e.from * n + e.to] = e.w;
    std::vector<std::optional<t_real>> dist(n);
    dist[start] = 0;
    for (std::size_t round = 0; round < n; ++round)
        for (const auto& [key, w] : newest) {
            const std::size_t u = key / n, v = key % n;
            if (dist[u] && (!dist[v] || *dist[u] + w < *dist[v]))
                dist[v] = *dist[u] + w;
        }
    return dist;
}

template <class t_graph>
class DijkMod : public ::testing::Test {};
using GraphTypes = ::testing::Types<AccessorGraph, NodeGraph>;
TYPED_TEST_SUITE(DijkMod, GraphTypes);

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

TYPED_TEST(DijkMod, SmallGraphs) {
    const t_real inf = std::numeric_limits<t_real>::infinity();
    struct Case {
        std::string name;
        std::size_t n;
        std::vector<Edge> edges;
        std::size_t start;
        std::vector<std::size_t> pred;  // `none` for no predecessor
    };
    const std::vector<Case> cases{
        {"single vertex", 1, {}, 0, {none}},
        {"chain", 3, {{0, 1, 1}, {1, 2, 1}}, 0, {none, 0, 1}},
        {"start in the middle of a chain", 3, {{0, 1, 1}, {1, 2, 1}}, 1, {none, none, 1}},
        {"edges are directed", 3, {{1, 0, 1}, {1, 2, 1}}, 0, {none, none, none}},
        {"detour cheaper than the direct edge", 3, {{0, 2, 5}, {0, 1, 2}, {1, 2, 2}}, 0, {none, 0, 1}},
        {"direct edge cheaper than the detour", 3, {{0, 2, 3.9}, {0, 1, 2}, {1, 2, 2}}, 0, {none, 0, 0}},
        // Of two edges 0 -> 1 the newer one (weight 10) counts, so the way round over 2 wins.
        {"newest duplicate edge counts", 3, {{0, 1, 1}, {0, 1, 10}, {0, 2, 3}, {2, 1, 3}}, 0, {none, 2, 0}},
        {"older duplicate edge is not used", 3, {{0, 1, 10}, {0, 1, 1}, {0, 2, 3}, {2, 1, 3}}, 0, {none, 0, 0}},
        {"infinite weight is impassable", 2, {{0, 1, inf}}, 0, {none, none}},
        {"zero-weight cycle", 3, {{0, 1, 0}, {1, 2, 0}, {2, 0, 0}}, 0, {none, 0, 1}},
        {"self loop", 2, {{0, 0, 1}, {0, 1, 1}, {1, 1, 0}}, 0, {none, 0}},
        // 1 is taken at distance 1 first, then improves to -5 over 2 and is taken again.
        {"negative edge improves a taken vertex",
         4,
         {{0, 1, 1}, {0, 2, 5}, {2, 1, -10}, {1, 3, 1}},
         0,
         {none, 2, 0, 1}},
        {"negative cycle leaves no predecessor",
         4,
         {{0, 1, 1}, {1, 2, 1}, {2, 1, -3}, {2, 3, 1}},
         0,
         {none, none, none, none}},
        {"negative cycle through the start", 2, {{0, 1, 1}, {1, 0, -2}}, 0, {none, none}},
        // 1 -> 2 -> 0 -> 1 costs 0: no negative cycle, however the search meets it.
        {"negative edge on a zero cycle", 3, {{0, 1, 1}, {1, 2, 1}, {2, 0, -2}}, 0, {none, 0, 1}},
    };

    for (const Case& c : cases) {
        const TypeParam g = make_graph<TypeParam>(c.n, c.edges);
        const t_pred pred = geo::dijk_mod(g, ident(c.start));
        ASSERT_EQ(pred.size(), c.n) << c.name;
        for (std::size_t v = 0; v < c.n; ++v) {
            const std::size_t got = pred[v] ? *pred[v] : none;
            EXPECT_EQ(got, c.pred[v]) << c.name << ", vertex " << v;
        }
    }
}

TYPED_TEST(DijkMod, UnknownStartGivesNothing) {
    const TypeParam g = make_graph<TypeParam>(3, {{0, 1, 1}});
    EXPECT_TRUE(geo::dijk_mod(g, "0").empty());  // position 0, but identifier "7"
    EXPECT_TRUE(geo::dijk_mod(make_graph<TypeParam>(0, {}), "7").empty());
}

TYPED_TEST(DijkMod, WeightFunction) {
    // 0 -> 1 -> 3 and 0 -> 2 -> 3, equally long as stored; the weight function makes 1 dear.
    const TypeParam g = make_graph<TypeParam>(4, {{0, 1, 1}, {1, 3, 1}, {0, 2, 1}, {2, 3, 1}});
    struct Case {
        std::string name;
        t_func weight;
        std::vector<std::size_t> pred;
    };
    const std::vector<Case> cases{
        {"penalty on the vertex 1",
         [&](std::size_t u, std::size_t v) { return g.GetWeight(u, v).value() * ((u == 1 || v == 1) ? 3 : 1); },
         {none, 0, 0, 2}},
        {"penalty on the vertex 2",
         [&](std::size_t u, std::size_t v) { return g.GetWeight(u, v).value() * ((u == 2 || v == 2) ? 3 : 1); },
         {none, 0, 0, 1}},
        {"skipped edge into 3 over 1",
         [&](std::size_t u, std::size_t v) -> std::optional<t_real> {
             if (u == 1 && v == 3)
                 return std::nullopt;
             return g.GetWeight(u, v);
         },
         {none, 0, 0, 2}},
        {"every edge skipped",
         [](std::size_t, std::size_t) -> std::optional<t_real> { return std::nullopt; },
         {none, none, none, none}},
    };
    for (const Case& c : cases) {
        const t_pred pred = geo::dijk_mod(g, ident(0), &c.weight);
        ASSERT_EQ(pred.size(), 4u) << c.name;
        for (std::size_t v = 0; v < 4; ++v)
            EXPECT_EQ(pred[v] ? *pred[v] : none, c.pred[v]) << c.name << ", vertex " << v;
    }
}

// Random graph with n vertices, about deg edges per vertex, some duplicates.
std::vector<Edge> random_edges(std::mt19937& rng, std::size_t n, std::size_t deg, bool integer_weights) {
    std::uniform_int_distribution<std::size_t> vert(0, n - 1);
    std::uniform_real_distribution<t_real> weight(0., 10.);
    std::uniform_int_distribution<int> iweight(0, 3);
    std::vector<Edge> edges;
    for (std::size_t k = 0; k < n * deg; ++k) {
        const std::size_t u = vert(rng), v = vert(rng);
        const t_real w = integer_weights ? t_real(iweight(rng)) : weight(rng);
        edges.push_back({u, v, w});
        if (k % 3 == 0)
            edges.push_back({v, u, w});  // partly undirected, as bisectors are
    }
    return edges;
}

// A random graph of n vertices for round `round` of a test, with many equally short ways
// (integer weights every other round), infinite and NaN weights, and (every fifth round)
// duplicate names.
template <class t_graph>
t_graph awkward_graph(std::mt19937& rng, int round, std::size_t n) {
    const t_real inf = std::numeric_limits<t_real>::infinity(), nan = std::nan("");
    auto edges = random_edges(rng, n, 1 + std::size_t(round % 3), round % 2 == 1);
    for (std::size_t k = 0; k < edges.size(); k += 7)
        edges[k].w = (k % 2) ? inf : nan;
    t_graph g;
    for (std::size_t i = 0; i < n; ++i)
        g.AddVertex(round % 5 == 4 && i % 3 == 2 ? ident(i - 2) : ident(i));  // some names twice
    for (const Edge& e : edges)
        g.AddEdge(e.from, e.to, e.w);
    return g;
}

// The predecessors must describe shortest paths: walking them costs the reference distance, and
// exactly the vertices the reference reaches have one.
void expect_shortest(const t_pred& pred, const std::vector<std::optional<t_real>>& ref, std::size_t start,
                     const std::function<std::optional<t_real>(std::size_t, std::size_t)>& w, const std::string& what) {
    ASSERT_EQ(pred.size(), ref.size()) << what;
    for (std::size_t v = 0; v < ref.size(); ++v) {
        const auto cost = cost_along(pred, start, v, w);
        ASSERT_EQ(cost.has_value(), ref[v].has_value()) << what << ", vertex " << v;
        if (cost) {
            ASSERT_NEAR(*cost, *ref[v], 1e-9 * (1 + std::abs(*ref[v]))) << what << ", vertex " << v;
        }
    }
    EXPECT_FALSE(pred[start].has_value()) << what;
}

TYPED_TEST(DijkMod, RandomGraphsAgainstPlainDijkstra) {
    std::mt19937 rng(20261222);
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = 1 + std::size_t(round) * 3;
        const bool integer_weights = round % 2 == 1;  // many ties
        const auto edges = random_edges(rng, n, 1 + std::size_t(round % 4), integer_weights);
        const TypeParam g = make_graph<TypeParam>(n, edges);
        const std::size_t start = std::size_t(round) % n;
        const auto weight = [&g](std::size_t u, std::size_t v) { return g.GetWeight(u, v); };

        expect_shortest(geo::dijk_mod(g, ident(start)), reference_dijkstra(n, edges, start), start, weight,
                        "round " + std::to_string(round));
    }
}

// Reweighting by a potential, w'(u, v) = w(u, v) + phi(u) - phi(v), makes edges negative but
// keeps every cycle's cost and every shortest path; the search must still find them.
TYPED_TEST(DijkMod, NegativeEdgesFromPotentials) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<t_real> pot(-20., 20.);
    for (int round = 0; round < 30; ++round) {
        const std::size_t n = 2 + std::size_t(round) * 2;
        const auto edges = random_edges(rng, n, 2, false);
        std::vector<t_real> phi(n);
        for (auto& p : phi)
            p = pot(rng);
        std::vector<Edge> shifted = edges;
        for (Edge& e : shifted)
            e.w += phi[e.from] - phi[e.to];

        const TypeParam g = make_graph<TypeParam>(n, shifted);
        const TypeParam g_orig = make_graph<TypeParam>(n, edges);
        const std::size_t start = 0;
        const std::string what = "round " + std::to_string(round);
        const t_pred pred = geo::dijk_mod(g, ident(start));

        // on the original weights, the found paths are shortest
        const auto w_orig = [&g_orig](std::size_t u, std::size_t v) { return g_orig.GetWeight(u, v); };
        expect_shortest(pred, reference_dijkstra(n, edges, start), start, w_orig, what);
        // and Bellman-Ford agrees on the shifted weights
        const auto w_shift = [&g](std::size_t u, std::size_t v) { return g.GetWeight(u, v); };
        expect_shortest(pred, reference_bellman_ford(n, shifted, start), start, w_shift, what);
    }
}

// With non-negative weights every vertex is expanded once: the weight of each stored edge is
// asked for once per copy in its list. A search that re-expands vertices asks more often.
TYPED_TEST(DijkMod, EachVertexExpandedOnce) {
    std::mt19937 rng(99);
    const std::size_t n = 400;
    const auto edges = random_edges(rng, n, 3, false);
    const TypeParam g = make_graph<TypeParam>(n, edges);
    std::size_t calls = 0;
    const t_func weight = [&](std::size_t u, std::size_t v) {
        ++calls;
        return g.GetWeight(u, v);
    };
    const t_pred pred = geo::dijk_mod(g, ident(0), &weight);

    std::size_t reached_edges = 0;
    const auto ref = reference_dijkstra(n, edges, 0);
    for (const Edge& e : edges)
        reached_edges += ref[e.from].has_value();
    EXPECT_EQ(calls, reached_edges);
}

// The search that ends at its target gives the walk of the full search, vertex for vertex, on
// graphs with many equally short ways (integer weights, zero weights), with infinite and NaN
// weights, duplicate names (the search starts at the first vertex of the name), unreachable
// targets and the start as its own target; and it asks fewer weights on the way.
TYPED_TEST(DijkMod, ShortestPathToATargetAsTheFullSearch) {
    std::mt19937 rng(31);
    std::size_t fewer = 0, searches = 0;
    for (int round = 0; round < 80; ++round) {
        const std::size_t n = 1 + std::size_t(round) * 2;
        const TypeParam g = awkward_graph<TypeParam>(rng, round, n);

        std::size_t calls = 0;
        const t_func weight = [&](std::size_t u, std::size_t v) {
            ++calls;
            return g.GetWeight(u, v);
        };
        for (std::size_t start = 0; start < n; start += 1 + n / 4) {
            calls = 0;
            const auto full_pred = geo::dijk_mod(g, g.GetVertexIdent(start), &weight);
            const std::size_t full_calls = calls;
            for (std::size_t target = 0; target <= n; target += 1 + n / 7) {
                const auto expected = geo::path_from_predecessors(full_pred, start, target);
                calls = 0;
                const auto got = geo::shortest_path(g, start, target, &weight);
                const std::string what = "round " + std::to_string(round) + ", from " + std::to_string(start) + " to " +
                                         std::to_string(target);
                EXPECT_EQ(got.first, expected.first) << what;
                EXPECT_EQ(got.second, expected.second) << what;
                EXPECT_LE(calls, full_calls) << what;
                fewer += calls < full_calls;
                ++searches;
            }
        }
    }
    // most searches end before the whole graph is reached
    EXPECT_GE(fewer * 2, searches) << fewer << " of " << searches;
    EXPECT_FALSE(geo::shortest_path(make_graph<TypeParam>(2, {{0, 1, 1}}), 5, 1).second);  // no such start
}

// The compact form of a graph searched with a weigh function gives the walks of the graph's own
// search, with its own weights and with others, on the graphs of the test above (duplicate
// names, duplicate edges of other weights, zero, infinite and NaN weights); one set of buffers
// serves every search, on graphs of every size. A target that the pieces put apart from the
// start is one the search does not reach.
TYPED_TEST(DijkMod, CompactFormGivesTheGraphsWalks) {
    std::mt19937 rng(43);
    geo::SearchBuffers<t_real> buffers;
    for (int round = 0; round < 80; ++round) {
        // large graphs and small ones in turn, so that the buffers shrink as well as grow
        const std::size_t n = 1 + std::size_t(round % 2 ? round : 80 - round) * 2;
        const TypeParam g = awkward_graph<TypeParam>(rng, round, n);
        const geo::CompactGraph<t_real> compact(g);
        ASSERT_EQ(compact.GetNumVertices(), n);

        // another weight that keeps the edges' order of length but not their differences
        const t_func reweighted = [&g](std::size_t u, std::size_t v) -> std::optional<t_real> {
            const auto w = g.GetWeight(u, v);
            return w ? std::optional<t_real>(std::sqrt(*w) + 1) : std::nullopt;
        };
        const auto own = [](std::size_t, std::size_t, const std::optional<t_real>& w) { return w; };
        const auto other = [](std::size_t, std::size_t, const std::optional<t_real>& w) -> std::optional<t_real> {
            return w ? std::optional<t_real>(std::sqrt(*w) + 1) : std::nullopt;
        };
        for (std::size_t start = 0; start < n; start += 1 + n / 4)
            for (std::size_t target = 0; target <= n; target += 1 + n / 7) {
                const std::string what = "round " + std::to_string(round) + ", from " + std::to_string(start) + " to " +
                                         std::to_string(target);
                EXPECT_EQ(geo::shortest_path(compact, start, target, own, buffers),
                          geo::shortest_path(g, start, target))
                    << what;
                EXPECT_EQ(geo::shortest_path(compact, start, target, other, buffers),
                          geo::shortest_path(g, start, target, &reweighted))
                    << what << ", reweighted";
                // off the start's piece: not reached, the walk the target alone
                const std::size_t first = compact.FirstOfIdent(start);
                if (target < n && !compact.Joined(first, target)) {
                    EXPECT_EQ(geo::shortest_path(g, start, target),
                              std::make_pair(std::vector<std::size_t>{target}, target == start))
                        << what << ", another piece";
                }
            }
    }
    EXPECT_FALSE(geo::shortest_path(
                     geo::CompactGraph<t_real>(make_graph<TypeParam>(2, {{0, 1, 1}})), 5, 1,
                     [](std::size_t, std::size_t, const std::optional<t_real>& w) { return w; }, buffers)
                     .second);  // no such start
}

// The open vertices of a search come out in the order of (distance, vertex) pairs, whatever the
// pushes between the pops: ties by the smaller vertex, infinite distances last, and heaps of
// every depth (four children a node).
TEST(SearchHeap, TakesEntriesInThePairOrder) {
    using t_heap = geo::detail::SearchHeap<t_real>;
    const t_real inf = std::numeric_limits<t_real>::infinity();
    struct Step {
        bool push;  // else pop
        t_real dist;
        std::size_t vertex;
    };
    auto push = [](t_real d, std::size_t v) { return Step{true, d, v}; };
    const Step pop{false, 0, 0};
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    std::vector<Case> cases{
        {"one entry", {push(1, 0), pop}},
        {"ties by the smaller vertex", {push(2, 5), push(2, 3), push(2, 4), push(1, 9), pop, pop, pop, pop}},
        {"vertex order only among equal distances", {push(3, 0), push(2, 7), pop, pop}},
        {"infinite and negative distances", {push(inf, 1), push(-inf, 2), push(-1, 3), push(0, 4), pop, pop, pop, pop}},
        {"pushes between pops", {push(5, 1), push(4, 2), pop, push(1, 3), push(6, 4), pop, pop, push(0, 5), pop, pop}},
    };
    // heaps of one to a few full levels of four children and one entry past each
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> dist(0, 9);
    std::uniform_int_distribution<std::size_t> vertex(0, 30);
    for (const std::size_t num : {4u, 5u, 20u, 21u, 84u, 85u, 300u}) {
        Case c{"random " + std::to_string(num) + " entries", {}};
        for (std::size_t k = 0; k < num; ++k) {
            c.steps.push_back(push(t_real(dist(rng)), vertex(rng)));
            if (k % 3 == 2)
                c.steps.push_back(pop);
        }
        for (std::size_t k = 0; k < num; ++k)
            c.steps.push_back(pop);
        cases.push_back(c);
    }
    for (const auto& [name, steps] : cases) {
        t_heap heap;
        using t_entry = std::pair<t_real, std::size_t>;
        std::priority_queue<t_entry, std::vector<t_entry>, std::greater<t_entry>> reference;
        std::size_t k = 0;
        for (const Step& step : steps) {
            if (step.push) {
                heap.Push({step.dist, step.vertex});
                reference.push({step.dist, step.vertex});
                continue;
            }
            if (reference.empty())
                continue;
            ASSERT_FALSE(heap.Empty()) << name << ", step " << k;
            EXPECT_EQ(heap.Top().dist, reference.top().first) << name << ", step " << k;
            EXPECT_EQ(heap.Top().vertex, reference.top().second) << name << ", step " << k;
            heap.Pop();
            reference.pop();
            ++k;
        }
        EXPECT_EQ(heap.Empty(), reference.empty()) << name;
    }
}

TEST(PathFromPredecessors, Walks) {
    struct Case {
        std::string name;
        t_pred pred;
        std::size_t start, target;
        std::vector<std::size_t> path;
        bool reached;
    };
    const std::vector<Case> cases{
        {"chain", {std::nullopt, 0, 1, 2}, 0, 3, {0, 1, 2, 3}, true},
        {"start is target", {std::nullopt, 0}, 0, 0, {0}, true},
        // the walk back from the target as far as it goes, in travel order
        {"unreachable target", {std::nullopt, std::nullopt, 1, 2}, 0, 3, {1, 2, 3}, false},
        {"target alone", {std::nullopt, std::nullopt}, 0, 1, {1}, false},
        {"predecessors in a circle", {std::nullopt, 2, 1}, 0, 2, {}, false},
        {"target out of range", {std::nullopt, 0}, 0, 2, {}, false},
        {"no predecessors", {}, 0, 0, {}, false},
    };
    for (const Case& c : cases) {
        const auto [path, reached] = geo::path_from_predecessors(c.pred, c.start, c.target);
        EXPECT_EQ(reached, c.reached) << c.name;
        EXPECT_EQ(path, c.path) << c.name;
    }
}

// The loop removal exactly as described: erase path[k, i) when path[i] was seen at k.
std::vector<std::size_t> reference_remove_loops(std::vector<std::size_t> path) {
    std::unordered_map<std::size_t, std::size_t> pos;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t v = path[i];
        if (auto it = pos.find(v); it != pos.end()) {
            const std::size_t k = it->second;
            path.erase(path.begin() + std::ptrdiff_t(k), path.begin() + std::ptrdiff_t(i));
            std::erase_if(pos, [k](const auto& e) { return e.second > k; });
            i = k + 1;
        } else {
            pos[v] = i;
            ++i;
        }
    }
    return path;
}

TEST(RemovePathLoops, Table) {
    using t_path = std::vector<std::size_t>;
    const std::vector<std::tuple<std::string, t_path, t_path>> cases{
        {"empty", {}, {}},
        {"one vertex", {4}, {4}},
        {"no loop", {1, 2, 3}, {1, 2, 3}},
        {"one loop", {1, 2, 3, 2, 4}, {1, 2, 4}},
        {"later vertex comes again after a loop", {5, 6, 7, 8, 6, 9, 7}, {5, 6, 9, 7}},
        {"immediate repetition", {1, 1, 2}, {1, 2}},
        {"repetition at the end", {1, 2, 2}, {1, 2}},
        {"back to the first vertex", {1, 2, 3, 1}, {1}},
        {"nested loops", {1, 2, 3, 4, 3, 2, 5}, {1, 2, 5}},
        {"loops one after another", {1, 2, 1, 3, 4, 3, 5}, {1, 3, 5}},
        {"last vertex seen before, inside a cut loop", {1, 2, 3, 2, 3}, {1, 2, 3}},
    };
    for (const auto& [name, in, expected] : cases) {
        t_path path = in;
        geo::remove_path_loops(path);
        EXPECT_EQ(path, expected) << name;
        EXPECT_EQ(reference_remove_loops(in), expected) << name << " (reference)";
    }
}

// Lists of small vertex indices and of large ones, whose places are kept another way: indices up
// to the largest of the first way and one past it, and up to the largest index there is.
TEST(RemovePathLoops, RandomListsAgainstReference) {
    std::mt19937 rng(5);
    const std::vector<std::size_t> bases{0, (1u << 16) - 17, 1u << 16, std::size_t(-17)};
    for (int round = 0; round < 500; ++round) {
        std::uniform_int_distribution<std::size_t> len(0, 40), vert(0, 1 + std::size_t(round % 15));
        std::vector<std::size_t> path(len(rng));
        const std::size_t base = bases[std::size_t(round) % bases.size()];
        for (auto& v : path)
            v = base + vert(rng);
        std::vector<std::size_t> got = path;
        geo::remove_path_loops(got);
        ASSERT_EQ(got, reference_remove_loops(path)) << "round " << round;

        // each vertex once, ends kept
        std::vector<std::size_t> sorted = got;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "round " << round;
        if (!path.empty()) {
            ASSERT_EQ(got.front(), path.front());
            ASSERT_EQ(got.back(), path.back());
        }
    }
}

// The splice of an attachment edge u-w onto the front of a path.
TEST(BeginWithEdge, Table) {
    using t_path = std::vector<std::size_t>;
    struct Case {
        std::string name;
        t_path in;
        std::size_t u, w;
        t_path expected;
        bool starts_at_u;
    };
    const std::vector<Case> cases{
        {"already u, w", {1, 2, 3}, 1, 2, {1, 2, 3}, true},
        {"already w, u", {2, 1, 3}, 1, 2, {2, 1, 3}, false},
        {"path leaves from u", {1, 5, 6}, 1, 2, {2, 1, 5, 6}, false},
        {"path leaves from w", {2, 5, 6}, 1, 2, {1, 2, 5, 6}, true},
        // the rest reaches the other end later: along the edge at once
        {"other end later on the path", {1, 5, 6, 2, 7}, 1, 2, {1, 2, 7}, true},
        {"other end is the last vertex", {2, 5, 1}, 1, 2, {2, 1}, false},
        // an edge meeting the path at its second vertex, spliced as u, w, p1, ...
        {"loop back to the first vertex", {3, 4, 3, 5}, 3, 4, {4, 3, 5}, false},
        {"single vertex", {1}, 1, 2, {2, 1}, false},
        {"empty", {}, 1, 2, {2, 1}, false},
        {"loops go first", {1, 5, 6, 5, 7}, 1, 2, {2, 1, 5, 7}, false},
    };
    for (const Case& c : cases) {
        t_path path = c.in;
        EXPECT_EQ(geo::begin_with_edge(path, c.u, c.w), c.starts_at_u) << c.name;
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

}  // namespace

namespace {

using t_ends = std::vector<std::pair<std::size_t, double>>;

// The widest way by brute force: the largest of the candidate widths w for which the entries
// wider than w reach, over edges wider than w, exits wider than w.
double widest_by_thresholds(std::size_t n, const std::vector<Edge>& edges, const t_ends& entries,
                            const std::vector<double>& entry_width, const t_ends& exits,
                            const std::vector<double>& exit_width) {
    std::vector<double> candidates;
    for (const Edge& e : edges)
        candidates.push_back(e.w);
    for (std::size_t i = 0; i < entries.size(); ++i)
        candidates.push_back(std::min(entries[i].second, entry_width[i]));
    for (std::size_t i = 0; i < exits.size(); ++i)
        candidates.push_back(std::min(exits[i].second, exit_width[i]));
    double best = 0;
    for (const double w : candidates) {
        if (!(w > best))
            continue;
        std::vector<char> seen(n, 0);
        std::vector<std::size_t> todo;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (std::min(entries[i].second, entry_width[i]) >= w && !seen[entries[i].first]) {
                seen[entries[i].first] = 1;
                todo.push_back(entries[i].first);
            }
        while (!todo.empty()) {
            const std::size_t u = todo.back();
            todo.pop_back();
            for (const Edge& e : edges)
                if (e.from == u && e.w >= w && !seen[e.to]) {
                    seen[e.to] = 1;
                    todo.push_back(e.to);
                }
        }
        for (std::size_t i = 0; i < exits.size(); ++i)
            if (seen[exits[i].first] && std::min(exits[i].second, exit_width[i]) >= w)
                best = w;
    }
    return best;
}

struct WidestCase {
    std::string name;
    std::size_t n;
    std::vector<Edge> edges;  // weights are widths
    t_ends entries, exits;    // bounds
    std::vector<double> entry_width, exit_width;
    double expected;
};

double run_widest(const NodeGraph& g, const WidestCase& c, std::vector<int>* asked = nullptr) {
    return geo::widest_way(
        g, c.entries, c.exits,
        [&](std::size_t u, std::size_t v) -> std::optional<double> {
            // the newest of parallel edges, as the graph holds them
            for (auto* node = g.adjacency[u].get(); node; node = node->next.get())
                if (node->idx == v)
                    return node->weight;
            return std::nullopt;
        },
        [&](std::size_t i) {
            if (asked)
                ++(*asked)[i];
            return c.entry_width[i];
        },
        [&](std::size_t i) { return c.exit_width[i]; });
}

TEST(WidestWay, SmallGraphs) {
    // 0 -> 1 -> 3 narrow (1), 0 -> 2 -> 3 wide (4)
    const std::vector<Edge> diamond{{0, 1, 1}, {1, 3, 1}, {0, 2, 4}, {2, 3, 4}};
    const std::vector<WidestCase> cases{
        {"the wide branch", 4, diamond, {{0, 9}}, {{3, 9}}, {9}, {9}, 4},
        {"the entry's width bounds it", 4, diamond, {{0, 9}}, {{3, 9}}, {2.5}, {9}, 2.5},
        {"the entry's bound bounds it", 4, diamond, {{0, 3}}, {{3, 9}}, {9}, {9}, 3},
        {"the exit's width bounds it", 4, diamond, {{0, 9}}, {{3, 9}}, {9}, {0.5}, 0.5},
        {"the wider of two entries", 4, diamond, {{1, 9}, {2, 9}}, {{3, 9}}, {9, 2}, {9}, 2},
        {"an exit at the entry", 4, diamond, {{0, 9}}, {{0, 7}}, {9}, {9}, 7},
        {"no way", 4, {{0, 1, 5}, {2, 3, 5}}, {{0, 9}}, {{3, 9}}, {9}, {9}, 0},
        {"edges are one-way", 4, {{3, 2, 5}, {2, 0, 5}}, {{0, 9}}, {{3, 9}}, {9}, {9}, 0},
        {"an entry without width opens nothing", 2, {{0, 1, 5}}, {{0, 9}}, {{1, 9}}, {0}, {9}, 0},
        {"entries and exits off the graph", 2, {{0, 1, 5}}, {{7, 9}, {0, 9}}, {{8, 9}, {1, 9}}, {9, 3}, {9, 9}, 3},
        {"no entries", 2, {{0, 1, 5}}, {}, {{1, 9}}, {}, {9}, 0},
    };
    for (const WidestCase& c : cases) {
        const auto g = make_graph<NodeGraph>(c.n, c.edges);
        EXPECT_EQ(run_widest(g, c), c.expected) << c.name;
    }
}

TEST(WidestWay, AsksOnlyTheEntriesThatCanDecide) {
    // The way through entry 0 keeps 4; entry 1's bound (3) cannot beat it, so its width, which
    // costs a walk in the builder, is never asked.
    const auto g = make_graph<NodeGraph>(3, {{0, 2, 5}, {1, 2, 5}});
    const WidestCase c{"", 3, {{0, 2, 5}, {1, 2, 5}}, {{0, 6}, {1, 3}}, {{2, 9}}, {4, 9}, {9}, 4};
    std::vector<int> asked(2, 0);
    EXPECT_EQ(run_widest(g, c, &asked), 4);
    EXPECT_EQ(asked, (std::vector<int>{1, 0}));
}

TEST(WidestWay, RandomGraphsAgainstThresholds) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> width(1, 9);
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 2 + std::size_t(round % 9);
        std::uniform_int_distribution<std::size_t> vertex(0, n - 1);
        WidestCase c{"", n, {}, {}, {}, {}, {}, 0};
        for (std::size_t e = 0; e < 2 * n; ++e) {
            const std::size_t u = vertex(rng), v = vertex(rng);
            // one edge per pair, both ways, as a roadmap holds them
            bool known = false;
            for (const Edge& old : c.edges)
                known |= (old.from == u && old.to == v) || (old.from == v && old.to == u);
            if (u == v || known)
                continue;
            const double w = width(rng);
            c.edges.push_back({u, v, w});
            c.edges.push_back({v, u, w});
        }
        for (int k = 0; k < 2; ++k) {
            c.entries.emplace_back(vertex(rng), width(rng));
            c.entry_width.push_back(width(rng));
            c.exits.emplace_back(vertex(rng), width(rng));
            c.exit_width.push_back(width(rng));
        }
        const auto g = make_graph<NodeGraph>(n, c.edges);
        ASSERT_EQ(run_widest(g, c), widest_by_thresholds(n, c.edges, c.entries, c.entry_width, c.exits, c.exit_width))
            << "round " << round;
    }
}

}  // namespace
