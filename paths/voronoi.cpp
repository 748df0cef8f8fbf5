// The roadmap step: the Voronoi diagram of the obstacle segments, filtered by the image and
// by the distance to the walls.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "geo/voronoi.h"
#include "paths/paths_builder.h"

namespace {

// The image test reads a position by truncation, so pixel (x, y) is the cell [x, x + 1) x
// [y, y + 1), while the contours run through the obstacle pixels' indices, their cells' corners.
// The diagram is taken of the segments moved to the cells' centres: else every bisector lies half
// a pixel up and left of the middle of the free cells, and in passages a pixel or two wide it
// falls on the obstacle pixels of the right or lower side (or, scaled onto Boost's integer grid,
// a hair short of the whole pixel coordinate it should meet) and the image test cuts it there.
std::vector<PathsBuilder::t_line> at_pixel_centres(const std::vector<PathsBuilder::t_line>& lines) {
    std::vector<PathsBuilder::t_line> sites = lines;
    for (auto& [a, b] : sites)
        for (t_vec2* p : {&a, &b}) {
            (*p)[0] += 0.5;
            (*p)[1] += 0.5;
        }
    return sites;
}

}  // namespace

bool PathsBuilder::CalculateVoronoi(bool filter_group_bisectors, VoronoiBackend backend, bool use_image_region_test) {
    const std::unique_lock lock(m_lock.mutex);
    const std::string message = "Calculating Voronoi diagram...";
    Emit(CalculationState::STEP_STARTED, 0., message);
    // held until the next mesh replaces it
    const std::shared_ptr<const paths::Mesh> current = m_mesh;
    const paths::Mesh& mesh = *current;
    const t_image& img = mesh.image;

    // a vertex outside the image, or on a pixel that is not free, lies in an obstacle region;
    // the negated comparisons also catch NaN
    const geo::t_vertex_test in_obstacle = [&img](const t_vec2& v) {
        if (v[0] < 0 || v[1] < 0)
            return true;
        if (!(v[0] < t_real(img.GetWidth())) || !(v[1] < t_real(img.GetHeight())))
            return true;
        return img.GetPixel(std::size_t(v[0]), std::size_t(v[1])) != PATHSBUILDER_PIXEL_VALUE_NOCOLLISION;
    };
    // The widest-path mode chooses the wall distance per query, from the bisectors' clearances;
    // it drops only the vertices nearer than a pixel to the walls, which end the bisectors that run
    // into the obstacles' corners (a free pixel next to an obstacle pixel lies a pixel from it).
    const PixelMetric metric = Metric();
    const t_real min_dist =
        m_widest_path ? metric.StepLengths().first * tolerances::widest_min_pixel_share : m_min_angular_dist_to_walls;
    const geo::t_vertex_test far_from_walls = [&mesh, &metric, min_dist](const t_vec2& v) {
        return mesh.walls.Distance(v, mesh.image, metric) >= min_dist;
    };

    geo::VoronoiLinesRegions regions;
    regions.filter_group_bisectors = filter_group_bisectors;
    regions.remove_vertices_in_regions = true;
    regions.line_groups = &mesh.segments.regions;
    regions.points_outside_regions = &mesh.segments.points_outside_regions;
    regions.inverted_regions = &mesh.segments.inverted_regions;
    regions.region_func = use_image_region_test ? &in_obstacle : nullptr;
    regions.validate_func = m_remove_bisectors_below_min_wall_dist ? &far_from_walls : nullptr;

    // the image's fields, as the walls step started them if they are of this image and metric,
    // else started now; either way taken while the diagram is
    std::unique_ptr<paths::PendingImageFields> fields = std::move(m_pending.fields);
    if (!fields || !fields->AreOf(current->parts.image, current->parts.walls, metric.StepLengthsXY()))
        fields = std::make_unique<paths::PendingImageFields>(current->parts.image, current->parts.walls,
                                                             metric.StepLengthsXY(), GetMaxNumThreads());

    const std::vector<t_line> sites = at_pixel_centres(mesh.segments.lines);
    std::shared_ptr<const t_voronoi_results> voronoi;
    switch (backend) {
        case VoronoiBackend::BOOST:
            voronoi = std::make_shared<const t_voronoi_results>(geo::calc_voro(sites, m_eps, m_voroedge_eps, &regions));
            break;
        case VoronoiBackend::CGAL:
            voronoi =
                std::make_shared<const t_voronoi_results>(geo::calc_voro_cgal(sites, m_eps, m_voroedge_eps, &regions));
            break;
        default: Emit(CalculationState::FAILED, 1., message); return false;
    }
    paths::ImageFields taken = fields->Take();
    paths::Mesh next =
        Next({.walls = taken.walls,
              .voronoi = voronoi,
              .clearance = std::make_shared<const paths::RoadmapClearance>(paths::measure_roadmap_clearance(
                  img, *voronoi, *taken.walls, std::move(taken.clearance), GetMaxNumThreads()))});
    std::shared_ptr<const paths::RoadmapVerdicts> verdicts = CheckRoadmapPoints(next);
    Publish(paths::Mesh(next, {.verdicts = std::move(verdicts)}));

    Emit(CalculationState::STEP_SUCCEEDED, 1., message);
    return true;
}
