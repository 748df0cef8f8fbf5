// The builder's segment dump for the line-drawing tool.
#include "paths/lines_tool.h"

#include <algorithm>
#include <fstream>

#include "paths/exporters.h"
#include "paths/paths_builder.h"

namespace {

void write_vertex(std::ostream& ostr, std::size_t num, const t_vec2& vertex) {
    ostr << "\t<" << num << " x=\"" << vertex[0] << "\""
         << " y=\"" << vertex[1] << "\""
         << "/>\n";
}

}  // namespace

// Vertices are numbered in one run across the regions, two per segment, so a corner shared by two
// segments appears twice. Regions (4, 7) and (7, 10) give vertices 0 to 5 and 6 to 11, and groups
// (0, 6) and (6, 12).
bool write_lines_tool(std::ostream& ostr, const std::vector<std::pair<t_vec2, t_vec2>>& lines,
                      const std::vector<std::pair<std::size_t, std::size_t>>& regions) {
    ostr << "<lines2d>\n";
    ostr << "<vertices>\n";

    std::vector<std::pair<std::size_t, std::size_t>> groups;
    groups.reserve(regions.size());
    std::size_t vertex_num = 0;
    for (std::size_t region = 0; region < regions.size(); ++region) {
        const std::size_t group_begin = vertex_num;
        ostr << "\t<!-- contour " << region << " -->\n";
        // a region reaching past the segment list is cut at its end rather than read beyond it
        const std::size_t end = std::min(regions[region].second, lines.size());
        // A region that starts at or past the last segment writes no vertices but still gets a
        // group with equal begin and end, which keeps group numbers equal to region indices.
        for (std::size_t seg = regions[region].first; seg < end; ++seg) {
            write_vertex(ostr, vertex_num, lines[seg].first);
            write_vertex(ostr, vertex_num + 1, lines[seg].second);
            ostr << "\n";
            vertex_num += 2;
        }
        // The end is exclusive: one past the region's last vertex number.
        groups.emplace_back(group_begin, vertex_num);
    }

    ostr << "</vertices>\n\n";
    ostr << "<groups>\n";
    for (std::size_t region = 0; region < groups.size(); ++region) {
        ostr << "\t<!-- contour " << region << " -->\n";
        ostr << "\t<" << region << ">\n";
        ostr << "\t\t<begin>" << groups[region].first << "</begin>\n";
        ostr << "\t\t<end>" << groups[region].second << "</end>\n";
        ostr << "\t</" << region << ">\n\n";
    }
    ostr << "</groups>\n";
    ostr << "</lines2d>" << std::endl;
    return !ostr.fail();
}

// Since line_segments gives the first contour no region, that contour is left out here, and region
// 0 is the mesh's second contour.
bool PathsBuilder::SaveToLinesTool(std::ostream& ostr) const {
    return write_lines_tool(ostr, m_mesh->segments.lines, m_mesh->segments.regions);
}

// A full disk shows only when the buffer is flushed or closed, so the close is checked too.
bool PathsBuilder::SaveToLinesTool(const std::string& filename) const {
    // Checked before the stream exists, because opening it would already create or truncate a
    // file.
    if (!is_whole_file_name(filename))
        return false;
    std::ofstream ostr(filename);
    if (!ostr.is_open())
        return false;
    const bool written = SaveToLinesTool(ostr);
    ostr.close();
    return written && !ostr.fail();
}
