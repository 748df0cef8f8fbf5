// Voronoi backend on CGAL's segment Delaunay graph; the only file that includes CGAL.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <CGAL/Filtered_kernel.h>
#include <CGAL/Segment_Delaunay_graph_2.h>
#include <CGAL/Segment_Delaunay_graph_filtered_traits_2.h>
#include <CGAL/Simple_cartesian.h>

#include "geo/voronoi.h"
#include "geo/voronoi_bare.h"
#include "geo/voronoi_filters.h"

namespace geo {

namespace {

using namespace numx_ops;

using t_kernel = CGAL::Filtered_kernel<CGAL::Simple_cartesian<double>>;
using t_traits = CGAL::Segment_Delaunay_graph_filtered_traits_2<t_kernel, CGAL::Field_with_kth_root_tag>;
using t_sdg = CGAL::Segment_Delaunay_graph_2<t_traits>;
using t_point = t_traits::Point_2;
using t_segment = t_traits::Segment_2;
using t_ray = t_traits::Ray_2;
using t_parabola = CGAL::Parabola_segment_2<t_traits>;

// Inserting a segment also makes its two end points sites of their own, and lines that meet share
// that point site. One lone line thus gives three sites: two points and the open segment between
// them.
void build_graph(const std::vector<t_voro_line>& lines, t_sdg& sdg) {
    for (const auto& [a, b] : lines)
        sdg.insert(t_point(a[0], a[1]), t_point(b[0], b[1]));
}

t_vec2 to_vec(const t_point& p) { return numx::create<t_vec2>({CGAL::to_double(p.x()), CGAL::to_double(p.y())}); }

// Reads the end points of a parabola segment, which CGAL keeps to itself.
class ParabolaEnds : public t_parabola {
public:
    // Protected members can be read only through an object of the derived type, so the parabola is
    // copied into one.
    explicit ParabolaEnds(const t_parabola& p) : t_parabola(p) {}

    // Largest distance of an end from the focus, which bounds the curve parameter there.
    t_real max_focus_distance() const {
        const t_vec2 c = to_vec(this->center());
        const t_vec2 d1 = to_vec(this->p1) - c, d2 = to_vec(this->p2) - c;
        return std::max(std::hypot(d1[0], d1[1]), std::hypot(d2[0], d2[1]));
    }
};

// CGAL samples a parabola at parameters k^2 * step with an int k; a step too small for the
// parameter range would overflow k^2.
t_real parabola_step(const t_parabola& parabola, t_real edge_eps) {
    // Example: with edge_eps 1e-6 and a bound of 1e6 the step becomes 1e-3, so k^2 reaches about
    // 1e9 and k about 31623, which an int still holds. Up to a bound of 1000 this edge_eps stays
    // in force. A bound that is not finite gives no usable scale and leaves edge_eps as it is.
    const t_real bound = ParabolaEnds(parabola).max_focus_distance();
    return std::isfinite(bound) ? std::max(edge_eps, bound * 1e-9) : edge_eps;
}

// Result vertices by position: the first vertex within eps in both coordinates, found on a
// grid of eps-sized cells instead of by a scan over all vertices.
class VertexSnapper {
public:
    // The cell size is a divisor in cell_of, so an eps of zero, below zero, NaN or infinity is
    // replaced by 1 there. m_eps keeps the given value for the comparison: with eps 0 only equal
    // coordinates merge.
    VertexSnapper(t_voro_results& results, t_real eps, std::size_t expected)
        : m_results(results), m_eps(eps), m_cell(eps > 0 && std::isfinite(eps) ? eps : 1) {
        m_cells.reserve(expected);
    }

