// The bare library calls under the two Voronoi backends, without any of the result building,
// so that a benchmark can tell the libraries' share of a backend's time from ours.
#pragma once

#include <cstddef>
#include <vector>

#include "geo/voronoi.h"

namespace geo::detail {

// Builds Boost.Polygon's diagram of the segments; returns its number of vertices and edges.
std::size_t bare_voronoi_boost(const std::vector<t_voro_line>& lines);

// Builds CGAL's segment Delaunay graph of the segments; returns its number of vertices.
std::size_t bare_voronoi_cgal(const std::vector<t_voro_line>& lines);

}  // namespace geo::detail
