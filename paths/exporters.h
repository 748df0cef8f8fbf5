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

class PathsExporterBase {
public:
    virtual ~PathsExporterBase() = default;

    // Writes the file; false, writing nothing, for a null builder, a file name with a NUL
    // character, a vertex that is not finite or a comment that the path cannot carry; false for
    // a file that cannot be opened or a failed write.
    virtual bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const = 0;

    // A comment line that every export writes right after the vertex with the index vertex (0
    // the first), such as the marker of a scan point that the path reaches there: "# " and the
    // text, which must be one line. Comments after one vertex keep the order they were added in.
    void AddVertexComment(std::size_t vertex, const std::string& text) { m_comments.emplace_back(vertex, text); }

#ifndef SWIG
    using t_comments = std::vector<std::pair<std::size_t, std::string>>;
    const t_comments& GetVertexComments() const { return m_comments; }

private:
    t_comments m_comments;
#endif
};

class PathsExporterRaw : public PathsExporterBase {
public:
    PathsExporterRaw(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};

class PathsExporterNomad : public PathsExporterBase {
public:
    PathsExporterNomad(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};

class PathsExporterNicos : public PathsExporterBase {
public:
    PathsExporterNicos(const std::string& file) : m_file(file) {}
    bool Export(const PathsBuilder* builder, const std::vector<t_vec2>& path, bool deg = false) const override;

#ifndef SWIG
private:
    std::int64_t m_prec = 6;
    std::string m_file;
#endif
};
