// The path search on the roadmap as free functions of the mesh: where a position joins a
// bisector, the shortest path between the joined vertices with the splices that make it start
// and end on the positions' bisectors, and the widest clearance a way between two positions
// keeps.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "paths/mesh.h"
#include "paths/paths_builder.h"

namespace paths {

// What a search keeps from the walls: the wall distance of its moves and of the points where it
// joins the roadmap, and the least clearance of a roadmap edge it may use (0: any); the
// widest-path mode measures them as pixel_clearance, by_clearance.
struct SearchKeep {
    t_real wall_dist = 0;
    t_real edge_clearance = 0;
    bool by_clearance = false;
};

// The point of the bisector idx1-idx2 (straight or curved by kind) at param, as the path's
// vertices use it: on the segment for a straight one, a sample point for a curved one.
t_vec2 bisector_point(const Mesh& mesh, std::size_t idx1, std::size_t idx2, int kind, t_real param);

// Where a position joins the bisector idx1-idx2 at a point that keeps min_dist from the walls
// where it can.
PathsBuilder::BisectorPoint closest_point_on_bisector(const Mesh& mesh, std::size_t idx1, std::size_t idx2,
                                                      const t_vec2& pos, t_real min_dist, bool by_clearance = false);

// The bisector near idx1-idx2 that a position joins by a free straight move.
PathsBuilder::BisectorAttachment closest_bisector(const Mesh& mesh, std::size_t idx1, std::size_t idx2,
                                                  const t_vec2& pos, const SearchKeep& keep);

// The search of FindPath on the roadmap, once the ends are checked and set in path (vec_i,
// vec_f): the direct move, or the roadmap path with the wall distance of the settings, or in the
// widest-path mode the widest way's share of clearance. The failure's message, or none.
std::optional<std::string> find_roadmap_path(const Mesh& mesh, InstrumentPath& path, PathStrategy strategy);

// The same with a given keep, the wall distance not set in path.
std::optional<std::string> search_roadmap(const Mesh& mesh, InstrumentPath& path, PathStrategy strategy,
                                          const SearchKeep& keep);

// The largest clearance that a way from path.vec_i to path.vec_f keeps: a straight move to a
// near roadmap vertex at each end, or the direct move, and roadmap edges between.
t_real widest_clearance(const Mesh& mesh, const InstrumentPath& path);

}  // namespace paths
