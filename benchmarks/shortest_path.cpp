// Shortest-path search on roadmap-like graphs (a jittered triangular lattice, degree about 3 as
// in a Voronoi graph, each edge stored both ways) of growing size: geo::dijk_mod against a search
// that keeps its queue as a plain vector, finds a vertex in it by linear search and rebuilds the
// whole heap after every improvement. The time per vertex shows how each grows with the graph.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "geo/shortest_path.h"
#include "measure.h"

namespace {

// Edge lists laid out as the roadmap's graph keeps them.
struct Graph {
    struct AdjNode {
        std::size_t idx;
        double weight;
        std::shared_ptr<AdjNode> next;
    };
    std::vector<std::string> vertex_idents;
    std::vector<std::shared_ptr<AdjNode>> adjacency;

    std::size_t GetNumVertices() const { return vertex_idents.size(); }
    const std::string& GetVertexIdent(std::size_t i) const { return vertex_idents[i]; }
    void AddEdge(std::size_t i, std::size_t j, double w) {
        adjacency[i] = std::make_shared<AdjNode>(AdjNode{j, w, adjacency[i]});
    }
    std::optional<double> GetWeight(std::size_t i, std::size_t j) const {
        for (auto* n = adjacency[i].get(); n; n = n->next.get())
            if (n->idx == j)
                return n->weight;
        return std::nullopt;
    }
    std::vector<std::size_t> GetNeighbours(std::size_t i, bool = true) const {
        std::vector<std::size_t> res;
        for (auto* n = adjacency[i].get(); n; n = n->next.get())
            res.push_back(n->idx);
        return res;
    }
};

// side x side vertices; every vertex joined to its right neighbour, and alternately to the one
// below or below-right, so that inner vertices have three neighbours on average.
Graph lattice(std::size_t side, std::mt19937& rng) {
    std::uniform_real_distribution<double> jitter(0.7, 1.3);
    Graph g;
    const std::size_t n = side * side;
    for (std::size_t i = 0; i < n; ++i)
        g.vertex_idents.push_back(std::to_string(i));
    g.adjacency.resize(n);
    const auto join = [&](std::size_t a, std::size_t b) {
        const double w = jitter(rng);
        g.AddEdge(a, b, w);
        g.AddEdge(b, a, w);
    };
    for (std::size_t y = 0; y < side; ++y)
        for (std::size_t x = 0; x < side; ++x) {
            const std::size_t i = y * side + x;
            if (x + 1 < side)
                join(i, i + 1);
            if (y + 1 < side)
                join(i, ((x + y) % 2 == 0 || x + 1 == side) ? i + side : i + side + 1);
        }
    return g;
}

// Queue as a vector with linear membership search and a full heap rebuild per improvement.
std::vector<std::optional<std::size_t>> rebuild_heap_search(const Graph& g, std::size_t start) {
    const std::size_t n = g.GetNumVertices();
    std::vector<double> dist(n, 8.988465674311579e307);
    std::vector<std::optional<std::size_t>> pred(n);
    dist[start] = 0;
    const auto cmp = [&dist](std::size_t a, std::size_t b) { return dist[a] > dist[b]; };
    std::vector<std::size_t> queue{start};
    while (!queue.empty()) {
        std::pop_heap(queue.begin(), queue.end(), cmp);
        const std::size_t u = queue.back();
        queue.pop_back();
        for (std::size_t v : g.GetNeighbours(u)) {
            const auto w = g.GetWeight(u, v);
            if (!w)
                continue;
            const double alt = dist[u] + *w;
            if (dist[v] > alt) {
                dist[v] = alt;
                pred[v] = u;
                if (std::find(queue.begin(), queue.end(), v) == queue.end())
                    queue.push_back(v);
                std::make_heap(queue.begin(), queue.end(), cmp);
            }
        }
    }
    return pred;
}

}  // namespace

int main() {
    std::mt19937 rng(1);
    for (std::size_t side : {32, 100, 316, 1000}) {
        const Graph g = lattice(side, rng);
        const std::size_t n = g.GetNumVertices();
        const std::string start = g.GetVertexIdent(n / 2 + side / 2);

        // the two must agree before their times mean anything
        const auto ours = geo::dijk_mod(g, start);
        if (side <= 316 && ours != rebuild_heap_search(g, n / 2 + side / 2)) {
            std::printf("the searches disagree on %zu vertices\n", n);
            return 1;
        }

        const std::size_t batch = std::max<std::size_t>(1, 20000 / n);
        std::printf("%zu vertices\n", n);
        bench::measure(
            "  dijk_mod", [&] { return double(geo::dijk_mod(g, start).size()); }, batch, 0.3);
        if (side <= 316)
            bench::measure(
                "  linear queue search and heap rebuild",
                [&] { return double(rebuild_heap_search(g, n / 2 + side / 2).size()); }, batch, 0.3);
    }
    return 0;
}
