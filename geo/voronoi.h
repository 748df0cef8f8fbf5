// Voronoi diagram of line segments: the result record with its bisector maps, graph and vertex
// index, the region record that filters bisectors, and the two backends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <boost/geometry/strategies/strategies.hpp>

#include "geo/graph.h"
#include "geo/lines.h"
#include "numerics/numx.h"

namespace geo {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

// Diagram vertices, straight and curved bisectors, lookup maps from vertex pairs to bisector
// geometry, the graph of vertices and bisectors, and a spatial index of the vertices. Vertex
// index i names the same vertex in vertices, graph and index_tree.
template <class t_vec, class t_line, class t_graph>
class VoronoiLinesResults {
public:
    using t_real = typename t_vec::value_type;
    using t_idx = std::size_t;
    using t_idx_opt = std::optional<t_idx>;
    using t_linear_edge = std::tuple<t_line, t_idx_opt, t_idx_opt>;
    using t_parabolic_edge = std::tuple<std::vector<t_vec>, t_idx, t_idx>;
    using t_linear_edge_map = std::unordered_map<t_vert_key_opt, t_line, t_vert_hash_opt, t_vert_equ_opt>;
    using t_parabolic_edge_map =
        std::unordered_map<t_bisector_key, std::vector<t_vec>, t_bisector_hash, t_bisector_equ>;
    using t_tree_point = bg::model::point<t_real, 2, bg::cs::cartesian>;
    using t_tree_value = std::pair<t_tree_point, t_idx>;
    using t_index_tree = bgi::rtree<t_tree_value, bgi::dynamic_rstar>;

    static bgi::dynamic_rstar index_tree_parameters() { return bgi::dynamic_rstar(8, 2, 2, 32); }

    VoronoiLinesResults() = default;
    VoronoiLinesResults(const VoronoiLinesResults&) = default;
    VoronoiLinesResults(VoronoiLinesResults&&) = default;
    VoronoiLinesResults& operator=(const VoronoiLinesResults&) = default;
    VoronoiLinesResults& operator=(VoronoiLinesResults&&) = default;

    // Removes every vertex without outgoing edges, together with each bisector entry naming
    // it. The vertices are visited in ascending order, so a vertex whose only edges led to an
    // earlier removed vertex goes as well. Identifiers are unique, so the vertex of an
    // identifier is the one at its position.
    void RemoveUnconnectedVertices() {
        const std::size_t n = graph.GetNumVertices();
        std::vector<bool> removed(n, false);
        std::size_t num_removed = 0, last_removed = 0;
        for (std::size_t p = 0; p < n; ++p) {
            bool connected = false;
            for (const auto* node = graph.adjacency[p].get(); node && !connected; node = node->next.get())
                connected = !(node->idx < n && removed[node->idx]);
            if (!connected) {
                removed[p] = true;
                ++num_removed;
                last_removed = p;
            }
        }
        if (num_removed == 0)
            return;
        graph.RemoveVertices(removed);

        if (last_removed >= vertices.size()) {
            std::ostringstream msg;
            msg << "Vertex index out of range: " << last_removed << ". "
                << "Vector size: " << vertices.size() << ".";
            throw std::out_of_range(msg.str());
        }

        // new index of each old one: the old index less the removed vertices below it
        const std::size_t num_vertices = vertices.size();
        std::vector<t_idx> below(num_vertices + 1, 0);
        for (std::size_t i = 0; i < num_vertices; ++i)
            below[i + 1] = below[i] + (i < n && removed[i] ? 1 : 0);
        auto is_removed = [&](t_idx i) { return i < n && removed[i]; };
        auto renumber = [&](t_idx i) { return i - below[std::min(i, num_vertices)]; };

        std::size_t kept = 0;
        for (std::size_t i = 0; i < num_vertices; ++i)
            if (!is_removed(i))
                vertices[kept++] = std::move(vertices[i]);
        vertices.resize(kept);

        std::erase_if(linear_edges, [&](const t_linear_edge& edge) {
            const auto& [line, idx1, idx2] = edge;
            return (idx1 && is_removed(*idx1)) || (idx2 && is_removed(*idx2));
        });
        for (auto& [line, idx1, idx2] : linear_edges) {
            if (idx1)
                idx1 = renumber(*idx1);
            if (idx2)
                idx2 = renumber(*idx2);
        }

        std::erase_if(parabolic_edges, [&](const t_parabolic_edge& edge) {
            return is_removed(std::get<1>(edge)) || is_removed(std::get<2>(edge));
        });
        for (auto& [points, idx1, idx2] : parabolic_edges) {
            idx1 = renumber(idx1);
            idx2 = renumber(idx2);
        }
    }

