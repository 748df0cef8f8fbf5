// Path exporters: a vertex list in the (a4, a2) plane written as a plain table (the mesh's
// angles, without the senses), a NOMAD command file or a NICOS script (both in the instrument's
// angles, the senses applied). Exporters are visitors: PathsBuilder::AcceptExporter hands them
// the builder, from whose calculator they read the fixed wave number and the scattering senses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "numerics/numx.h"

class PathsBuilder;

#ifndef SWIG
// A name the file system takes as given: a NUL character would end it early, so that a shorter
// name than the one asked for would be written.
inline bool is_whole_file_name(const std::string& name) {
    return !name.empty() && name.find('\0') == std::string::npos;
}
#endif

/// A writer of paths to a file (abstract): PathsExporterRaw, PathsExporterNomad or
/// PathsExporterNicos.
class PathsExporterBase {
public:
    virtual ~PathsExporterBase() = default;

    // Nothing is written for a null builder, a file name with a NUL character, a vertex that
    // is not finite or a comment that the path cannot carry.
    /// Writes the path (a Vec2List of (a4, a2) in radians) to the exporter's file, reading kfix and
    /// senses from builder's calculator; in degrees when deg is True, else radians. False when
    /// nothing or not all was written.
    virtual bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const = 0;

    // Such as the marker of a scan point that the path reaches there.
    /// Adds a comment line that every export writes right after the vertex with the index vertex (0
    /// the first): '# ' and text, one line. Comments after one vertex keep the order they were added
    /// in; an export whose path has no such vertex, or a text with a line break, writes nothing and
    /// gives False.
    void AddVertexComment(std::size_t vertex, const std::string& text) { m_comments.emplace_back(vertex, text); }

#ifndef SWIG
    using t_comments = std::vector<std::pair<std::size_t, std::string>>;
    const t_comments& GetVertexComments() const { return m_comments; }

private:
    t_comments m_comments;
#endif
};

/// Writes a path as a plain table of (a4, a2).
class PathsExporterRaw : public PathsExporterBase {
public:
    /// An exporter to the file file; nothing is opened before Export.
    PathsExporterRaw(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};

/// Writes a path as a NOMAD command file, the scattering senses applied as in the NICOS lines; the
/// moving crystal's angle is a2 when kf is fixed, a6 when ki is fixed.
class PathsExporterNomad : public PathsExporterBase {
public:
    /// An exporter to the file file; nothing is opened before Export.
    PathsExporterNomad(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};

/// Writes a path as a NICOS script, the scattering senses applied: a kf(...) or ki(...) line (which
/// starts the wave-number device), the air on, the backlash of stt and of the moving crystal's arm
/// zeroed, one maw line per vertex, then air and backlash restored. The crystal tables and the
/// sample table are not driven; movrane plan and movrane scan write checked scripts instead.
class PathsExporterNicos : public PathsExporterBase {
public:
    /// An exporter to the file file; nothing is opened before Export.
    PathsExporterNicos(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};
