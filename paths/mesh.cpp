// The mesh record, and from the configuration-space image to obstacle geometry: traced and
// simplified contours, their edges as line segments grouped into regions, and the index of wall
// pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "geo/contours.h"
#include "paths/paths_builder.h"
#include "paths/tolerances.h"

namespace paths {

namespace {

template <class T>
std::shared_ptr<const T> or_empty(std::shared_ptr<const T> part) {
    return part ? std::move(part) : std::make_shared<const T>();
}

MeshParts filled(MeshParts parts) {
    return MeshParts{or_empty(std::move(parts.image)),    or_empty(std::move(parts.walls)),
                     or_empty(std::move(parts.contours)), or_empty(std::move(parts.segments)),
                     or_empty(std::move(parts.voronoi)),  or_empty(std::move(parts.verdicts)),
                     or_empty(std::move(parts.clearance))};
}

MeshParts replaced(const MeshParts& base, const MeshParts& changed) {
    auto pick = [](const auto& own, const auto& other) { return other ? other : own; };
    return MeshParts{pick(base.image, changed.image),        pick(base.walls, changed.walls),
                     pick(base.contours, changed.contours),  pick(base.segments, changed.segments),
                     pick(base.voronoi, changed.voronoi),    pick(base.verdicts, changed.verdicts),
                     pick(base.clearance, changed.clearance)};
}

}  // namespace

Mesh::Mesh(MeshParts parts_)
    : parts(filled(std::move(parts_))),
      image(*parts.image),
      walls(*parts.walls),
      contours(*parts.contours),
      segments(*parts.segments),
      voronoi(*parts.voronoi),
      verdicts(*parts.verdicts),
      clearance(*parts.clearance) {}

Mesh::Mesh(const Mesh& base, const MeshParts& changed) : Mesh(replaced(base.parts, changed)) {
    pictured = base.pictured;
    pictured_mono_moves = base.pictured_mono_moves;
    metric = base.metric;
    senses = base.senses;
    mono_moves = base.mono_moves;
    settings = base.settings;
}

}  // namespace paths

namespace {

using t_contours = std::vector<std::vector<PathsBuilder::t_contourvec>>;

// The obstacle contours of an image, in its pixel coordinates.
t_contours framed_contours(const PathsBuilder::t_image& img) {
    // Traced inside a frame of obstacle pixels: free space that reaches the edge of the image is
    // then bounded there as anywhere else, so that the roadmap runs along the edge too, between
    // it and the obstacles, instead of breaking off into rays. Two pixels wide, so that the
    // frame's outer boundary, traced first, never takes the pixels that bound the free space.
    constexpr std::size_t frame = tolerances::contour_frame;
    const std::size_t w = img.GetWidth(), h = img.GetHeight();
    // row by row: a pixel at a time took as long as the tracing
    const std::size_t fw = w + 2 * frame, fh = h + 2 * frame;
    constexpr auto wall = std::uint8_t(PATHSBUILDER_PIXEL_VALUE_COLLISION);
    PathsBuilder::t_image framed;
    framed.InitForOverwrite(fw, fh);
    for (std::size_t y = 0; y < fh; ++y) {
        std::uint8_t* row = framed.GetRow(y);
        if (y < frame || y >= h + frame) {
            std::memset(row, wall, fw);
            continue;
        }
        std::memset(row, wall, frame);
        if (w > 0)
            std::memcpy(row + frame, img.GetData() + (y - frame) * w, w);
        std::memset(row + frame + w, wall, frame);
    }
    t_contours contours = geo::trace_boundary<PathsBuilder::t_contourvec>(framed);
    for (auto& contour : contours)
        for (PathsBuilder::t_contourvec& vertex : contour) {
            vertex[0] -= t_int(frame);
            vertex[1] -= t_int(frame);
        }
    return contours;
}

// Whether a region's contour encloses free space inside an obstacle: such a contour has an
// obstacle pixel diagonally outside the corner of its bounding box; beyond the image lies the
// frame that the contours are traced in.
bool is_inverted_region(const std::vector<PathsBuilder::t_contourvec>& contour, const PathsBuilder::t_image& img) {
    if (contour.empty())
        return false;
    t_int min_x = std::numeric_limits<t_int>::max(), min_y = std::numeric_limits<t_int>::max();
    for (const auto& v : contour) {
        min_x = std::min(min_x, v[0]);
        min_y = std::min(min_y, v[1]);
    }
    return min_x <= 0 || min_y <= 0 || img.GetPixel(std::size_t(min_x - 1), std::size_t(min_y - 1)) != 0;
}

// The contours' edges as line segments: the first contour's segments belong to no region, every
// other contour's make one.
paths::LineSegments line_segments(const t_contours& contours, const PathsBuilder::t_image& img,
                                  bool use_region_function) {
    paths::LineSegments out;
    std::size_t num_vertices = 0;
    for (const auto& contour : contours)
        num_vertices += contour.size();
    out.lines.reserve(contours.empty() ? 1 : num_vertices / 2 + 1);
    out.regions.reserve(contours.size());

    auto to_real = [](const PathsBuilder::t_contourvec& v) {
        t_vec2 r;
        r[0] = t_real(v[0]);
        r[1] = t_real(v[1]);
        return r;
    };

    std::size_t begin = 0;
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const auto& contour = contours[i];
        const std::size_t n = contour.size();
        for (std::size_t j = 0; j < n; ++j)
            out.lines.emplace_back(to_real(contour[j]), to_real(contour[(j + 1) % n]));
        const std::size_t end = begin + n;
        if (i > 0) {
            out.regions.emplace_back(begin, end);
            if (!use_region_function) {
                t_vec2 outside;
                outside[0] = tolerances::outside_point_x;
                outside[1] = tolerances::outside_point_y;
                out.points_outside_regions.push_back(outside);
                out.inverted_regions.push_back(is_inverted_region(contour, img));
            }
        }
        begin = end;
    }
    return out;
}

}  // namespace