    // Adds the bisectors to the lookup maps; of entries with the same end vertices the first
    // one stays.
    void CreateEdgeMaps() {
        parabolic_edge_map.reserve(parabolic_edge_map.size() + parabolic_edges.size());
        linear_edge_map.reserve(linear_edge_map.size() + linear_edges.size());
        for (const auto& [points, idx1, idx2] : parabolic_edges)
            parabolic_edge_map.try_emplace(t_bisector_key{idx1, idx2}, points);
        for (const auto& [line, idx1, idx2] : linear_edges)
            linear_edge_map.try_emplace(t_vert_key_opt{idx1, idx2}, line);
    }

    // Adds every vertex to the index. An empty tree is bulk-loaded, which is several times
    // faster than inserting the vertices one by one and answers the same queries.
    void CreateIndexTree() {
        std::vector<t_tree_value> values;
        values.reserve(vertices.size());
        for (std::size_t i = 0; i < vertices.size(); ++i)
            values.emplace_back(t_tree_point{vertices[i][0], vertices[i][1]}, i);
        if (index_tree.empty())
            index_tree = t_index_tree(values.begin(), values.end(), index_tree_parameters());
        else
            index_tree.insert(values.begin(), values.end());
    }

    // Indices of the num vertices nearest to pos; sorted nearest first when sort_by_dist is
    // set, ties in the index tree's order.
    std::vector<t_idx> GetClosestVoronoiVertices(const t_vec& pos, std::size_t num, bool sort_by_dist) const {
        std::vector<t_idx> indices;
        if (num == 0 || index_tree.empty())
            return indices;
        std::vector<t_tree_value> found;
        found.reserve(std::min(num, index_tree.size()));
        index_tree.query(
            bgi::nearest(t_tree_point{pos[0], pos[1]}, static_cast<unsigned>(std::min(num, index_tree.size()))),
            std::back_inserter(found));
        if (sort_by_dist) {
            auto dist2 = [&pos](const t_tree_value& v) {
                const t_real dx = bg::get<0>(v.first) - pos[0];
                const t_real dy = bg::get<1>(v.first) - pos[1];
                return dx * dx + dy * dy;
            };
            std::stable_sort(found.begin(), found.end(),
                             [&](const t_tree_value& a, const t_tree_value& b) { return dist2(a) < dist2(b); });
        }
        indices.reserve(found.size());
        for (const t_tree_value& v : found)
            indices.push_back(v.second);
        return indices;
    }

    t_linear_edge_map linear_edge_map;
    t_parabolic_edge_map parabolic_edge_map;
    std::vector<t_linear_edge> linear_edges;
    std::vector<t_parabolic_edge> parabolic_edges;
    std::vector<t_vec> vertices;
    t_graph graph;
    t_index_tree index_tree{index_tree_parameters()};
};

// The bisectors that make the roadmap, each as a polyline: a straight one between two
// vertices by its two ends, a curved one by its samples; rays to infinity are no part of it.
// Straight ones first, each list in the order the backend produced it.
template <class t_vec, class t_line, class t_graph>
std::vector<std::vector<t_vec>> roadmap_polylines(const VoronoiLinesResults<t_vec, t_line, t_graph>& results) {
    std::vector<std::vector<t_vec>> polylines;
    polylines.reserve(results.linear_edges.size() + results.parabolic_edges.size());
    for (const auto& [line, idx1, idx2] : results.linear_edges)
        if (idx1.has_value() && idx2.has_value())
            polylines.push_back({line.first, line.second});
    for (const auto& [samples, idx1, idx2] : results.parabolic_edges)
        polylines.push_back(samples);
    return polylines;
}

// The types the backends and the path builder compute with.
using t_voro_line = std::pair<t_vec2, t_vec2>;
using t_voro_graph = AdjacencyList<t_real>;
using t_voro_results = VoronoiLinesResults<t_vec2, t_voro_line, t_voro_graph>;
using t_line_group = std::pair<std::size_t, std::size_t>;
using t_vertex_test = std::function<bool(const t_vec2&)>;

// Which bisectors to drop: those between segments of one line group, those inside obstacle
// regions, and those with both ends too close to the walls. Owns nothing: the vectors and
// functions belong to the caller and must outlive the backend call. The functions must be pure:
// a backend asks them in the order it finds cheapest, and only of the vertices it needs.
struct VoronoiLinesRegions {
    bool filter_group_bisectors = false;  // Boost only, and only without a region function
    bool remove_vertices_in_regions = false;
    const std::vector<t_line_group>* line_groups = nullptr;       // half-open segment ranges
    const std::vector<t_vec2>* points_outside_regions = nullptr;  // one per region, or none
    const std::vector<bool>* inverted_regions = nullptr;          // one per region, or none
    const t_vertex_test* region_func = nullptr;                   // true: inside an obstacle
    const t_vertex_test* validate_func = nullptr;                 // true: the vertex may stay

