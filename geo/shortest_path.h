// Shortest paths on a weighted directed graph and clean-up of vertex lists.
//
// The search is generic over the graph type. It needs GetNumVertices(), GetVertexIdent(i),
// GetNeighbours(i, true) and GetWeight(i, j) -> optional weight. A graph that also exposes its
// outgoing-edge lists as `adjacency[i]` (heads of singly linked nodes with `idx` and `next`) is
// walked directly, so that the search allocates nothing per visited vertex.
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace geo {

template <class t_graph>
using t_graph_weight =
    typename std::remove_cvref_t<decltype(std::declval<const t_graph&>().GetWeight(0, 0))>::value_type;

// Weight of the edge from -> to, or none to skip the edge.
template <class t_graph>
using t_weight_func = std::function<std::optional<t_graph_weight<t_graph>>(std::size_t, std::size_t)>;

namespace detail {

template <class t_graph>
concept has_adjacency_nodes = requires(const t_graph& g, std::size_t i) {
    { g.adjacency[i].get()->idx } -> std::convertible_to<std::size_t>;
    { g.adjacency[i].get()->next.get() } -> std::convertible_to<decltype(g.adjacency[i].get())>;
};

// Calls func(target) for every outgoing edge of u, newest first, duplicates included.
template <class t_graph, class t_func>
void for_each_out_neighbour(const t_graph& graph, std::size_t u, t_func&& func) {
    if constexpr (has_adjacency_nodes<t_graph>) {
        for (auto* node = graph.adjacency[u].get(); node; node = node->next.get())
            func(std::size_t(node->idx));
    } else {
        for (std::size_t v : graph.GetNeighbours(u, true))
            func(v);
    }
}

}  // namespace detail

namespace detail {

// The open vertices of a search, least distance first, ties by the smaller vertex index: a
// binary heap of (distance, vertex) entries with four children per node, which takes fewer
// levels and fewer cache lines per pop than two. The order is a total one on the entries a
// search pushes (a vertex is pushed again only with a smaller distance, never with a NaN), so
// that every heap takes them in the same order.
template <class T>
class SearchHeap {
public:
    struct Entry {
        T dist;
        std::size_t vertex;
    };

    void Clear() { m_entries.clear(); }
    void Reserve(std::size_t num) { m_entries.reserve(num); }
    bool Empty() const { return m_entries.empty(); }
    const Entry& Top() const { return m_entries.front(); }

    void Push(const Entry& entry) {
        std::size_t i = m_entries.size();
        m_entries.push_back(entry);
        while (i > 0) {
            const std::size_t parent = (i - 1) / arity;
            if (!Before(entry, m_entries[parent]))
                break;
            m_entries[i] = m_entries[parent];
            i = parent;
        }
        m_entries[i] = entry;
    }

    void Pop() {
        const Entry last = m_entries.back();
        m_entries.pop_back();
        const std::size_t n = m_entries.size();
        if (n == 0)
            return;
        std::size_t i = 0;
        for (;;) {
            const std::size_t first = arity * i + 1;
            if (first >= n)
                break;
            std::size_t least = first;
            const std::size_t end = std::min(first + arity, n);
            for (std::size_t c = first + 1; c < end; ++c)
                if (Before(m_entries[c], m_entries[least]))
                    least = c;
            if (!Before(m_entries[least], last))
                break;
            m_entries[i] = m_entries[least];
            i = least;
        }
        m_entries[i] = last;
    }

private:
    static constexpr std::size_t arity = 4;

    // the order of std::pair(dist, vertex)
    static bool Before(const Entry& a, const Entry& b) {
        return a.dist < b.dist || (!(b.dist < a.dist) && a.vertex < b.vertex);
    }

    std::vector<Entry> m_entries;
};

}  // namespace detail

// The arrays of a search, kept by a caller that searches the same graph again and again, so
// that a search allocates nothing once they have grown to the graph's size.
template <class T>
struct SearchBuffers {
    std::vector<T> dist;
    std::vector<std::size_t> num_edges;
    std::vector<std::optional<std::size_t>> pred;
    detail::SearchHeap<T> heap;
};

// A graph's outgoing edges laid out in one array, each vertex's in its list's order, each with
// the weight that GetWeight gives for its pair (the newest edge's), and each vertex's first
// vertex of the same identifier: a search reads them from consecutive memory where the lists'
// nodes lie scattered on the heap. And the pieces that the edges of finite weight join, either
// way: a search with the graph's own weights relaxes no other edge, so it never reaches a vertex
// of another piece. A copy, made of a graph that no longer changes.
template <class t_weight>
class CompactGraph {
public:
    struct Edge {
        std::size_t target;
        std::optional<t_weight> weight;
    };

    template <class t_graph>
    explicit CompactGraph(const t_graph& graph) {
        const std::size_t n = graph.GetNumVertices();
        m_first.reserve(n + 1);
        m_first_of_ident.resize(n);
        std::unordered_map<std::string, std::size_t> first_of;
        first_of.reserve(n);
        m_piece.resize(n);
        for (std::size_t u = 0; u < n; ++u) {
            m_first_of_ident[u] = first_of.try_emplace(graph.GetVertexIdent(u), u).first->second;
            m_piece[u] = u;
            m_first.push_back(m_edges.size());
            // an edge to no vertex is one that the search passes over
            detail::for_each_out_neighbour(graph, u, [&](std::size_t v) {
                if (v < n)
                    m_edges.push_back({v, graph.GetWeight(u, v)});
            });
        }
        m_first.push_back(m_edges.size());
        for (std::size_t u = 0; u < n; ++u)
            for (std::size_t e = m_first[u]; e < m_first[u + 1]; ++e)
                if (m_edges[e].weight && std::isfinite(*m_edges[e].weight))
                    m_piece[Root(u)] = Root(m_edges[e].target);
        for (std::size_t u = 0; u < n; ++u)
            m_piece[u] = Root(u);
    }

    // Whether edges of finite weight join the vertices u and v, either way.
    bool Joined(std::size_t u, std::size_t v) const { return m_piece[u] == m_piece[v]; }

    std::size_t GetNumVertices() const { return m_first_of_ident.size(); }
    std::size_t FirstOfIdent(std::size_t v) const { return m_first_of_ident[v]; }

    // Calls func(target, weight) for the outgoing edges of u to vertices, in the graph's order,
    // the weight none where the graph has none for the pair.
    template <class t_func>
    void ForEachOut(std::size_t u, t_func&& func) const {
        for (std::size_t e = m_first[u]; e < m_first[u + 1]; ++e)
            func(m_edges[e].target, m_edges[e].weight);
    }

private:
    // the representative of u's piece while the pieces are joined, the paths halved on the way
    std::size_t Root(std::size_t u) {
        while (m_piece[u] != u) {
            m_piece[u] = m_piece[m_piece[u]];
            u = m_piece[u];
        }
        return u;
    }

    std::vector<std::size_t> m_first;  // u's edges are [m_first[u], m_first[u + 1])
    std::vector<Edge> m_edges;
    std::vector<std::size_t> m_first_of_ident;
    std::vector<std::size_t> m_piece;
};

namespace detail {

// The search of dijk_mod from the vertex index start of N vertices, into buf.pred.
// edges(u, relax) calls relax(v, weigh) for the outgoing edges u -> v in the graph's order, and
// relax calls weigh() for the edge's weight (or none to skip it) only where it needs it. With a
// target, the search ends as soon as the target is taken with its final distance: where no
// weight is negative, the vertices taken by then keep their predecessors to the end of the full
// search, so the walk back from the target is already the one the full search gives.
template <class T, class t_edges>
void dijkstra_on(std::size_t N, std::size_t start, std::optional<std::size_t> target, SearchBuffers<T>& buf,
                 t_edges&& edges) {
    std::vector<T>& dist = buf.dist;
    std::vector<std::size_t>& num_edges = buf.num_edges;
    std::vector<std::optional<std::size_t>>& pred = buf.pred;
    dist.assign(N, std::numeric_limits<T>::max() / T(2));
    num_edges.assign(N, 0);
    pred.assign(N, std::nullopt);
    dist[start] = T(0);

    SearchHeap<T>& queue = buf.heap;
    queue.Clear();
    queue.Reserve(N);
    queue.Push({T(0), start});

    bool negative_cycle = false;
    while (!queue.Empty() && !negative_cycle) {
        const T d = queue.Top().dist;
        const std::size_t u = queue.Top().vertex;
        queue.Pop();
        if (d != dist[u])
            continue;  // outdated entry of a vertex that has improved since
        if (target && u == *target)
            break;

        edges(u, [&](std::size_t v, auto&& weigh) {
            if (negative_cycle || v >= N)
                return;
            const std::optional<T> w = weigh();
            if (!w)
                return;
            const T alt = dist[u] + *w;
            if (!(dist[v] > alt))
                return;
            dist[v] = alt;
            pred[v] = u;
            num_edges[v] = num_edges[u] + 1;
            if (num_edges[v] >= N || v == start)
                negative_cycle = true;
            else
                queue.Push({alt, v});
        });
    }

    if (negative_cycle)
        pred.assign(N, std::nullopt);
}

// dijkstra_on a graph, with its own weights or those of the weight function.
template <class t_graph, class t_func>
void dijkstra(const t_graph& graph, std::size_t start, const t_func* weight, std::optional<std::size_t> target,
              SearchBuffers<t_graph_weight<t_graph>>& buf) {
    dijkstra_on(graph.GetNumVertices(), start, target, buf, [&](std::size_t u, auto&& relax) {
        detail::for_each_out_neighbour(graph, u, [&](std::size_t v) {
            relax(v, [&] { return weight ? (*weight)(u, v) : graph.GetWeight(u, v); });
        });
    });
}

template <class t_graph>
std::size_t find_ident(const t_graph& graph, const std::string& ident) {
    const std::size_t N = graph.GetNumVertices();
    for (std::size_t i = 0; i < N; ++i)
        if (graph.GetVertexIdent(i) == ident)
            return i;
    return N;
}

}  // namespace detail

// Predecessor of every vertex on a shortest path from the vertex named start_ident, or none for
// the start and for unreachable vertices. An empty result means the identifier is unknown. With a
// null weight function the stored weights are used; an edge without a weight is skipped.
//
// Binary heap with lazy deletion: an improved vertex is pushed again and its outdated entries are
// skipped when they surface, so a query costs O(E log E). A vertex whose distance improves after
// it was taken (a negative edge) is taken again. A negative cycle reachable from the start has no
// shortest paths: it is recognised by a tentative path of as many edges as there are vertices,
// and then every predecessor is none, so no caller can walk around the cycle forever.
template <class t_graph, class t_func = t_weight_func<t_graph>>
std::vector<std::optional<std::size_t>> dijk_mod(const t_graph& graph, const std::string& start_ident,
                                                 const t_func* weight = nullptr) {
    const std::size_t start = detail::find_ident(graph, start_ident);
    if (start == graph.GetNumVertices())
        return {};
    SearchBuffers<t_graph_weight<t_graph>> buf;
    detail::dijkstra(graph, start, weight, std::nullopt, buf);
    return std::move(buf.pred);
}

// The vertices from start to target along the predecessors, in travel order, and whether the walk
// reached the start. When it did not, the list holds the walk back from the target as far as it
// went, reversed. An empty predecessor list (unknown start) and predecessors that run in a
// circle give an empty list.
inline std::pair<std::vector<std::size_t>, bool> path_from_predecessors(
    const std::vector<std::optional<std::size_t>>& pred, std::size_t start, std::size_t target) {
    std::vector<std::size_t> path;
    if (target >= pred.size() || start >= pred.size())
        return {path, false};

    for (std::size_t v = target;;) {
        // A walk longer than the vertex count runs in a circle: no path.
        if (path.size() == pred.size())
            return {{}, false};
        path.push_back(v);
        const bool reached = (v == start);
        if (reached || !pred[v]) {
            std::reverse(path.begin(), path.end());
            return {path, reached};
        }
        v = *pred[v];
    }
}

// The walk of path_from_predecessors(dijk_mod(graph, GetVertexIdent(start), weight), start,
// target), for weights that are never negative (none, infinite and NaN weights are fine): the
// search ends when it takes the target instead of reaching every vertex. A caller that searches
// the graph often passes its buffers.
template <class t_graph, class t_func = t_weight_func<t_graph>>
std::pair<std::vector<std::size_t>, bool> shortest_path(const t_graph& graph, std::size_t start, std::size_t target,
                                                        const t_func* weight = nullptr,
                                                        SearchBuffers<t_graph_weight<t_graph>>* buffers = nullptr) {
    if (start >= graph.GetNumVertices())
        return {{}, false};
    // the search starts at the first vertex of that name, as dijk_mod's does
    const std::size_t first = detail::find_ident(graph, graph.GetVertexIdent(start));
    SearchBuffers<t_graph_weight<t_graph>> own;
    SearchBuffers<t_graph_weight<t_graph>>& buf = buffers ? *buffers : own;
    detail::dijkstra(graph, first, weight, std::optional<std::size_t>(target), buf);
    return path_from_predecessors(buf.pred, start, target);
}

// shortest_path on the compact form of a graph, the same walk: weigh(u, v, w) gives the weight
// of the edge u -> v whose own weight is w (none to skip the edge).
template <class T, class t_weigh>
std::pair<std::vector<std::size_t>, bool> shortest_path(const CompactGraph<T>& graph, std::size_t start,
                                                        std::size_t target, t_weigh&& weigh,
                                                        SearchBuffers<T>& buffers) {
    if (start >= graph.GetNumVertices())
        return {{}, false};
    detail::dijkstra_on(graph.GetNumVertices(), graph.FirstOfIdent(start), std::optional<std::size_t>(target), buffers,
                        [&](std::size_t u, auto&& relax) {
                            graph.ForEachOut(u, [&](std::size_t v, const std::optional<T>& w) {
                                relax(v, [&] { return weigh(u, v, w); });
                            });
                        });
    return path_from_predecessors(buffers.pred, start, target);
}

// The width of the widest (maximin) way from a set of entries to a set of exits over the graph:
// a way enters at an entry's vertex, follows edges and leaves at an exit's vertex, and keeps the
// least of its entry's, its edges' and its exit's widths; 0 when no way exists. An entry or exit
// is (vertex, an upper bound of its width), and its exact width is asked, through
// entry_width(i) or exit_width(i) with its place in the list, only once the search reaches it
// with a width above all others still open: a width that costs much to measure is measured only
// where it can decide the answer. `width(u, v)` gives the width of the edge u -> v, or none to
// skip it. A widest-first search (Dijkstra's with min for + and max for min), O(E log E).
template <class t_graph, class t_width, class t_entry_width, class t_exit_width>
double widest_way(const t_graph& graph, const std::vector<std::pair<std::size_t, double>>& entries,
                  const std::vector<std::pair<std::size_t, double>>& exits, t_width&& width,
                  t_entry_width&& entry_width, t_exit_width&& exit_width) {
    const std::size_t n = graph.GetNumVertices();
    std::vector<double> best(n, 0);
    // the exits at each vertex, as a list threaded through `next_exit`
    std::vector<std::size_t> first_exit(n, exits.size()), next_exit(exits.size(), exits.size());
    for (std::size_t i = exits.size(); i-- > 0;)
        if (exits[i].first < n) {
            next_exit[i] = first_exit[exits[i].first];
            first_exit[exits[i].first] = i;
        }

    enum class Kind { ENTRY, VERTEX, EXIT, DONE };
    struct Item {
        double width;
        Kind kind;
        std::size_t index;  // entry, vertex or exit
        bool operator<(const Item& other) const { return width < other.width; }
    };
    std::priority_queue<Item> queue;  // widest first
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].first < n && entries[i].second > 0)
            queue.push({entries[i].second, Kind::ENTRY, i});
    while (!queue.empty()) {
        const Item item = queue.top();
        queue.pop();
        switch (item.kind) {
            case Kind::DONE: return item.width;  // nothing still open is wider
            case Kind::ENTRY: {
                const std::size_t v = entries[item.index].first;
                const double w = std::min(item.width, double(entry_width(item.index)));
                if (w > best[v]) {
                    best[v] = w;
                    queue.push({w, Kind::VERTEX, v});
                }
                break;
            }
            case Kind::EXIT: {
                const double w = std::min(item.width, double(exit_width(item.index)));
                if (w > 0)
                    queue.push({w, Kind::DONE, item.index});
                break;
            }
            case Kind::VERTEX: {
                const std::size_t u = item.index;
                if (item.width != best[u])
                    break;  // outdated: the vertex was reached wider since
                for (std::size_t e = first_exit[u]; e < exits.size(); e = next_exit[e])
                    if (const double w = std::min(item.width, exits[e].second); w > 0)
                        queue.push({w, Kind::EXIT, e});
                detail::for_each_out_neighbour(graph, u, [&](std::size_t v) {
                    if (v >= n)
                        return;
                    const auto e = width(u, v);
                    if (!e)
                        return;
                    const double through = std::min(item.width, double(*e));
                    if (through > best[v]) {
                        best[v] = through;
                        queue.push({through, Kind::VERTEX, v});
                    }
                });
                break;
            }
        }
    }
    return 0;
}

