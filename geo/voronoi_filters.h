// Parts the two Voronoi backends share: the ray length, the smallest usable edge epsilon,
// and the bisector filters with their answers kept per vertex. Only the backends include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geo/voronoi.h"

namespace geo::detail {

// Rays are cut to ten times the longest segment, at least 10.
inline t_real voronoi_ray_length(const std::vector<t_voro_line>& lines) {
    t_real longest = 1;
    for (const auto& [a, b] : lines)
        longest = std::max(longest, std::hypot(b[0] - a[0], b[1] - a[1]));
    return 10 * longest;
}

// Curved bisectors are sampled until the chord deviates at most this much; a zero, negative
// or NaN edge epsilon would refine without end.
inline constexpr t_real g_min_voronoi_edge_eps = 1e-6;

inline t_real usable_edge_eps(t_real edge_eps) {
    return edge_eps >= g_min_voronoi_edge_eps ? edge_eps : g_min_voronoi_edge_eps;
}

// The bisector filters of a backend run, asked once per vertex rather than once per bisector
// end. The vertex list may grow while the filter is in use.
class BisectorFilter {
public:
    BisectorFilter(const VoronoiLinesRegions* regions, const std::vector<t_voro_line>& lines,
                   const std::vector<t_vec2>& vertices, t_real eps)
        : m_regions(regions), m_lines(lines), m_vertices(vertices), m_eps(eps) {
        if (m_regions && m_regions->HasLineGroups() && !m_regions->region_func)
            m_bounds = lines_bounds<t_vec2>(lines);
    }

    bool active() const { return m_regions != nullptr; }
    bool has_line_groups() const { return m_regions && m_regions->HasLineGroups(); }

    // The region test runs with line groups, or with a region function, which needs none: an
    // image with a single contour has no groups, and its obstacles must still be kept out.
    bool region_test_applies() const { return has_line_groups() || (m_regions && m_regions->region_func); }

    // Dropped only when both ends are present and too close to the walls.
    bool too_close_to_walls(const std::optional<std::size_t>& idx0, const std::optional<std::size_t>& idx1) {
        if (!m_regions || !m_regions->validate_func)
            return false;
        const bool bad0 = idx0 && !valid(*idx0);
        return bad0 && idx1 && !valid(*idx1);
    }

    // IsVertexInRegion of the regions record, from per-vertex answers.
    bool in_region(const std::optional<std::size_t>& idx0, const std::optional<std::size_t>& idx1) {
        if (!m_regions || !m_regions->remove_vertices_in_regions)
            return false;
        if (m_regions->region_func)
            return (idx0 && region_func_says(*idx0)) || (idx1 && region_func_says(*idx1));
        if (!m_regions->HasLineGroups())
            return false;
        const VoronoiLinesRegions::RegionFacts none{};
        return m_regions->DropByPolygons(idx0 ? polygon_facts(*idx0) : none, idx1 ? polygon_facts(*idx1) : none);
    }

private:
    enum : std::uint8_t { UNKNOWN = 0, NO = 1, YES = 2 };

    std::uint8_t& slot(std::vector<std::uint8_t>& cache, std::size_t idx) {
        if (cache.size() <= idx)
            cache.resize(std::max(idx + 1, m_vertices.size()), UNKNOWN);
        return cache[idx];
    }

    bool valid(std::size_t idx) {
        std::uint8_t& s = slot(m_valid, idx);
        if (s == UNKNOWN)
            s = m_regions->ValidateVertex(m_vertices[idx]) ? YES : NO;
        return s == YES;
    }

    bool region_func_says(std::size_t idx) {
        std::uint8_t& s = slot(m_in_region, idx);
        if (s == UNKNOWN)
            s = (*m_regions->region_func)(m_vertices[idx]) ? YES : NO;
        return s == YES;
    }

    VoronoiLinesRegions::RegionFacts polygon_facts(std::size_t idx) {
        // two bits per vertex: inside a plain region, inside an inverted one
        std::uint8_t& s = slot(m_in_region, idx);
        if (s == UNKNOWN) {
            const auto facts = m_regions->PolygonFacts(m_lines, m_bounds, m_vertices[idx], m_eps);
            s = std::uint8_t(0x4 | (facts.in_plain ? 0x1 : 0) | (facts.in_inverted ? 0x2 : 0));
        }
        return {(s & 0x1) != 0, (s & 0x2) != 0};
    }

    const VoronoiLinesRegions* m_regions;
    const std::vector<t_voro_line>& m_lines;
    const std::vector<t_vec2>& m_vertices;
    t_real m_eps;
    LinesBounds<t_vec2> m_bounds{};
    std::vector<std::uint8_t> m_valid, m_in_region;
};

}  // namespace geo::detail