    bool ValidateVertex(const t_vec2& vertex) const { return !validate_func || (*validate_func)(vertex); }

    bool HasLineGroups() const { return line_groups && !line_groups->empty(); }

    // Whether the bisector between vertices[idx1] and vertices[idx2] lies in an obstacle
    // region; an absent index is the end at infinity of a ray.
    bool IsVertexInRegion(const std::vector<t_voro_line>& lines, const std::vector<t_vec2>& vertices,
                          const std::optional<std::size_t>& idx1, const std::optional<std::size_t>& idx2,
                          t_real eps) const {
        if (!remove_vertices_in_regions)
            return false;
        if (region_func) {
            const bool in1 = idx1 && (*region_func)(vertices[*idx1]);
            const bool in2 = idx2 && (*region_func)(vertices[*idx2]);
            return in1 || in2;
        }
        if (!HasLineGroups())
            return false;
        const LinesBounds<t_vec2> bounds = lines_bounds<t_vec2>(lines);
        const RegionFacts f1 = idx1 ? PolygonFacts(lines, bounds, vertices[*idx1], eps) : RegionFacts{};
        const RegionFacts f2 = idx2 ? PolygonFacts(lines, bounds, vertices[*idx2], eps) : RegionFacts{};
        return DropByPolygons(f1, f2);
    }

    // Where a vertex lies with respect to the regions' polygons.
    struct RegionFacts {
        bool in_plain = false;     // inside some region that is not inverted
        bool in_inverted = false;  // inside some inverted (enclosing) region
    };

    RegionFacts PolygonFacts(const std::vector<t_voro_line>& lines, const LinesBounds<t_vec2>& bounds,
                             const t_vec2& vertex, t_real eps) const {
        RegionFacts facts;
        for (std::size_t m = 0; m < line_groups->size(); ++m) {
            const bool inverted = IsRegionInverted(m);
            if (inverted ? facts.in_inverted : facts.in_plain)
                continue;
            const auto [begin, end] = (*line_groups)[m];
            const t_vec2* outside = OutsidePoint(m);
            if (pt_inside_poly(lines, bounds, vertex, begin, end, outside, eps))
                (inverted ? facts.in_inverted : facts.in_plain) = true;
            if (facts.in_plain)
                break;
        }
        return facts;
    }

    // A bisector goes when an end lies inside a plain region, and, where there are enclosing
    // regions, unless both ends lie inside one; an end at infinity counts as outside all.
    bool DropByPolygons(const RegionFacts& f1, const RegionFacts& f2) const {
        if (f1.in_plain || f2.in_plain)
            return true;
        return AnyRegionInverted() && (!f1.in_inverted || !f2.in_inverted);
    }

    bool IsRegionInverted(std::size_t m) const {
        return inverted_regions && m < inverted_regions->size() && (*inverted_regions)[m];
    }

    const t_vec2* OutsidePoint(std::size_t m) const {
        if (points_outside_regions && m < points_outside_regions->size())
            return &(*points_outside_regions)[m];
        return nullptr;
    }

    bool AnyRegionInverted() const {
        if (!inverted_regions || !line_groups)
            return false;
        const std::size_t n = std::min(inverted_regions->size(), line_groups->size());
        return std::find(inverted_regions->begin(), inverted_regions->begin() + std::ptrdiff_t(n), true) !=
               inverted_regions->begin() + std::ptrdiff_t(n);
    }
};

// Boost.Polygon backend: coordinates are scaled onto 32-bit integers, so their magnitude must
// stay below 46340.95; throws std::out_of_range otherwise.
t_voro_results calc_voro(const std::vector<t_voro_line>& lines, t_real eps, t_real edge_eps,
                         const VoronoiLinesRegions* regions);

// CGAL segment Delaunay graph backend.
t_voro_results calc_voro_cgal(const std::vector<t_voro_line>& lines, t_real eps, t_real edge_eps,
                              const VoronoiLinesRegions* regions);

// Sample points of the parabola between point site pt and the segment (seg_a, seg_b), from
// end0 to end1, deviating at most max_dev from the curve. A NaN on the way, or a segment of
// zero length, ends the list early without end1.
std::vector<t_vec2> discretise_parabola(const t_vec2& pt, const t_vec2& seg_a, const t_vec2& seg_b, const t_vec2& end0,
                                        const t_vec2& end1, t_real max_dev);

}  // namespace geo