    // Points within eps in a coordinate lie at most one cell apart, so the 3x3 block around the
    // point's cell is enough. Example: with eps 0.1, the x values 0.19 and 0.21 fall in cells 1
    // and 2 and still meet. With insert false an unmatched point gives nullopt and leaves the
    // results untouched.
    std::optional<std::size_t> get(const t_vec2& p, bool insert) {
        const auto [cx, cy] = cell_of(p);
        std::optional<std::size_t> found;
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = m_cells.find(key(cx + dx, cy + dy));
                if (it == m_cells.end())
                    continue;
                for (std::size_t idx : it->second) {
                    const t_vec2& v = m_results.vertices[idx];
                    // Keeping the lowest index makes the answer independent of the order in which
                    // the cells are visited. A matched vertex keeps the position of the point that
                    // created it.
                    if (std::abs(v[0] - p[0]) <= m_eps && std::abs(v[1] - p[1]) <= m_eps && (!found || idx < *found))
                        found = idx;
                }
            }
        if (found || !insert)
            return found;

        const std::size_t idx = m_results.vertices.size();
        m_results.vertices.push_back(p);
        // The graph vertex is added in step with the position, because the same index later
        // addresses both results.vertices and the graph's edges.
        m_results.graph.AddVertex(std::to_string(idx));
        m_cells[key(cx, cy)].push_back(idx);
        return idx;
    }

private:
    static std::int64_t cell_index(t_real x) {
        // Converting a double outside the int64 range is undefined, hence the clamp; 2^60 also
        // leaves room for the neighbour offsets of -1 and 1. NaN passes through clamp and needs
        // its own branch.
        constexpr t_real lim = t_real(std::int64_t(1) << 60);
        if (std::isnan(x))
            return 0;
        return std::int64_t(std::clamp(std::floor(x), -lim, lim));
    }

    std::pair<std::int64_t, std::int64_t> cell_of(const t_vec2& p) const {
        return {cell_index(p[0] / m_cell), cell_index(p[1] / m_cell)};
    }

    // Unsigned arithmetic wraps without undefined behaviour for negative cells. Two cells may
    // share a key, which does no harm, since get compares the real coordinates.
    static std::uint64_t key(std::int64_t x, std::int64_t y) {
        return std::uint64_t(x) * 0x9e3779b97f4a7c15ull ^ std::uint64_t(y);
    }

    t_voro_results& m_results;
    t_real m_eps, m_cell;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> m_cells;
};

}  // namespace

