// Voronoi backend on Boost.Polygon's builder, which works on 32-bit integer coordinates.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/polygon/voronoi.hpp>

#include "geo/voronoi.h"
#include "geo/voronoi_bare.h"
#include "geo/voronoi_filters.h"

namespace geo {

namespace {

namespace bp = boost::polygon;
using namespace numx_ops;

// sqrt(2^31 - 1): scaled coordinates fill the 32-bit integer range.
constexpr t_real g_scale = 46340.950001051984;

// Diagram vertices closer than this (in scaled units) are one vertex.
struct t_vorotraits {
    using coordinate_type = t_real;
    using cell_type = bp::voronoi_cell<coordinate_type>;
    using vertex_type = bp::voronoi_vertex<coordinate_type>;
    using edge_type = bp::voronoi_edge<coordinate_type>;

    struct vertex_equality_predicate_type {
        bool operator()(const vertex_type& v1, const vertex_type& v2) const {
            return std::abs(v1.x() - v2.x()) <= 1e-4 && std::abs(v1.y() - v2.y()) <= 1e-4;
        }
    };
};

using t_diagram = bp::voronoi_diagram<t_real, t_vorotraits>;
using t_builder = bp::voronoi_builder<std::int32_t>;

std::int32_t scaled(t_real x) {
    const t_real s = x * g_scale;
    // the comparison also rejects NaN
    if (!(s > t_real(std::numeric_limits<std::int32_t>::min()) - 1. &&
          s < t_real(std::numeric_limits<std::int32_t>::max()) + 1.)) {
        std::ostringstream msg;
        msg << "Segment coordinate " << x << " is outside the range of the Boost Voronoi backend.";
        throw std::out_of_range(msg.str());
    }
    return static_cast<std::int32_t>(s);
}

void build_diagram(const std::vector<t_voro_line>& lines, t_diagram& diagram) {
    t_builder builder;
    for (const auto& [a, b] : lines)
        builder.insert_segment(scaled(a[0]), scaled(a[1]), scaled(b[0]), scaled(b[1]));
    builder.construct(&diagram);
}

t_vec2 unscaled(const t_diagram::vertex_type& v) { return numx::create<t_vec2>({v.x() / g_scale, v.y() / g_scale}); }

// The point of a cell whose site is a segment's end point.
std::optional<t_vec2> cell_point(const t_diagram::cell_type& cell, const std::vector<t_voro_line>& lines) {
    const auto& line = lines[cell.source_index()];
    switch (cell.source_category()) {
        case bp::SOURCE_CATEGORY_SEGMENT_START_POINT: return line.first;
        case bp::SOURCE_CATEGORY_SEGMENT_END_POINT: return line.second;
        default: return std::nullopt;
    }
}

// Set of unordered pairs of vertex indices below 2^32, open addressing in one array: the
// half-edges ask it once each, and a node-based set would allocate for every bisector.
class IndexPairSet {
public:
    explicit IndexPairSet(std::size_t expected) {
        while ((std::size_t(1) << m_bits) < 2 * expected)
            ++m_bits;
        m_slots.assign(std::size_t(1) << m_bits, g_empty);
    }

    // Adds {a, b}; false if it was there already.
    bool insert(std::size_t a, std::size_t b) {
        if (a > b)
            std::swap(a, b);
        if (2 * (m_size + 1) > m_slots.size()) {
            ++m_bits;
            std::vector<std::uint64_t> old(std::size_t(1) << m_bits, g_empty);
            old.swap(m_slots);
            m_size = 0;
            for (std::uint64_t key : old)
                if (key != g_empty)
                    place(key);
        }
        return place((std::uint64_t(a) << 32) | std::uint64_t(b));
    }

private:
    static constexpr std::uint64_t g_empty = ~std::uint64_t(0);

    bool place(std::uint64_t key) {
        const std::size_t mask = m_slots.size() - 1;
        // the high bits of a Fibonacci hash, which mixes both indices into them
        for (std::size_t i = std::size_t((key * 0x9e3779b97f4a7c15ull) >> (64 - m_bits));; i = (i + 1) & mask) {
            if (m_slots[i] == key)
                return false;
            if (m_slots[i] == g_empty) {
                m_slots[i] = key;
                ++m_size;
                return true;
            }
        }
    }

