// Overlap tests of shapes in the floor plane, in one include: bounding boxes, containment in
// a convex polygon, polygon against polygon (pairwise edge tests or the sweep-line search) and
// circle against polygon. Pure functions of their arguments, called concurrently by the
// collision check of every configuration-space task.
//
// Tolerances, all absolute:
// - numx::g_eps (numerics/numx.h), the double machine epsilon 2.2e-16: the zero threshold of
//   the numerics core (determinants, inverses, rotation axes) and the default parallel
//   threshold of numx::intersect_line_line. It is meant for quantities of order one.
// - The caller's eps of collide_poly_poly and intersect_sweep (the instrument space's
//   epsilon, 1e-6 by default): a coordinate scale for the sweep. Ends within eps in x make a
//   segment vertical (the input is then turned); heights within eps at the sweep position
//   order by slope; the two closest points of a crossing must agree within eps; a crossing
//   within eps of the sweep position is queued only while the pair is more than eps apart
//   there, and one within eps of a reported point is not reported again. The parallel test
//   of a pair compares |da|^2 |db|^2 sin^2(angle) with eps * min(|da|^2 |db|^2, 1): absolute
//   for segments of unit length and longer, and sin^2 <= eps for shorter ones, so that edges
//   a few hundredths long still cross.
// - The machine epsilon in intersect_circle_polylines and collide_circle_poly: a line is
//   tangent when the discriminant radius^2 - distance^2 lies within it, so a tangent counts as
//   one point instead of two nearly equal ones or none.
// - No tolerance in pt_inside_hull, poly_inside_poly, collide_poly_poly_simplified and
//   bounding_boxes_overlap: plain sign tests and comparisons. A point on an edge's line
//   counts as inside (the non-negative side), and touching boxes overlap.
#pragma once

#include "geo/bounding_box.h"
#include "geo/circle_overlap.h"
#include "geo/containment.h"
#include "geo/poly_overlap.h"
