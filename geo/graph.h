// Weighted directed graph as one singly linked list of outgoing edges per vertex, and the
// hashing of unordered vertex-index pairs that keys the bisector maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "numerics/numx.h"

namespace geo {

static_assert(sizeof(std::size_t) == 8, "the pair hash is defined on 64-bit indices");

// One step of the 64-bit MurmurHash2 combination of a value into a seed.
constexpr std::size_t hash_combine_64(std::size_t seed, std::size_t value) {
    constexpr std::uint64_t m = 0xc6a4a7935bd1e995ull;
    std::uint64_t k = value;
    k *= m;
    k ^= k >> 47;
    k *= m;
    std::uint64_t h = seed;
    h ^= k;
    h *= m;
    h += 0xe6546b64ull;
    return h;
}

// Hash of the unordered pair {a, b}: both orders are hashed and combined smaller first.
constexpr std::size_t unordered_hash(const std::size_t& a, const std::size_t& b) {
    const std::size_t h1 = hash_combine_64(hash_combine_64(0, a), b);
    const std::size_t h2 = hash_combine_64(hash_combine_64(0, b), a);
    const std::size_t lo = h1 < h2 ? h1 : h2;
    const std::size_t hi = h1 < h2 ? h2 : h1;
    return hash_combine_64(hash_combine_64(0, lo), hi);
}

using t_bisector_key = std::pair<std::size_t, std::size_t>;

struct t_bisector_hash {
    std::size_t operator()(const t_bisector_key& key) const { return unordered_hash(key.first, key.second); }
};

struct t_bisector_equ {
    bool operator()(const t_bisector_key& a, const t_bisector_key& b) const {
        return (a.first == b.first && a.second == b.second) || (a.first == b.second && a.second == b.first);
    }
};

using t_bisector_set = std::unordered_set<t_bisector_key, t_bisector_hash, t_bisector_equ>;

// Pairs of optional indices, for straight bisectors and rays: an absent index (the end at
// infinity of a ray) stands for the largest index.
using t_vert_key_opt = std::pair<std::optional<std::size_t>, std::optional<std::size_t>>;

inline std::size_t vert_index_or_max(const std::optional<std::size_t>& idx) {
    return idx ? *idx : static_cast<std::size_t>(-1);
}

struct t_vert_hash_opt {
    std::size_t operator()(const t_vert_key_opt& key) const {
        return unordered_hash(vert_index_or_max(key.first), vert_index_or_max(key.second));
    }
};

struct t_vert_equ_opt {
    bool operator()(const t_vert_key_opt& a, const t_vert_key_opt& b) const {
        return t_bisector_equ{}({vert_index_or_max(a.first), vert_index_or_max(a.second)},
                                {vert_index_or_max(b.first), vert_index_or_max(b.second)});
    }
};

// Directed weighted graph. Each vertex has a unique identifier that survives removals of
// other vertices; its outgoing edges form a list with the newest edge at the head.
template <class t_weight = t_real>
class AdjacencyList {
public:
    struct AdjNode {
        std::size_t idx = 0;  // target vertex
        t_weight weight{};
        std::shared_ptr<AdjNode> next;
    };

    AdjacencyList() = default;
    AdjacencyList(AdjacencyList&&) noexcept = default;
    AdjacencyList& operator=(AdjacencyList&&) noexcept = default;
    ~AdjacencyList() { Clear(); }

    // Copies own their edge nodes, so that changing one graph never changes another.
    AdjacencyList(const AdjacencyList& other) : vertex_idents(other.vertex_idents) {
        adjacency.reserve(other.adjacency.size());
        for (const auto& head : other.adjacency)
            adjacency.push_back(copy_list(head));
    }