// Each finite edge of the Delaunay graph is turned into its dual bisector, which is a segment, a
// ray or a parabola piece. Its ends are snapped to vertices, the filter decides on those indices,
// and what is kept goes into both the graph and the edge lists.
t_voro_results calc_voro_cgal(const std::vector<t_voro_line>& lines, t_real eps, t_real edge_eps,
                              const VoronoiLinesRegions* regions) {
    const t_real ray_length = detail::voronoi_ray_length(lines);
    const t_real step = detail::usable_edge_eps(edge_eps);

    t_sdg sdg;
    build_graph(lines, sdg);

    t_voro_results results;
    // A planar Voronoi diagram has at most about two vertices per site, which sets the reserve.
    VertexSnapper snapper(results, eps, 2 * sdg.number_of_vertices());
    // The filter holds a reference to results.vertices and so sees the vertices that the snapper
    // appends during the loop.
    detail::BisectorFilter filter(regions, lines, results.vertices, eps);

    auto keep = [&](const std::optional<std::size_t>& idx0, const std::optional<std::size_t>& idx1) {
        if (!filter.active())
            return true;
        if (filter.too_close_to_walls(idx0, idx1))
            return false;
        return !(filter.region_test_applies() && filter.in_region(idx0, idx1));
    };
    auto add_edge = [&](const std::optional<std::size_t>& idx0, const std::optional<std::size_t>& idx1, t_real weight) {
        if (idx0 && idx1) {
            results.graph.AddEdge(*idx0, *idx1, weight);
            results.graph.AddEdge(*idx1, *idx0, weight);
        }
    };
    // The zero for a missing end never becomes a weight, as add_edge skips such edges.
    auto straight = [&](const std::optional<std::size_t>& idx0, const std::optional<std::size_t>& idx1) {
        if (!idx0 || !idx1)
            return t_real(0);
        const t_vec2 d = results.vertices[*idx1] - results.vertices[*idx0];
        return std::hypot(d[0], d[1]);
    };

    std::vector<t_vec2> sites;
    std::vector<t_point> samples;
    if (sdg.dimension() > 0) {
        for (auto it = sdg.finite_edges_begin(); it != sdg.finite_edges_end(); ++it) {
            const t_sdg::Edge edge = *it;
            // A graph edge is a face and the index of the vertex opposite to it; the other two
            // vertices are the sites that the bisector separates.
            const auto va = edge.first->vertex(t_sdg::cw(edge.second));
            const auto vb = edge.first->vertex(t_sdg::ccw(edge.second));
            if (sdg.is_infinite(va) || sdg.is_infinite(vb))
                continue;

            // the point sites among the edge's two ends
            sites.clear();
            for (const auto& v : {va, vb})
                if (v->site().is_point())
                    sites.push_back(to_vec(v->site().point()));

            const CGAL::Object dual = sdg.primal(edge);
            if (const t_segment* seg = CGAL::object_cast<t_segment>(&dual)) {
                const t_vec2 s = to_vec(seg->source()), t = to_vec(seg->target());
                // a bisector through a point site runs between a segment and its own end
                if (std::any_of(sites.begin(), sites.end(),
                                [&](const t_vec2& p) { return std::abs(numx::dist_pt_line(p, s, t, false)) <= eps; }))
                    continue;
                // Snapping comes before the filter because the filter takes vertex indices. An end
                // inserted here stays in the list even if the edge is then dropped.
                const auto idx0 = snapper.get(s, true);
                const auto idx1 = snapper.get(t, true);
                if (!keep(idx0, idx1))
                    continue;
                add_edge(idx0, idx1, straight(idx0, idx1));
                results.linear_edges.emplace_back(t_voro_line{s, t}, idx0, idx1);
            } else if (const t_ray* ray = CGAL::object_cast<t_ray>(&dual)) {
                const t_vec2 o = to_vec(ray->source()), r = to_vec(ray->point(1));
                if (std::any_of(sites.begin(), sites.end(),
                                [&](const t_vec2& p) { return numx::dist_pt_line(p, o, r, true) <= eps; }))
                    continue;
                const auto idx0 = snapper.get(o, true);
                // This point only gives the ray's direction, so it is looked up but not inserted.
                // Without a match the ray gets no graph edge, and the wall test, which needs both
                // ends, cannot drop it.
                const auto idx1 = snapper.get(r, false);
                if (!keep(idx0, idx1))
                    continue;
                add_edge(idx0, idx1, straight(idx0, idx1));
                const t_vec2 d = r - o;
                // Example: a ray from (0, 0) through (3, 4) with ray_length 10 is cut at (6, 8).
                const t_vec2 far = o + d / std::hypot(d[0], d[1]) * ray_length;
                results.linear_edges.emplace_back(t_voro_line{o, far}, idx0, idx1);
            } else if (const t_parabola* parabola = CGAL::object_cast<t_parabola>(&dual)) {
                samples.clear();
                parabola->generate_points(samples, parabola_step(*parabola, step));
                if (samples.size() < 2)
                    continue;
                std::vector<t_vec2> points;
                points.reserve(samples.size());
                for (const t_point& p : samples)
                    points.push_back(to_vec(p));
                const auto idx0 = snapper.get(points.front(), true);
                const auto idx1 = snapper.get(points.back(), true);
                if (!keep(idx0, idx1))
                    continue;
                // The weight is the length of the sampled polyline, so it depends on the step. It
                // has to be taken before points is moved away below.
                add_edge(idx0, idx1, path_length(points));
                results.parabolic_edges.emplace_back(std::move(points), *idx0, *idx1);
            }
        }
    }

    // Dropped bisectors can leave vertices without edges. They go before the edge maps and the
    // index tree are built, so that both describe the final vertices.
    if (filter.region_test_applies())
        results.RemoveUnconnectedVertices();
    results.CreateEdgeMaps();
    results.CreateIndexTree();
    return results;
}

namespace detail {

// Counts the sites of the graph, not the Voronoi vertices: two lines sharing an end give 5, three
// points and two segments.
std::size_t bare_voronoi_cgal(const std::vector<t_voro_line>& lines) {
    t_sdg sdg;
    build_graph(lines, sdg);
    return sdg.number_of_vertices();
}

}  // namespace detail

}  // namespace geo
