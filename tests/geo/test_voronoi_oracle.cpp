// The Boost backend against the first way of building its result, kept here as the oracle:
// the diagram of the scaled segments, every half-edge deduplicated through a node-based pair
// set, the filters asked through the region record in their first order, and the graph built
// with the straight length and then re-weighted for curved bisectors. Both must give the same
// result to the bit: vertices, bisectors, curve samples, graph, maps and index, on the example
// instruments' configuration spaces, on random drawn images and on random real segments.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/polygon/voronoi.hpp>

#include "geo/voronoi.h"
#include "paths/paths_builder.h"

namespace {

namespace bp = boost::polygon;
using namespace numx_ops;
using geo::t_voro_line;
using geo::t_voro_results;
using t_lines = std::vector<t_voro_line>;

t_vec2 v2(t_real x, t_real y) { return numx::create<t_vec2>({x, y}); }

// ---------------------------------------------------------------------------------------------
// The first way.

namespace first {

// Inputs are multiplied by this before they go to Boost's integer builder, so a coordinate is kept
// to a grid of about 2.2e-5 and must stay within roughly ±46340.95 to fit into 32 bits.
constexpr t_real g_scale = 46340.950001051984;

// The set of types that bp::voronoi_diagram asks of its traits. They all use t_real, so vertices
// come out as real numbers although the sites go in as integers.
struct t_vorotraits {
    using coordinate_type = t_real;
    using cell_type = bp::voronoi_cell<coordinate_type>;
    using vertex_type = bp::voronoi_vertex<coordinate_type>;
    using edge_type = bp::voronoi_edge<coordinate_type>;