    AdjacencyList& operator=(const AdjacencyList& other) {
        if (this != &other) {
            AdjacencyList copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    void Clear() {
        for (auto& head : adjacency)
            release_list(head);
        adjacency.clear();
        vertex_idents.clear();
    }

    void AddVertex(const std::string& ident) {
        vertex_idents.push_back(ident);
        adjacency.emplace_back();
    }

    // Room for num vertices in all, so that adding them does not reallocate.
    void Reserve(std::size_t num) {
        vertex_idents.reserve(num);
        adjacency.reserve(num);
    }

    std::size_t GetNumVertices() const { return vertex_idents.size(); }

    const std::string& GetVertexIdent(std::size_t idx) const { return vertex_idents[idx]; }

    // A second edge i -> j does not replace the first; the newer one is found first.
    void AddEdge(std::size_t i, std::size_t j, t_weight weight) {
        if (i >= GetNumVertices() || j >= GetNumVertices())
            return;
        auto node = std::make_shared<AdjNode>();
        node->idx = j;
        node->weight = weight;
        node->next = std::move(adjacency[i]);
        adjacency[i] = std::move(node);
    }

    void SetWeight(std::size_t i, std::size_t j, t_weight weight) {
        if (AdjNode* node = find_edge(i, j))
            node->weight = weight;
    }

    std::optional<t_weight> GetWeight(std::size_t i, std::size_t j) const {
        if (const AdjNode* node = find_edge(i, j))
            return node->weight;
        return std::nullopt;
    }

    // Outgoing: the targets newest first, repeats included. Incoming: each source once, in
    // ascending order.
    std::vector<std::size_t> GetNeighbours(std::size_t idx, bool outgoing = true) const {
        std::vector<std::size_t> neighbours;
        neighbours.reserve(GetNumVertices());
        if (outgoing) {
            if (idx < adjacency.size())
                for (const AdjNode* node = adjacency[idx].get(); node; node = node->next.get())
                    neighbours.push_back(node->idx);
            return neighbours;
        }
        for (std::size_t v = 0; v < adjacency.size(); ++v)
            for (const AdjNode* node = adjacency[v].get(); node; node = node->next.get())
                if (node->idx == idx) {
                    neighbours.push_back(v);
                    break;
                }
        return neighbours;
    }

    bool HasOutgoingEdges(std::size_t idx) const { return idx < adjacency.size() && adjacency[idx]; }

    // Removes the vertex and every edge into it; later vertices move down by one.
    void RemoveVertex(std::size_t idx) {
        if (idx >= GetNumVertices())
            return;
        vertex_idents.erase(vertex_idents.begin() + std::ptrdiff_t(idx));
        release_list(adjacency[idx]);
        adjacency.erase(adjacency.begin() + std::ptrdiff_t(idx));

        for (auto& head : adjacency)
            unlink_target(head, idx);

        // a node shared between lists must be renumbered only once
        std::unordered_set<const AdjNode*> visited;
        for (auto& head : adjacency)
            for (AdjNode* node = head.get(); node; node = node->next.get())
                if (visited.insert(node).second && node->idx > idx)
                    --node->idx;
    }

    // Removes the flagged vertices at once, with the same result as removing them one by one
    // in ascending order; a linear pass instead of one pass per removed vertex.
    void RemoveVertices(const std::vector<bool>& remove) {
        const std::size_t n = GetNumVertices();
        std::vector<std::size_t> new_index(n, 0);
        std::size_t kept = 0;
        for (std::size_t v = 0; v < n; ++v) {
            new_index[v] = kept;
            if (!(v < remove.size() && remove[v]))
                ++kept;
        }
        if (kept == n)
            return;

        std::vector<std::string> idents;
        std::vector<std::shared_ptr<AdjNode>> heads;
        idents.reserve(kept);
        heads.reserve(kept);
        for (std::size_t v = 0; v < n; ++v) {
            if (v < remove.size() && remove[v]) {
                release_list(adjacency[v]);
                continue;
            }
            idents.push_back(std::move(vertex_idents[v]));
            heads.push_back(std::move(adjacency[v]));
        }
        for (auto& head : heads) {
            std::shared_ptr<AdjNode>* link = &head;
            while (*link) {
                AdjNode& node = **link;
                const bool gone = node.idx < n && node.idx < remove.size() && remove[node.idx];
                if (gone) {
                    *link = std::move(node.next);
                } else {
                    node.idx = node.idx < n ? new_index[node.idx] : node.idx - (n - kept);
                    link = &node.next;
                }
            }
        }
        vertex_idents = std::move(idents);
        adjacency = std::move(heads);
    }

private:
    AdjNode* find_edge(std::size_t i, std::size_t j) const {
        if (i >= adjacency.size())
            return nullptr;
        for (AdjNode* node = adjacency[i].get(); node; node = node->next.get())
            if (node->idx == j)
                return node;
        return nullptr;
    }

    static void unlink_target(std::shared_ptr<AdjNode>& head, std::size_t target) {
        std::shared_ptr<AdjNode>* link = &head;
        while (*link) {
            if ((*link)->idx == target) {
                std::shared_ptr<AdjNode> next = (*link)->next;
                *link = std::move(next);
            } else {
                link = &(*link)->next;
            }
        }
    }

    static std::shared_ptr<AdjNode> copy_list(const std::shared_ptr<AdjNode>& head) {
        std::shared_ptr<AdjNode> first;
        std::shared_ptr<AdjNode>* link = &first;
        for (const AdjNode* node = head.get(); node; node = node->next.get()) {
            *link = std::make_shared<AdjNode>(AdjNode{node->idx, node->weight, nullptr});
            link = &(*link)->next;
        }
        return first;
    }

    // Unlinks iteratively: a long list released through its nodes' destructors would recurse
    // once per node.
    static void release_list(std::shared_ptr<AdjNode>& head) {
        std::shared_ptr<AdjNode> node = std::move(head);
        while (node && node.use_count() == 1) {
            std::shared_ptr<AdjNode> next = std::move(node->next);
            node = std::move(next);
        }
    }

public:
    std::vector<std::string> vertex_idents;
    std::vector<std::shared_ptr<AdjNode>> adjacency;
};

}  // namespace geo
