// Shortest paths on a weighted directed graph and clean-up of vertex lists.
//
// The search is generic over the graph type. It needs GetNumVertices(), GetVertexIdent(i),
// GetNeighbours(i, true) and GetWeight(i, j) -> optional weight. A graph that also exposes its
// outgoing-edge lists as `adjacency[i]` (heads of singly linked nodes with `idx` and `next`) is
// walked directly, so that the search allocates nothing per visited vertex.
#pragma once

#include <algorithm>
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

// The search of dijk_mod from the vertex index start. With a target, it ends as soon as the
// target is taken with its final distance: where no weight is negative, the vertices taken by
// then keep their predecessors to the end of the full search, so the walk back from the target
// is already the one the full search gives.
template <class t_graph, class t_func>
std::vector<std::optional<std::size_t>> dijkstra(const t_graph& graph, std::size_t start, const t_func* weight,
                                                 std::optional<std::size_t> target) {
    using T = t_graph_weight<t_graph>;
    const std::size_t N = graph.GetNumVertices();
    std::vector<T> dist(N, std::numeric_limits<T>::max() / T(2));
    std::vector<std::size_t> num_edges(N, 0);
    std::vector<std::optional<std::size_t>> pred(N);
    dist[start] = T(0);

    using t_entry = std::pair<T, std::size_t>;
    std::vector<t_entry> storage;
    storage.reserve(N);
    std::priority_queue<t_entry, std::vector<t_entry>, std::greater<t_entry>> queue(std::greater<t_entry>{},
                                                                                    std::move(storage));
    queue.push({T(0), start});

    bool negative_cycle = false;
    while (!queue.empty() && !negative_cycle) {
        const T d = queue.top().first;
        const std::size_t u = queue.top().second;
        queue.pop();
        if (d != dist[u])
            continue;  // outdated entry of a vertex that has improved since
        if (target && u == *target)
            break;

        detail::for_each_out_neighbour(graph, u, [&](std::size_t v) {
            if (negative_cycle || v >= N)
                return;
            const std::optional<T> w = weight ? (*weight)(u, v) : graph.GetWeight(u, v);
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
                queue.push({alt, v});
        });
    }

    if (negative_cycle)
        return std::vector<std::optional<std::size_t>>(N);
    return pred;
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
    return detail::dijkstra(graph, start, weight, std::nullopt);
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
// search ends when it takes the target instead of reaching every vertex.
template <class t_graph, class t_func = t_weight_func<t_graph>>
std::pair<std::vector<std::size_t>, bool> shortest_path(const t_graph& graph, std::size_t start, std::size_t target,
                                                        const t_func* weight = nullptr) {
    if (start >= graph.GetNumVertices())
        return {{}, false};
    // the search starts at the first vertex of that name, as dijk_mod's does
    const std::size_t first = detail::find_ident(graph, graph.GetVertexIdent(start));
    return path_from_predecessors(detail::dijkstra(graph, first, weight, std::optional<std::size_t>(target)), start,
                                  target);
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
template <class t_index = std::size_t>
void remove_path_loops(std::vector<t_index>& path) {
    std::unordered_map<t_index, std::size_t> position;
    std::size_t len = 0;  // path[0, len) is the loop-free prefix built so far
    for (std::size_t i = 0; i < path.size(); ++i) {
        const t_index v = path[i];
        if (const auto it = position.find(v); it != position.end()) {
            const std::size_t k = it->second;
            for (std::size_t j = k + 1; j < len; ++j)
                position.erase(path[j]);
            len = k + 1;
        } else {
            position.emplace(v, len);
            path[len++] = v;
        }
    }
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
