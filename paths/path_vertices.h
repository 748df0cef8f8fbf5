// From a path on the roadmap to the angle vertices the instrument drives through, as free
// functions of the mesh: the walk along the path's bisectors, shortcuts over loops,
// subdivision and the final verification.
#pragma once

#include <utility>
#include <vector>

#include "instrument/collision_scene.h"
#include "paths/instrument_path.h"
#include "paths/mesh.h"

namespace paths {

// The instrument's verdict on every roadmap point (vertex and curved-bisector sample), placed as
// the vertex lists place it, so that the walk looks them up; on up to num_threads threads.
RoadmapVerdicts check_roadmap_points(const t_voronoi_results& voronoi, const PixelGrid& grid,
                                     const std::pair<t_real, t_real>& senses, const collision::Scene& scene,
                                     bool mono_moves, unsigned num_threads = 1);

// The angle vertices of a found path (radians, or degrees with deg), subdivided on request; the
// vertices are checked on the instrument in `scene` (none: not checked) and, with the verify
// setting, every move on the image. Empty when the path is not ok or fails the verification.
std::vector<t_vec2> path_vertices(const Mesh& mesh, const collision::Scene* scene, const InstrumentPath& path,
                                  bool subdivide, bool deg);

// Cuts a loop at the start of the vertex list (at its end with reverse) where a move that keeps
// the wall distance `keep` (measured as pixel_clearance with by_clearance) reaches a later vertex.
void remove_loops(const Mesh& mesh, std::vector<t_vec2>& vertices, bool deg, bool reverse, t_real keep,
                  bool by_clearance);

// The vertex list with pieces no longer than len; throws std::length_error rather than make more
// vertices than any path needs.
std::vector<t_vec2> subdivided(const std::vector<t_vec2>& vertices, t_real len);

}  // namespace paths
