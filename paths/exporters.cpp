// The three path formats and the builder's visitor entry.
#include "paths/exporters.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>

#include "paths/paths_builder.h"

namespace {

t_real to_unit(t_real x, bool deg) { return deg ? x / std::numbers::pi * 180. : x; }

// The comment lines that follow each vertex, in the order they were added; none when a comment
// names a vertex past the path's end or holds a line break, which would make it a line of the
// file's own.
std::optional<std::vector<std::vector<std::string>>> comments_by_vertex(const PathsExporterBase::t_comments& comments,
                                                                        std::size_t vertices) {
    std::vector<std::vector<std::string>> out(vertices);
    for (const auto& [vertex, text] : comments) {
        if (vertex >= vertices || text.find_first_of("\r\n") != std::string::npos)
            return std::nullopt;
        out[vertex].push_back(text);
    }
    return out;
}

// Opens the file, writes the body with the exporter's precision and reports whether every
// byte reached the file: a full disk shows only when the buffer is flushed or closed. The body
// calls comments(ostr, i) after the line of vertex i, which writes that vertex's comments.
template <class t_body>
bool write_file(const PathsBuilder* builder, const PathsExporterBase& exporter, const std::string& file,
                const std::vector<t_vec2>& path, bool deg, std::int64_t prec, t_body&& body) {
    if (!builder || !is_whole_file_name(file))
        return false;
    const auto comments = comments_by_vertex(exporter.GetVertexComments(), path.size());
    if (!comments)
        return false;
    // a "nan" or "inf" in the file would stop the control system midway, or worse, be read as
    // a position; also where only the conversion to degrees overflows
    if (!std::all_of(path.begin(), path.end(), [deg](const t_vec2& v) {
            return std::isfinite(to_unit(v[0], deg)) && std::isfinite(to_unit(v[1], deg));
        }))
        return false;
    std::ofstream ostr(file);
    if (!ostr.is_open())
        return false;
    ostr.precision(std::streamsize(prec));
    body(ostr, [&](std::ostream& out, std::size_t vertex) {
        for (const std::string& text : (*comments)[vertex])
            out << "# " << text << "\n";
    });
    ostr.flush();
    ostr.close();
    return !ostr.fail();
}

// What the NICOS and NOMAD lines name and how they sign the angles: the moving crystal's motor
// (the monochromator's when kf is fixed, also without a calculator) and the multipliers that
// turn the mesh's angles into the instrument's, the scattering senses (1 without a calculator).
struct LineAxes {
    bool kf_mode = true;
    t_real sample_sense = 1., crystal_sense = 1.;
};

LineAxes line_axes(const TasCalculator* calc) {
    LineAxes axes;
    if (calc) {
        axes.kf_mode = calc->GetKfix().second;
        const t_real* senses = calc->GetScatteringSenses();
        axes.sample_sense = senses[1];
        axes.crystal_sense = axes.kf_mode ? senses[0] : senses[2];
    }
    return axes;
}

}  // namespace

bool PathsExporterRaw::Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg) const {
    const int width = int(m_prec * 2);
    return write_file(builder, *this, m_file, path, deg, m_prec, [&](std::ostream& ostr, auto&& comments) {
        if (const TasCalculator* calc = builder->GetTasCalculator()) {
            const auto [kfix, kf_fixed] = calc->GetKfix();
            ostr << "#\n";
            ostr << "# k_fix = " << kfix << "\n";
            ostr << "# k_fix_is_kf = " << (kf_fixed ? "true" : "false") << "\n";
            ostr << "#\n";
        }

        ostr << "# " << std::right << std::setw(width - 2) << "a4 (deg)"
             << " " << std::setw(width) << "a2 (deg)"
             << "\n";
        for (std::size_t i = 0; i < path.size(); ++i) {
            ostr << std::setw(width) << to_unit(path[i][0], deg) << " " << std::setw(width) << to_unit(path[i][1], deg)
                 << "\n";
            comments(ostr, i);
        }
    });
}

bool PathsExporterNomad::Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg) const {
    const int width = int(m_prec * 2);
    return write_file(builder, *this, m_file, path, deg, m_prec, [&](std::ostream& ostr, auto&& comments) {
        const TasCalculator* calc = builder->GetTasCalculator();
        if (calc) {
            const auto [kfix, kf_fixed] = calc->GetKfix();
            ostr << (kf_fixed ? "dr kf " : "dr ki ") << kfix << "\n\n";
        }
        // the instrument's angles, as in the NICOS lines: a sample sense of -1 is the other side
        const LineAxes axes = line_axes(calc);
        const char* crystal = axes.kf_mode ? "a2 " : "a6 ";

        for (std::size_t i = 0; i < path.size(); ++i) {
            ostr << "dr a4 " << std::left << std::setw(width) << to_unit(path[i][0], deg) * axes.sample_sense << " "
                 << crystal << std::left << std::setw(width) << to_unit(path[i][1], deg) * axes.crystal_sense << "\n";
            comments(ostr, i);
        }
    });
}

bool PathsExporterNicos::Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg) const {
    return write_file(builder, *this, m_file, path, deg, m_prec, [&](std::ostream& ostr, auto&& comments) {
        const TasCalculator* calc = builder->GetTasCalculator();
        const LineAxes axes = line_axes(calc);
        const bool kf_mode = axes.kf_mode;
        const t_real sample_sense = axes.sample_sense, crystal_sense = axes.crystal_sense;
        if (calc)
            ostr << (kf_mode ? "kf(" : "ki(") << calc->GetKfix().first << ")\n";
        const char* motor = kf_mode ? "mtt" : "att";
        const char* air = kf_mode ? "air_mono" : "air_ana";

        ostr << "\n# turn on air for entire path\n";
        ostr << "move(\"air_sample\", 1)\n";
        ostr << "move(\"" << air << "\", 1)\n";
        // the backlash parameter itself: maxtries only turns off the retries, and a motor with
        // backlash would still overshoot a vertex on its way to it
        ostr << "\n# disable motor backlash correction\n";
        ostr << "stt_backlash = stt.backlash\n";
        ostr << "stt.backlash = 0\n";
        ostr << motor << "_backlash = " << motor << ".backlash\n";
        ostr << motor << ".backlash = 0\n";
        ostr << "\n# path vertices\n";

        for (std::size_t i = 0; i < path.size(); ++i) {
            ostr << "maw(stt, " << to_unit(path[i][0], deg) * sample_sense << ", " << motor << ", "
                 << to_unit(path[i][1], deg) * crystal_sense << ")\n";
            comments(ostr, i);
        }

        ostr << "\n# turn off air\n";
        ostr << "move(\"air_sample\", 0)\n";
        ostr << "move(\"" << air << "\", 0)\n";
        ostr << "\n# restore motor backlash correction\n";
        ostr << "stt.backlash = stt_backlash\n";
        ostr << motor << ".backlash = " << motor << "_backlash\n";
    });
}

bool PathsBuilder::AcceptExporter(const PathsExporterBase& exporter, const std::vector<t_vec2>& path, bool deg) const {
    return exporter.Export(this, path, deg);
}
