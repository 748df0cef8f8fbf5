// A path found on the roadmap: its Voronoi vertices, and where the move leaves the start
// position and joins the target position.
#pragma once

#include <cstddef>
#include <vector>

#include "numerics/numx.h"

/// A path found on the roadmap: start and target in pixels, its roadmap vertices, and where it
/// joins the first and leaves the last bisector. It prints its fields; GetPathVertices gives its
/// angles.
struct InstrumentPath {
    /// Whether a path was found.
    bool ok = false;

    /// The start position in pixels (x along a4, y along a2), as a t_vec2 handle.
    t_vec2 vec_i{};
    /// The target position in pixels (x along a4, y along a2), as a t_vec2 handle.
    t_vec2 vec_f{};

    /// Whether the path is one straight move from start to target, without roadmap vertices.
    bool is_direct = false;

    /// Whether the first bisector of the path is straight (else curved).
    bool is_linear_i = true;
    /// Whether the last bisector of the path is straight (else curved).
    bool is_linear_f = true;

    /// The roadmap vertices of the path in travel order, as an IndexList handle into the record.
    std::vector<std::size_t> voronoi_indices{};

    /// Where the move joins the first bisector: 0 at its first vertex, 1 at its second.
    t_real param_i = 0;
    /// Where the move leaves the last bisector: 0 at its second-to-last vertex, 1 at its last.
    t_real param_f = 1;

    /// The distance from the walls that the path's moves were chosen to keep, in the unit of the
    /// builder's wall distances: GetMinDistToWalls, or in the widest-path mode the share
    /// GetWidestPathShare of widest_clearance (less where the search could not keep that). Below 0
    /// for a record made by hand: GetPathVertices then keeps GetMinDistToWalls.
    t_real wall_dist = -1;
    /// In the widest-path mode, the largest clearance from the walls that any way on the roadmap
    /// between start and target keeps; 0 otherwise.
    t_real widest_clearance = 0;
};
