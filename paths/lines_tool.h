// Dump of obstacle segments for the line-drawing tool: a tag-like text in which vertices and
// groups are elements named by their numbers (so not XML, and written as plain text).
#pragma once

#include <cstddef>
#include <ostream>
#include <utility>
#include <vector>

#include "numerics/numx.h"

// Writes the regions' segments (pixel coordinates, with the stream's number format) and one
// group of vertex numbers per region; segments outside every region are not written. Returns
// whether the stream is still good after the final flush.
bool write_lines_tool(std::ostream& ostr, const std::vector<std::pair<t_vec2, t_vec2>>& lines,
                      const std::vector<std::pair<std::size_t, std::size_t>>& regions);