    unsigned m_bits = 4;
    std::vector<std::uint64_t> m_slots;
    std::size_t m_size = 0;
};

// Both directions of a bisector, at once with their final weight: the length of the curve, or
// of the straight piece. A curve from a vertex to itself keeps, as when it was re-weighted
// after the straight length, that length on its older edge.
void add_bisector_edges(t_voro_graph& graph, std::size_t idx0, std::size_t idx1, t_real straight, t_real weight) {
    graph.AddEdge(idx0, idx1, idx0 == idx1 ? straight : weight);
    graph.AddEdge(idx1, idx0, weight);
}

// Group of each segment: the first line group holding its index.
std::vector<std::optional<std::size_t>> segment_groups(const std::vector<t_line_group>& groups, std::size_t num) {
    std::vector<std::optional<std::size_t>> group_of(num);
    for (std::size_t m = 0; m < groups.size(); ++m)
        for (std::size_t i = groups[m].first; i < std::min(groups[m].second, num); ++i)
            if (!group_of[i])
                group_of[i] = m;
    return group_of;
}

}  // namespace

std::vector<t_vec2> discretise_parabola(const t_vec2& pt, const t_vec2& seg_a, const t_vec2& seg_b, const t_vec2& end0,
                                        const t_vec2& end1, t_real max_dev) {
    // frame of the segment, scaled by its length: x along it, y across it
    const t_real ux = seg_b[0] - seg_a[0], uy = seg_b[1] - seg_a[1];
    const t_real len2 = ux * ux + uy * uy;
    auto frame_x = [&](const t_vec2& p) { return ux * (p[0] - seg_a[0]) + uy * (p[1] - seg_a[1]); };
    const t_real rx = frame_x(pt);
    const t_real ry = ux * (pt[1] - seg_a[1]) - uy * (pt[0] - seg_a[0]);
    auto parabola_y = [rx, ry](t_real x) { return ((x - rx) * (x - rx) + ry * ry) / (2 * ry); };

    std::vector<t_vec2> points{end0};
    std::vector<t_real> stack{frame_x(end1)};
    t_real cur_x = frame_x(end0);
    t_real cur_y = parabola_y(cur_x);
    const t_real threshold = max_dev * max_dev * len2;

    while (!stack.empty()) {
        const t_real new_x = stack.back();
        const t_real new_y = parabola_y(new_x);
        if (std::isnan(new_x) || std::isnan(new_y) || len2 == 0)
            return points;

        // the point of the arc farthest from the chord has the chord's slope
        const t_real mid_x = (new_y - cur_y) / (new_x - cur_x) * ry + rx;
        const t_real mid_y = parabola_y(mid_x);
        const t_real cross = (new_y - cur_y) * (mid_x - cur_x) - (new_x - cur_x) * (mid_y - cur_y);
        const t_real dist = cross * cross / ((new_y - cur_y) * (new_y - cur_y) + (new_x - cur_x) * (new_x - cur_x));
        if (dist <= threshold) {
            stack.pop_back();
            points.push_back(numx::create<t_vec2>(
                {(ux * new_x - uy * new_y) / len2 + seg_a[0], (ux * new_y + uy * new_x) / len2 + seg_a[1]}));
            cur_x = new_x;
            cur_y = new_y;
        } else {
            stack.push_back(mid_x);
        }
    }
    points.back() = end1;
    return points;
}

t_voro_results calc_voro(const std::vector<t_voro_line>& lines, t_real eps, t_real edge_eps,
                         const VoronoiLinesRegions* regions) {
    const t_real ray_length = detail::voronoi_ray_length(lines);
    const t_real max_dev = detail::usable_edge_eps(edge_eps);

    t_diagram diagram;
    build_diagram(lines, diagram);
    if (diagram.num_vertices() > 0xffffffffu)
        throw std::length_error("The Voronoi diagram has too many vertices to index.");

    t_voro_results results;
    results.vertices.reserve(diagram.num_vertices());
    results.graph.Reserve(diagram.num_vertices());
    for (const auto& vertex : diagram.vertices()) {
        // the colour holds the vertex's result index
        vertex.color(results.vertices.size());
        results.vertices.push_back(unscaled(vertex));
        results.graph.AddVertex(std::to_string(results.vertices.size()));
    }

    results.linear_edges.reserve(diagram.num_edges());
    IndexPairSet seen(diagram.num_edges() / 2);
    detail::BisectorFilter filter(regions, lines, results.vertices, eps);
    // With a region function the image drops the bisectors inside obstacles, those between two
    // sides of one obstacle among them. The group filter would drop besides the bisectors of free
    // space that one obstacle bounds (a bay, the mouth of a chamber, a pocket in a ring too thin
    // to be traced as a contour of its own), and cut that space's roadmap off or in two.
    const bool group_filter =
        regions && regions->filter_group_bisectors && filter.has_line_groups() && !regions->region_func;
    const bool region_func_first = regions && regions->region_func;
    const auto group_of =
        group_filter ? segment_groups(*regions->line_groups, lines.size()) : std::vector<std::optional<std::size_t>>{};

    for (const auto& edge : diagram.edges()) {
        if (!edge.is_primary())
            continue;
        const auto* v0 = edge.vertex0();
        const auto* v1 = edge.vertex1();
        const std::optional<std::size_t> idx0 = v0 ? std::optional<std::size_t>(v0->color()) : std::nullopt;
        const std::optional<std::size_t> idx1 = v1 ? std::optional<std::size_t>(v1->color()) : std::nullopt;
        const auto* cell = edge.cell();
        const auto* twin_cell = edge.twin()->cell();

        // the twin half-edge has the same ends
        if (idx0 && idx1 && !seen.insert(*idx0, *idx1))
            continue;

        // The filters only drop, so the cheap ones go first: the groups, then a region function
        // (a look at the image) before the wall distance (a query of the walls per vertex), which
        // in turn goes before the polygon test (a ray cast against every segment of the regions).
        if (filter.active()) {
            if (group_filter && cell && twin_cell) {
                const auto& g0 = group_of[cell->source_index()];
                const auto& g1 = group_of[twin_cell->source_index()];
                // an enclosing region's own bisectors are the roadmap of the free space it holds
                if (g0 && g1 && *g0 == *g1 && !regions->IsRegionInverted(*g0))
                    continue;
            }
            const bool region_test = filter.region_test_applies();
            if (region_test && region_func_first && filter.in_region(idx0, idx1))
                continue;
            if (filter.too_close_to_walls(idx0, idx1))
                continue;
            if (region_test && !region_func_first && filter.in_region(idx0, idx1))
                continue;
        }

        if (v0 && v1) {
            const t_vec2& p0 = results.vertices[*idx0];
            const t_vec2& p1 = results.vertices[*idx1];
            const t_vec2 d = p1 - p0;
            const t_real len = std::hypot(d[0], d[1]);
            if (edge.is_linear()) {
                add_bisector_edges(results.graph, *idx0, *idx1, len, len);
                results.linear_edges.emplace_back(t_voro_line{p0, p1}, idx0, idx1);
                continue;
            }
            // a parabola between a segment and a point
            const auto* seg_cell = cell->contains_segment() ? cell : twin_cell;
            const auto* pt_cell = cell->contains_segment() ? twin_cell : cell;
            const std::optional<t_vec2> pt = cell_point(*pt_cell, lines);
            if (!pt || !seg_cell->contains_segment()) {
                add_bisector_edges(results.graph, *idx0, *idx1, len, len);
                continue;
            }
            const auto& seg = lines[seg_cell->source_index()];
            std::vector<t_vec2> points = discretise_parabola(*pt, seg.first, seg.second, p0, p1, max_dev);
            add_bisector_edges(results.graph, *idx0, *idx1, len, path_length(points));
            results.parabolic_edges.emplace_back(std::move(points), *idx0, *idx1);
        } else if (v0 || v1) {
            // a ray between two point sites, perpendicular to the line joining them
            const std::optional<t_vec2> p = cell_point(*cell, lines);
            const std::optional<t_vec2> q = cell_point(*twin_cell, lines);
            if (!p || !q)
                continue;
            const t_vec2 d = *p - *q;
            const bool from_v0 = v0 != nullptr;
            t_vec2 dir = from_v0 ? numx::create<t_vec2>({d[1], -d[0]}) : numx::create<t_vec2>({-d[1], d[0]});
            dir = dir / std::hypot(dir[0], dir[1]) * ray_length;
            const t_vec2& origin = results.vertices[from_v0 ? *idx0 : *idx1];
            results.linear_edges.emplace_back(t_voro_line{origin, origin + dir}, idx0, idx1);
        }
    }

    if (filter.region_test_applies())
        results.RemoveUnconnectedVertices();
    results.CreateEdgeMaps();
    results.CreateIndexTree();
    return results;
}

namespace detail {

std::size_t bare_voronoi_boost(const std::vector<t_voro_line>& lines) {
    t_diagram diagram;
    build_diagram(lines, diagram);
    return diagram.num_vertices() + diagram.num_edges();
}

}  // namespace detail

}  // namespace geo
