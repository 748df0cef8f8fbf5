// A path found on the roadmap: its Voronoi vertices, and where the move leaves the start
// position and joins the target position.
#pragma once

#include <cstddef>
#include <vector>

#include "numerics/numx.h"

struct InstrumentPath {
    bool ok = false;  // a path was found

    t_vec2 vec_i{};  // start and target positions, pixel coordinates
    t_vec2 vec_f{};

    bool is_direct = false;  // a straight move from vec_i to vec_f, without Voronoi vertices

    // Whether the first and the last bisector of the path are straight (else curved).
    bool is_linear_i = true;
    bool is_linear_f = true;

    std::vector<std::size_t> voronoi_indices{};  // in travel order

    // Where the move joins the first bisector (0 at the first vertex, 1 at the second) and
    // leaves the last one (0 at the second-to-last vertex, 1 at the last).
    t_real param_i = 0;
    t_real param_f = 1;

    // The distance from the walls that its moves were chosen to keep, in the unit of the
    // builder's wall distances: its minimum wall distance, or in the widest-path mode the share
    // of widest_clearance. Below 0 (a path made by hand): the builder's minimum wall distance.
    t_real wall_dist = -1;
    // In the widest-path mode, the largest clearance that any way between the ends keeps on the
    // roadmap; 0 otherwise.
    t_real widest_clearance = 0;
};