// Cuts every cycle out of a vertex list: when a vertex comes again, everything after its first
// visit up to the repetition goes. The first and the last vertex stay; each vertex is left once.
// The places of the vertices are kept in an array where the indices are small enough, else in a
// hash map.
template <class t_index = std::size_t>
void remove_path_loops(std::vector<t_index>& path) {
    std::size_t len = 0;  // path[0, len) is the loop-free prefix built so far
    auto cut = [&](auto&& find, auto&& set, auto&& unset) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            const t_index v = path[i];
            if (const std::optional<std::size_t> k = find(v)) {
                for (std::size_t j = *k + 1; j < len; ++j)
                    unset(path[j]);
                len = *k + 1;
            } else {
                set(v, len);
                path[len++] = v;
            }
        }
    };
    if constexpr (std::is_integral_v<t_index>) {
        constexpr std::size_t max_array = 1 << 16;
        const auto [lo, hi] = std::minmax_element(path.begin(), path.end());
        if (lo != path.end() && std::cmp_greater_equal(*lo, 0) && std::cmp_less(*hi, max_array)) {
            constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
            std::vector<std::size_t> position(std::size_t(*hi) + 1, none);
            cut(
                [&](t_index v) {
                    return position[std::size_t(v)] == none ? std::nullopt : std::optional(position[std::size_t(v)]);
                },
                [&](t_index v, std::size_t at) { position[std::size_t(v)] = at; },
                [&](t_index v) { position[std::size_t(v)] = none; });
            path.resize(len);
            return;
        }
    }
    std::unordered_map<t_index, std::size_t> position;
    cut(
        [&](const t_index& v) {
            const auto it = position.find(v);
            return it == position.end() ? std::nullopt : std::optional(it->second);
        },
        [&](const t_index& v, std::size_t at) { position.emplace(v, at); },
        [&](const t_index& v) { position.erase(v); });
    path.resize(len);
}

// Makes the edge u-w the first edge of a path that starts at u or w, and removes the path's
// loops: the path then starts u, w or w, u, whichever way its rest leaves the edge. If the rest
// passes the edge's other end later, the path goes there along the edge at once. Returns whether
// the path starts at u.
template <class t_index = std::size_t>
bool begin_with_edge(std::vector<t_index>& path, t_index u, t_index w) {
    remove_path_loops(path);
    if (path.empty())
        path.push_back(u);
    if (path.size() >= 2 && ((path[0] == u && path[1] == w) || (path[0] == w && path[1] == u)))
        return path[0] == u;

    const t_index first = path[0];
    const t_index other = (first == u) ? w : u;
    const auto later = std::find(path.begin() + 1, path.end(), other);
    if (later != path.end())
        path.erase(path.begin() + 1, later);
    else
        path.insert(path.begin(), other);
    return path[0] == u;
}

}  // namespace geo
