// Every tolerance, safety factor and default of the path mesh, the search and the Voronoi
// backends, each with its unit:
//   pixel     configuration-space pixel coordinates (Voronoi input and output, bisector samples);
//   radian    an angle of the instrument or of a contour edge;
//   length    the unit of PathsBuilder::GetPathLength: radians, or seconds of motor travel when
//             the motor speeds are used (the wall distances and the minimum wall distance);
//   relative  a factor, a share or a parameter along a bisector (no unit);
//   count     a number of things.
// The builder's settings start at the defaults; everything else here is fixed.
#pragma once

#include <cstddef>
#include <numbers>

#include "numerics/numx.h"

namespace tolerances {

// Defaults of the builder's settings.

// pixel: vertices and bisector ends closer than this in both coordinates are one point
// (contour simplification, convex split, the Voronoi backends' vertex snapping and region tests,
// the sample order of a curved bisector, the peak finder's flat extrema).
inline constexpr t_real default_eps = 0.001;
// radian: contour edges whose directions differ by less are one run (contour simplification);
// pixel: a straight bisector shorter than this is its first vertex (bisector attachment).
inline constexpr t_real default_angular_eps = 0.001;
// pixel: a curved bisector is sampled until its chord deviates at most this much.
inline constexpr t_real default_voronoi_edge_eps = 0.01;
// length: the wall distance that the roadmap, the joins and the moves keep (5 degrees).
inline constexpr t_real default_min_dist_to_walls = 5 * std::numbers::pi / 180;
// pixel: one-pixel staircase steps between parallel contour runs this close are removed.
inline constexpr t_real default_simplify_min_dist = 3;
// radian (length with the motor speeds): the pixel-space step of a subdivided path.
inline constexpr t_real default_subdivision_length = 0.1;
// length: the longest direct move tried before the roadmap, and the radius of loop cutting
// (20 degrees).
inline constexpr t_real default_max_direct_path_radius = 20 * std::numbers::pi / 180;
// count: roadmap vertices asked for as the nearest ones of a position.
inline constexpr unsigned int default_num_closest_voronoi_vertices = 64;
// relative: the share of the widest way's clearance that the widest-path mode keeps.
inline constexpr t_real default_widest_path_share = 0.9;
// count: worker threads of the configuration-space computation.
inline constexpr unsigned int default_max_num_threads = 4;

// Fixed tolerances and safety factors of the search and the queries.

// relative: the step of the wall-distance walk along a straight bisector, of its length.
inline constexpr t_real bisector_walk_step = 0.025;
// relative: the share of the tightest vertex's clearance that the shortening pass's joins keep.
inline constexpr t_real shorten_clearance_share = 0.75;
// relative: the widest-path roadmap drops the vertices nearer than this share of a pixel step
// to the walls (a free pixel next to an obstacle pixel lies a whole step from it).
inline constexpr t_real widest_min_pixel_share = 1 - 1e-6;
// relative: the margin on the distance transform's bounds of a wall distance, for rounding of
// the square roots and the products with the pixel step lengths.
inline constexpr t_real wall_bound_margin = 1e-9;
// length: the absolute margin beside it, for a minimum wall distance of 0.
inline constexpr t_real wall_bound_margin_abs = 1e-12;
// count: a subdivided path never has more vertices than this (a path crosses the whole image a
// few times at most).
inline constexpr std::size_t max_subdivided_vertices = std::size_t(1) << 20;
// count: a dense move check never takes more samples than this on one piece (more than any
// sensible sampling of a move across the whole configuration space).
inline constexpr t_real max_samples_per_move = 1e8;
// pixel: the obstacle frame around the image in which the contours are traced.
inline constexpr std::size_t contour_frame = 2;
// pixel: the point outside every region given with each region of line segments.
inline constexpr t_real outside_point_x = -50, outside_point_y = -40;
// count: samples of the spline fit of the loop-cutting peak finder, and its order.
inline constexpr std::size_t loop_spline_samples = 256;
inline constexpr unsigned int loop_spline_order = 3;

// The Voronoi backends' own tolerances, kept next to their algorithms in geo/ (which knows
// nothing of the builder): listed here so that the account is complete.
//   geo/voronoi_filters.h g_min_voronoi_edge_eps = 1e-6, pixel: the least edge epsilon used,
//       so that a zero, negative or NaN one cannot refine a curved bisector without end;
//   geo/voronoi_filters.h voronoi_ray_length: 10 times the longest segment, at least 10, pixel:
//       where rays are cut;
//   geo/voronoi_boost.cpp g_scale = sqrt(2^31 - 1), relative: pixel coordinates to Boost's
//       32-bit integer grid (inputs must stay below 46340.95 pixels);
//   geo/voronoi_boost.cpp vertex equality 1e-4, scaled units (1e-4 / g_scale pixel): diagram
//       vertices this close are one;
//   geo/voronoi_cgal.cpp parabola step at least 1e-9 of the largest focus distance, relative:
//       so that CGAL's integer sample index cannot overflow.

}  // namespace tolerances