    // Boost uses this predicate to merge coinciding vertices while it builds the diagram. The
    // tolerance applies to scaled coordinates, so 1e-4 is only about 2.2e-9 in input units.
    // Changing it changes the vertex count and with it the indices.
    struct vertex_equality_predicate_type {
        bool operator()(const vertex_type& v1, const vertex_type& v2) const {
            return std::abs(v1.x() - v2.x()) <= 1e-4 && std::abs(v1.y() - v2.y()) <= 1e-4;
        }
    };
};

using t_diagram = bp::voronoi_diagram<t_real, t_vorotraits>;

// Maps a coordinate to the integer grid, for example 0.5 to 23170.475 and then 23170. The caller
// gets an exception instead of a wrapped value if the result does not fit.
std::int32_t scaled(t_real x) {
    const t_real s = x * g_scale;
    // The bounds are one wider than the integer range and exclusive, because the cast drops the
    // fraction: 2147483647.9 still fits. Asking for the negated condition also sends NaN to the
    // throw, since its comparisons are false.
    if (!(s > t_real(std::numeric_limits<std::int32_t>::min()) - 1. &&
          s < t_real(std::numeric_limits<std::int32_t>::max()) + 1.))
        throw std::out_of_range("coordinate out of range");
    // The cast truncates towards zero and does not round, so -0.5 becomes -23170, the mirror of
    // 0.5. Rounding here would move sites by one grid step and break the equality to the bit.
    return static_cast<std::int32_t>(s);
}

// Diagram vertices are in scaled units. They have to pass through here before they are stored or
// mixed with the input lines.
t_vec2 unscaled(const t_diagram::vertex_type& v) { return v2(v.x() / g_scale, v.y() / g_scale); }

// Gives the end point that a cell belongs to, or nothing if the cell belongs to the inside of a
// segment. Only segments are inserted, so the source index is directly the position in lines. The
// returned point is the original one, not its truncated grid position.
std::optional<t_vec2> cell_point(const t_diagram::cell_type& cell, const t_lines& lines) {
    const auto& line = lines[cell.source_index()];
    switch (cell.source_category()) {
        case bp::SOURCE_CATEGORY_SEGMENT_START_POINT: return line.first;
        case bp::SOURCE_CATEGORY_SEGMENT_END_POINT: return line.second;
        default: return std::nullopt;
    }
}

// Length given to bisectors that run to infinity: ten times the longest segment. The start value
// of 1 makes it at least 10, also for an empty list; a longest segment of 100 gives 1000.
t_real ray_length(const t_lines& lines) {
    t_real longest = 1;
    for (const auto& [a, b] : lines)
        longest = std::max(longest, std::hypot(b[0] - a[0], b[1] - a[1]));
    return 10 * longest;
}

// Linear search for the group holding segment i. Ranges are half-open, so with the groups (0,4)
// and (4,8) segment 4 belongs to the second one. A segment outside all ranges has no group.
std::optional<std::size_t> first_group(const std::vector<geo::t_line_group>& groups, std::size_t i) {
    for (std::size_t m = 0; m < groups.size(); ++m)
        if (groups[m].first <= i && i < groups[m].second)
            return m;
    return std::nullopt;
}

// Builds the whole result in one pass over the half-edges. The order of the steps counts, because
// first_difference also compares the order of the vertices, bisectors and adjacency lists. A null
// regions pointer turns all filters off.
t_voro_results calc_voro(const t_lines& lines, t_real eps, t_real edge_eps, const geo::VoronoiLinesRegions* regions) {
    const t_real rays = ray_length(lines);
    // The sampling tolerance has a floor of 1e-6, so an edge_eps of zero, which RandomRealSegments
    // uses, still gives a positive deviation.
    const t_real max_dev = edge_eps >= 1e-6 ? edge_eps : 1e-6;

    t_diagram diagram;
    bp::voronoi_builder<std::int32_t> builder;
    for (const auto& [a, b] : lines)
        builder.insert_segment(scaled(a[0]), scaled(a[1]), scaled(b[0]), scaled(b[1]));
    builder.construct(&diagram);

    t_voro_results results;
    for (const auto& vertex : diagram.vertices()) {
        // The colour keeps the vertex's index in results.vertices, and the edge loop reads it back
        // from there. It must be set before the push_back, while the size still equals the new
        // index.
        vertex.color(results.vertices.size());
        results.vertices.push_back(unscaled(vertex));
        // The identifier is taken after the push_back and thus counts from one: the vertex at
        // index 0 is called "1".
        results.graph.AddVertex(std::to_string(results.vertices.size()));
    }

    const bool has_groups = regions && regions->HasLineGroups();
    const bool region_test = has_groups || (regions && regions->region_func);
    // A region function takes precedence over the group filter: if one is set, bisectors within a
    // group are not dropped for that reason, even with the flag on.
    const bool group_filter = regions && regions->filter_group_bisectors && has_groups && !regions->region_func;
    geo::t_bisector_set seen;
    for (const auto& edge : diagram.edges()) {
        // Secondary edges separate a segment from its own end points. They are no bisectors
        // between different sites and are left out.
        if (!edge.is_primary())
            continue;
        const auto* v0 = edge.vertex0();
        const auto* v1 = edge.vertex1();
        // A missing vertex means that the edge runs to infinity on that side. The empty index
        // stands for this in the filters and in linear_edges.
        const std::optional<std::size_t> idx0 = v0 ? std::optional<std::size_t>(v0->color()) : std::nullopt;
        const std::optional<std::size_t> idx1 = v1 ? std::optional<std::size_t>(v1->color()) : std::nullopt;
        const auto* cell = edge.cell();
        const auto* twin_cell = edge.twin()->cell();
        // The pair is marked as seen before the filters run, so a bisector that is rejected below
        // is not tried again. Edges with a missing vertex bypass the set.
        if (idx0 && idx1 && !seen.insert({*idx0, *idx1}).second)
            continue;

        if (regions) {
            // The validity rule drops a bisector only if both of its vertices exist and both fail.
            // One good vertex keeps it, and a ray is never dropped here, whichever side is open.
            const bool bad0 = idx0 && !regions->ValidateVertex(results.vertices[*idx0]);
            if (bad0 && idx1 && !regions->ValidateVertex(results.vertices[*idx1]))
                continue;
            // Bisectors between two segments of the same group lie within one contour and are
            // dropped, unless the group is inverted, where the inside is the free side. Segments
            // without a group are kept.
            if (group_filter && cell && twin_cell) {
                const auto g0 = first_group(*regions->line_groups, cell->source_index());
                const auto g1 = first_group(*regions->line_groups, twin_cell->source_index());
                if (g0 && g1 && *g0 == *g1 && !regions->IsRegionInverted(*g0))
                    continue;
            }
            // This test comes last, so it is only asked for bisectors that passed the rules above.
            if (region_test && regions->IsVertexInRegion(lines, results.vertices, idx0, idx1, eps))
                continue;
        }

        // Both directions first get the straight distance as weight. Curved bisectors replace it
        // further down, which needs the edges to exist already. The insertion order here also
        // fixes the adjacency lists that are compared later.
        if (idx0 && idx1) {
            const t_vec2 d = results.vertices[*idx1] - results.vertices[*idx0];
            const t_real len = std::hypot(d[0], d[1]);
            results.graph.AddEdge(*idx0, *idx1, len);
            results.graph.AddEdge(*idx1, *idx0, len);
        }

        if (v0 && v1) {
            if (edge.is_linear()) {
                results.linear_edges.emplace_back(t_voro_line{unscaled(*v0), unscaled(*v1)}, idx0, idx1);
                continue;
            }
            // A curved bisector lies between a point and a segment, but either one can be on this
            // side of the half-edge, so the two cells are sorted out first.
            const auto* seg_cell = cell->contains_segment() ? cell : twin_cell;
            const auto* pt_cell = cell->contains_segment() ? twin_cell : cell;
            const std::optional<t_vec2> pt = cell_point(*pt_cell, lines);
            // Without a proper point and segment pair no curve is stored. The graph edge added
            // above then keeps its straight length.
            if (!pt || !seg_cell->contains_segment())
                continue;
            const auto& seg = lines[seg_cell->source_index()];
            // The curve is sampled from the original point and segment but between the unscaled
            // diagram vertices. The sampling is geo's own function, so a change in it changes the
            // oracle's curves as well.
            std::vector<t_vec2> points =
                geo::discretise_parabola(*pt, seg.first, seg.second, unscaled(*v0), unscaled(*v1), max_dev);
            // The weight is the length along the samples, not of the exact parabola. It has to be
            // taken before the points are moved into the result.
            const t_real len = geo::path_length(points);
            results.graph.SetWeight(*idx0, *idx1, len);
            results.graph.SetWeight(*idx1, *idx0, len);
            results.parabolic_edges.emplace_back(std::move(points), *idx0, *idx1);
        } else if (v0 || v1) {
            // Rays are only made between two end points. If either cell belongs to the inside of a
            // segment, the open edge is skipped.
            const std::optional<t_vec2> p = cell_point(*cell, lines);
            const std::optional<t_vec2> q = cell_point(*twin_cell, lines);
            if (!p || !q)
                continue;
            const t_vec2 d = *p - *q;
            // Both half-edges of a ray arrive here, one with only vertex0 and its twin with only
            // vertex1. The twin swaps the cells, which negates d, and takes the other sign below,
            // so both point the same way outwards but hold the index in opposite places.
            const bool from_v0 = v0 != nullptr;
            // The direction is d turned by a right angle, so that the cell lies to the left of its
            // half-edge. With p = (0,1) and q = (0,0), d is (0,1) and the ray from vertex0 goes
            // along (1,0). With only vertex1 the half-edge comes in from infinity, so the outward
            // direction is the opposite one.
            t_vec2 dir = from_v0 ? v2(d[1], -d[0]) : v2(-d[1], d[0]);
            dir = dir / std::hypot(dir[0], dir[1]) * rays;
            const t_vec2 origin = unscaled(from_v0 ? *v0 : *v1);
            results.linear_edges.emplace_back(t_voro_line{origin, origin + dir}, idx0, idx1);
        }
    }

    // Only the region test triggers the clean-up; validity or no filters alone leave isolated
    // vertices in place. It has to run before the maps and the index, which are built from what
    // remains.
    if (region_test)
        results.RemoveUnconnectedVertices();
    results.CreateEdgeMaps();
    results.CreateIndexTree();
    return results;
}

}  // namespace first

// ---------------------------------------------------------------------------------------------
// Bitwise comparison of two results; the first difference is reported.

bool same(t_real a, t_real b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
// The overloads all end in the comparison of the bit patterns, so 0.0 and -0.0 count as different,
// while two NaNs with the same bits count as equal.
bool same(const t_vec2& a, const t_vec2& b) { return same(a[0], b[0]) && same(a[1], b[1]); }
bool same(const t_voro_line& a, const t_voro_line& b) { return same(a.first, b.first) && same(a.second, b.second); }
bool same(const std::vector<t_vec2>& a, const std::vector<t_vec2>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

// Returns an empty string if the results agree, which is what the tests expect, and otherwise
// names the first place where they differ. Each container's size is compared before its elements,
// so one index can be used for both sides.
std::string first_difference(const t_voro_results& a, const t_voro_results& b) {
    std::ostringstream out;
    if (a.vertices.size() != b.vertices.size())
        return "vertex count " + std::to_string(a.vertices.size()) + " vs " + std::to_string(b.vertices.size());
    for (std::size_t i = 0; i < a.vertices.size(); ++i)
        if (!same(a.vertices[i], b.vertices[i]))
            return "vertex " + std::to_string(i);

    if (a.linear_edges.size() != b.linear_edges.size())
        return "linear edge count";
    for (std::size_t i = 0; i < a.linear_edges.size(); ++i) {
        const auto& [la, a1, a2] = a.linear_edges[i];
        const auto& [lb, b1, b2] = b.linear_edges[i];
        // The optional indices are part of the comparison, so a ray with its open end on the other
        // side counts as a difference even if the line is the same.
        if (!same(la, lb) || a1 != b1 || a2 != b2)
            return "linear edge " + std::to_string(i);
    }
    if (a.parabolic_edges.size() != b.parabolic_edges.size())
        return "parabolic edge count";
    for (std::size_t i = 0; i < a.parabolic_edges.size(); ++i) {
        const auto& [pa, a1, a2] = a.parabolic_edges[i];
        const auto& [pb, b1, b2] = b.parabolic_edges[i];
        if (!same(pa, pb) || a1 != b1 || a2 != b2)
            return "parabolic edge " + std::to_string(i);
    }

    if (a.graph.GetNumVertices() != b.graph.GetNumVertices())
        return "graph vertex count";
    for (std::size_t v = 0; v < a.graph.GetNumVertices(); ++v) {
        if (a.graph.GetVertexIdent(v) != b.graph.GetVertexIdent(v))
            return "ident of graph vertex " + std::to_string(v);
        // The two linked lists are walked in step. Edges that are the same but were added in a
        // different order are reported too.
        const auto* na = a.graph.adjacency[v].get();
        const auto* nb = b.graph.adjacency[v].get();
        for (; na && nb; na = na->next.get(), nb = nb->next.get())
            if (na->idx != nb->idx || !same(na->weight, nb->weight))
                return "edge list of graph vertex " + std::to_string(v);
        // The loop stops as soon as one list ends. A node left over on either side means that the
        // lengths differ.
        if (na || nb)
            return "edge list length of graph vertex " + std::to_string(v);
    }

    if (a.linear_edge_map.size() != b.linear_edge_map.size())
        return "linear edge map size";
    // The maps are compared by lookup and not by iteration, so their internal order does not
    // matter. The found key is compared again with !=, in case the map's lookup treats two keys as
    // equal that are not identical.
    for (const auto& [key, line] : a.linear_edge_map) {
        const auto it = b.linear_edge_map.find(key);
        if (it == b.linear_edge_map.end() || it->first != key || !same(it->second, line))
            return "linear edge map entry";
    }
    if (a.parabolic_edge_map.size() != b.parabolic_edge_map.size())
        return "parabolic edge map size";
    for (const auto& [key, points] : a.parabolic_edge_map) {
        const auto it = b.parabolic_edge_map.find(key);
        if (it == b.parabolic_edge_map.end() || it->first != key || !same(it->second, points))
            return "parabolic edge map entry";
    }

    // the same tree holds the same values in the same order
    if (a.index_tree.size() != b.index_tree.size())
        return "index tree size";
    for (auto ia = a.index_tree.begin(), ib = b.index_tree.begin(); ia != a.index_tree.end(); ++ia, ++ib)
        if (ia->second != ib->second || !same(boost::geometry::get<0>(ia->first), boost::geometry::get<0>(ib->first)) ||
            !same(boost::geometry::get<1>(ia->first), boost::geometry::get<1>(ib->first)))
            return "index tree order";
    return "";
}

// ---------------------------------------------------------------------------------------------
// The builder's segments and filters.

// The segments at the pixels' centres and the filters of the builder's Voronoi step, from its
// public queries; the comparison with the builder's own result shows that they are the step's.
struct StepInput {
    t_lines sites;
    // The functions are members because regions only holds pointers to them. They have to live as
    // long as the record is used.
    geo::t_vertex_test in_obstacle, far_from_walls;
    geo::VoronoiLinesRegions regions;

    explicit StepInput(const PathsBuilder& b) {
        sites = b.GetLineSegments();
        // The builder's segments are moved by half a pixel, for example from (3,4) to (3.5,4.5).
        // This changes the copy in sites, not the builder's own list.
        for (auto& [p, q] : sites)
            for (t_vec2* v : {&p, &q})
                *v = v2((*v)[0] + 0.5, (*v)[1] + 0.5);
        const auto* img = &b.GetImage();
        in_obstacle = [img](const t_vec2& v) {
            // Anything beyond the image counts as obstacle. The check has to come before the
            // conversion to unsigned pixel indices, and the negated comparisons also catch NaN.
            if (v[0] < 0 || v[1] < 0 || !(v[0] < t_real(img->GetWidth())) || !(v[1] < t_real(img->GetHeight())))
                return true;
            // The conversion drops the fraction, so (3.9, 4.2) reads pixel (3,4). Any non-zero
            // value is an obstacle, hence both 255 and 240 from random_image.
            return img->GetPixel(std::size_t(v[0]), std::size_t(v[1])) != 0;
        };
        // The minimum distance is read once at construction, while the distances are asked from
        // the builder at each call. The builder must therefore outlive this object and keep its
        // settings.
        const t_real min_dist = b.GetMinDistToWalls();
        far_from_walls = [&b, min_dist](const t_vec2& v) { return b.GetDistToNearestWall(v) >= min_dist; };
        // The flag is set, but with a region function present the first way does not apply the
        // group filter. RandomRealSegments covers it with modes that have no such function.
        regions.filter_group_bisectors = true;
        regions.remove_vertices_in_regions = true;
        regions.line_groups = &b.GetLineSegmentRegions();
        regions.points_outside_regions = &b.GetPointsOutsideRegions();
        regions.inverted_regions = &b.GetInvertedRegions();
        regions.region_func = &in_obstacle;
        regions.validate_func = &far_from_walls;
    }
    // A copy would have regions pointing at the functions of the source object. Deleting the copy
    // constructor also rules out moves.
    StepInput(const StepInput&) = delete;
};

// Old and new way on the builder's segments, with its filters and with none; the builder's
// step gives the result of the first way with its filters.
void check_builder(PathsBuilder& b, const std::string& name) {
    // The steps build on each other and end with the line segments, which StepInput then reads. A
    // failing ASSERT only leaves this helper, not the calling test.
    ASSERT_TRUE(b.CalculateWallsIndexTree()) << name;
    ASSERT_TRUE(b.CalculateWallContours()) << name;
    ASSERT_TRUE(b.CalculateLineSegments()) << name;
    const StepInput in(b);
    ASSERT_FALSE(in.sites.empty()) << name;
    const t_real eps = b.GetEpsilon(), edge_eps = b.GetVoronoiEdgeEpsilon();

    const t_voro_results unfiltered = first::calc_voro(in.sites, eps, edge_eps, nullptr);
    EXPECT_EQ(first_difference(unfiltered, geo::calc_voro(in.sites, eps, edge_eps, nullptr)), "")
        << name << ", no filters";

    const t_voro_results filtered = first::calc_voro(in.sites, eps, edge_eps, &in.regions);
    EXPECT_GT(filtered.vertices.size(), 0u) << name;
    // Makes sure that the filters really removed something. Otherwise the filtered comparison
    // would only repeat the unfiltered one.
    EXPECT_LT(filtered.vertices.size(), unfiltered.vertices.size()) << name;
    EXPECT_EQ(first_difference(filtered, geo::calc_voro(in.sites, eps, edge_eps, &in.regions)), "")
        << name << ", the step's filters";

    ASSERT_TRUE(b.CalculateVoronoi(true, VoronoiBackend::BOOST, true)) << name;
    EXPECT_EQ(first_difference(filtered, b.GetVoronoiResults()), "") << name << ", the builder's step";
}

TEST(VoronoiFirstWay, ExampleInstruments) {
    for (const char* file : {"examples/instrument.xml", "examples/crowded_hall.xml"})
        for (const t_real step_deg : {0.5, 0.25, 0.05}) {
            const std::string name = std::string(file) + " at " + std::to_string(step_deg) + " deg";
            InstrumentSpace space;
            const auto [loaded, msg] = InstrumentSpace::load(std::string(MOVRANE_SOURCE_DIR) + "/" + file, space);
            ASSERT_TRUE(loaded) << name << ": " << msg;
            // The builder gets the addresses of space and calc, so both are declared before it and
            // are destroyed after it.
            TasCalculator calc;
            PathsBuilder b;
            b.SetInstrumentSpace(&space);
            b.SetTasCalculator(&calc);
            // The builder is given the step in radians: 0.5 degrees is about 0.0087.
            const t_real step = step_deg * std::numbers::pi / 180;
            ASSERT_TRUE(b.CalculateConfigSpace(step, step)) << name;
            check_builder(b, name);
        }
}

// Random rectangles and blobs, some of them forbidden angles, in an open image or within a
// border, with the pixel step of the image on both axes.
PathsBuilder::t_image random_image(std::mt19937& rng, std::size_t w, std::size_t h, bool border) {
    // The background and border are drawn first and the shapes over them, so a later shape can
    // replace a border pixel by 240 but never clears one.
    PathsBuilder::t_image img(w, h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            img.SetPixel(x, y, border && (x == 0 || y == 0 || x + 1 == w || y + 1 == h) ? 255 : 0);
    // A seed fixes the generator's sequence, but the standard leaves the algorithm of the
    // distributions open, so another standard library can draw other images. Both ways always get
    // the same image within a run.
    std::uniform_int_distribution<int> count(4, 12), side(2, 30), radius(2, 9);
    std::uniform_real_distribution<t_real> unit(0, 1);
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
        // Every third shape, at i = 2, 5, 8 and so on, gets 240. Where shapes overlap, the later
        // one wins.
        const std::uint8_t value = i % 3 == 2 ? 240 : 255;
        if (unit(rng) < 0.5) {
            const int rw = side(rng), rh = side(rng);
            // The upper limits keep the rectangle fully inside the image. They require an image at
            // least as large as the longest side of 30; the callers use at least 60 by 50.
            std::uniform_int_distribution<int> ux(0, int(w) - rw), uy(0, int(h) - rh);
            const int x0 = ux(rng), y0 = uy(rng);
            for (int y = y0; y < y0 + rh; ++y)
                for (int x = x0; x < x0 + rw; ++x)
                    img.SetPixel(std::size_t(x), std::size_t(y), value);
        } else {
            // a disc: its stairs make curved bisectors and near-degenerate corners
            const int r = radius(rng);
            // The centre can be any pixel, so a disc may be cut off at the edge, and the loops
            // below clip it to the image. A radius of 2 gives 13 pixels.
            std::uniform_int_distribution<int> ux(0, int(w) - 1), uy(0, int(h) - 1);
            const int cx = ux(rng), cy = uy(rng);
            for (int y = std::max(0, cy - r); y <= std::min(int(h) - 1, cy + r); ++y)
                for (int x = std::max(0, cx - r); x <= std::min(int(w) - 1, cx + r); ++x)
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                        img.SetPixel(std::size_t(x), std::size_t(y), value);
        }
    }
    return img;
}

TEST(VoronoiFirstWay, RandomDrawnImages) {
    constexpr t_real deg = std::numbers::pi / 180;
    for (unsigned seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        const bool border = seed % 2 == 0;
        // Seed 1 gives an open image of 70 by 57 pixels, seed 24 one of 100 by 50 with a border.
        const std::size_t w = 60 + 10 * (seed % 5), h = 50 + 7 * (seed % 4);
        PathsBuilder b;
        // The angular ranges equal the pixel counts in degrees, height first, so a pixel is one
        // degree on both axes and the wall distance below amounts to one to three pixels.
        b.SetConfigSpace(random_image(rng, w, h, border), 0, t_real(h) * deg, 0, t_real(w) * deg);
        b.SetMinDistToWalls(t_real(1 + seed % 3) * deg);
        check_builder(b, "seed " + std::to_string(seed) + (border ? ", border" : ""));
    }
}

// ---------------------------------------------------------------------------------------------
// Random boxes with real coordinates in a frame, some of them rings: the polygon test of the
// regions, the group filter and the wall-distance rule, which the images do not reach alone.

struct RealScene {
    // The lists belong together: a group is a range of lines, and inverted and outside have one
    // entry per group at the same position.
    t_lines lines;
    std::vector<geo::t_line_group> groups;
    std::vector<bool> inverted;
    std::vector<t_vec2> outside;

    explicit RealScene(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<t_real> unit(0, 1);
        auto add = [this](t_real x0, t_real y0, t_real x1, t_real y1, bool hole) {
            const std::size_t begin = lines.size();
            const std::vector<t_vec2> pts{v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};
            for (std::size_t i = 0; i < pts.size(); ++i)
                lines.emplace_back(pts[i], pts[(i + 1) % pts.size()]);
            groups.emplace_back(begin, lines.size());
            inverted.push_back(hole);
            // The reference point lies outside the frame, which spans 0 to 100, and so outside
            // every box.
            outside.push_back(v2(-37, -53));
        };
        // The frame is marked as inverted because its free space is inside. The group filter
        // therefore keeps bisectors between its own sides.
        add(0, 0, 100, 100, true);
        for (int cx = 0; cx < 4; ++cx)
            for (int cy = 0; cy < 4; ++cy) {
                if (unit(rng) < 0.2)
                    continue;
                // Each box stays in its own 25 wide cell: in the first, x0 is between 2 and 8 and
                // x1 between 17 and 23. Boxes are thus at least 9 wide and 4 apart, and do not
                // touch each other or the frame.
                const t_real x0 = cx * 25 + 2 + 6 * unit(rng), y0 = cy * 25 + 2 + 6 * unit(rng);
                const t_real x1 = (cx + 1) * 25 - 2 - 6 * unit(rng), y1 = (cy + 1) * 25 - 2 - 6 * unit(rng);
                add(x0, y0, x1, y1, false);
                if (unit(rng) < 0.35) {
                    // The wall is 1 to 3 thick, so even the smallest box of 9 leaves an inner
                    // contour of at least 3. That contour is a group of its own and inverted, like
                    // the frame.
                    const t_real t = 1 + 2 * unit(rng);
                    add(x0 + t, y0 + t, x1 - t, y1 - t, true);
                }
            }
    }
};

TEST(VoronoiFirstWay, RandomRealSegments) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const RealScene scene(seed);
        // A striped pattern that accepts some vertices and rejects others all over the scene:
        // (1,1) gives 3 and passes, (3,1) gives 0 and fails.
        const geo::t_vertex_test validate = [](const t_vec2& v) { return std::fmod(v[0] + 2 * v[1], 5.) > 1.5; };
        // True marks a vertex as being in a region, here left of, below or right of the frame. A
        // point such as (50,120) gives false.
        const geo::t_vertex_test in_frame = [](const t_vec2& v) { return v[0] < 0 || v[1] < 0 || v[0] > 100; };
        struct Mode {
            std::string name;
            bool group_filter, remove_in_regions, with_func, with_validate;
        };
        // The groups are set in all modes; what varies is the two flags and the two functions. In
        // the fourth mode the region function overrides the group filter although its flag is on.
        const std::vector<Mode> modes{
            {"polygon test and group filter", true, true, false, true},
            {"polygon test", false, true, false, false},
            {"group filter alone", true, false, false, false},
            {"region function and walls", true, true, true, true},
            {"walls alone", false, false, false, true},
        };
        for (const Mode& mode : modes) {
            geo::VoronoiLinesRegions regions;
            regions.filter_group_bisectors = mode.group_filter;
            regions.remove_vertices_in_regions = mode.remove_in_regions;
            regions.line_groups = &scene.groups;
            regions.points_outside_regions = &scene.outside;
            regions.inverted_regions = &scene.inverted;
            regions.region_func = mode.with_func ? &in_frame : nullptr;
            regions.validate_func = mode.with_validate ? &validate : nullptr;
            // The value 0.01 is used as it is, while 0 falls to the floor of 1e-6 in the first way
            // and gives much finer curves.
            for (const t_real edge_eps : {0.01, 0.}) {
                const std::string name = "seed " + std::to_string(seed) + ", " + mode.name;
                EXPECT_EQ(first_difference(first::calc_voro(scene.lines, 1e-3, edge_eps, &regions),
                                           geo::calc_voro(scene.lines, 1e-3, edge_eps, &regions)),
                          "")
                    << name;
            }
        }
    }
}

}  // namespace