bool PathsBuilder::CalculateWallContours(bool simplify, bool convex_split) {
    const std::unique_lock lock(m_lock.mutex);
    const std::string message = "Calculating obstacle contours...";
    Emit(CalculationState::STEP_STARTED, 0., message);

    auto contours = std::make_shared<paths::WallContours>();
    contours->contours = framed_contours(m_mesh->image);
    contours->full = contours->contours;
    Emit(CalculationState::RUNNING, 0.33, message);

    if (simplify)
        for (auto& contour : contours->contours)
            geo::simplify_contour(contour, m_simplify_mindist, m_eps_angular, m_eps);
    Emit(CalculationState::RUNNING, 0.66, message);

    if (convex_split) {
        std::vector<std::vector<t_contourvec>> split;
        for (const auto& contour : contours->contours) {
            auto pieces = geo::convex_split(contour, m_eps);
            if (pieces.empty())
                split.push_back(contour);
            else
                split.insert(split.end(), pieces.begin(), pieces.end());
        }
        contours->contours = std::move(split);
    }

    Publish(Next({.contours = std::move(contours)}));
    Emit(CalculationState::STEP_SUCCEEDED, 1., message);
    return true;
}

bool PathsBuilder::CalculateLineSegments(bool use_region_function) {
    const std::unique_lock lock(m_lock.mutex);
    const std::string message = "Calculating obstacle line segments...";
    Emit(CalculationState::STEP_STARTED, 0., message);
    Publish(Next({.segments = std::make_shared<const paths::LineSegments>(
                      line_segments(m_mesh->contours.contours, m_mesh->image, use_region_function))}));
    Emit(CalculationState::STEP_SUCCEEDED, 1., message);
    return true;
}

bool PathsBuilder::CalculateWallsIndexTree() {
    const std::unique_lock lock(m_lock.mutex);
    auto walls =
        std::make_shared<const WallDistanceField>(WallDistanceField::IndexOnly(m_mesh->image, m_maxnum_threads));
    // the transforms of the image go on while the contours and the roadmap are taken; any still
    // running end first, so that no more than the builder's threads run at once
    m_pending.fields = nullptr;
    m_pending.fields = std::make_unique<paths::PendingImageFields>(m_mesh->parts.image, walls, Metric().StepLengthsXY(),
                                                                   m_maxnum_threads);
    Publish(Next({.walls = std::move(walls)}));
    return true;
}

bool PathsBuilder::IsRegionInverted(std::size_t idx) const {
    const std::vector<bool>& inverted = m_mesh->segments.inverted_regions;
    return idx < inverted.size() && inverted[idx];
}

std::vector<std::array<t_real, 4>> PathsBuilder::GetLineSegmentRegionAsArray(std::size_t idx) const {
    const paths::Mesh& mesh = *m_mesh;
    const paths::LineSegments& segments = mesh.segments;
    std::vector<std::array<t_real, 4>> result;
    if (idx >= segments.regions.size())
        return result;
    const auto [begin, end] = segments.regions[idx];
    result.reserve(end - begin);
    for (std::size_t i = begin; i < end && i < segments.lines.size(); ++i) {
        const t_vec2 a = paths::pixel_to_angle(mesh.Grid(), segments.lines[i].first, true, nullptr);
        const t_vec2 b = paths::pixel_to_angle(mesh.Grid(), segments.lines[i].second, true, nullptr);
        result.push_back({a[0], a[1], b[0], b[1]});
    }
    return result;
}
