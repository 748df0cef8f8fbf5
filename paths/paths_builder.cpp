// The path builder's frame: construction, clearing, progress and the pixel-angle mapping.
#include "paths/paths_builder.h"

#include <algorithm>
#include <iterator>

#include <iomanip>
#include <iostream>

#include "instrument/collision_scene.h"

bool console_progress_handler(CalculationState state, t_real progress, const std::string& message) {
    const char* suffix = "";
    switch (state) {
        case CalculationState::STARTED: suffix = " -- START"; break;
        case CalculationState::FAILED: suffix = " -- FAIL"; break;
        case CalculationState::SUCCEEDED: suffix = " -- SUCCESS"; break;
        default: break;
    }
    std::cout << std::fixed << "[" << std::setw(3) << int(progress * 100) << "%" << suffix << "] " << message
              << std::endl;
    return true;
}

PathsBuilder::PathsBuilder() = default;
PathsBuilder::PathsBuilder(const PathsBuilder& other) = default;
PathsBuilder& PathsBuilder::operator=(const PathsBuilder& other) = default;
PathsBuilder::~PathsBuilder() = default;

void PathsBuilder::Clear() {
    const std::unique_lock lock(m_lock.mutex);
    m_walls = WallDistanceField();
    m_wallcontours.clear();
    m_fullwallcontours.clear();
    m_lines.clear();
    m_lineRegions.clear();

    // the bisector lists stay; everything that locates or connects vertices goes
    m_voronoi_results.vertices.clear();
    m_voronoi_results.linear_edge_map.clear();
    m_voronoi_results.parabolic_edge_map.clear();
    m_voronoi_results.graph.Clear();
    m_voronoi_results.index_tree.clear();
    m_roadmap_verdicts = {};
    m_clearance = {};
}

void PathsBuilder::SetConfigSpace(t_image img, t_real starta2, t_real enda2, t_real starta4, t_real enda4) {
    const std::unique_lock lock(m_lock.mutex);
    // the image pictures no space known here; the roadmap's verdicts will take one
    m_mesh_space = nullptr;
    m_img = std::move(img);
    m_monoScatteringRange[0] = starta2;
    m_monoScatteringRange[1] = enda2;
    m_sampleScatteringRange[0] = starta4;
    m_sampleScatteringRange[1] = enda4;
}

const std::vector<std::vector<PathsBuilder::t_contourvec>>& PathsBuilder::GetWallContours(bool full) const {
    return full ? m_fullwallcontours : m_wallcontours;
}

bool PathsBuilder::Emit(CalculationState state, t_real progress, const std::string& message) const {
    return (*m_sigProgress)(state, progress, message);
}

void PathsBuilder::AddConsoleProgressHandler() { m_sigProgress->connect(&console_progress_handler); }

void PathsBuilder::StartPathMeshWorkflow() { Emit(CalculationState::STARTED, 1., "Workflow starting."); }

void PathsBuilder::FinishPathMeshWorkflow(bool successful) {
    Emit(successful ? CalculationState::SUCCEEDED : CalculationState::FAILED, 1., "Workflow has finished.");
}

std::optional<collision::Scene> PathsBuilder::SceneOfSpace() const {
    if (!m_instrspace)
        return std::nullopt;
    // a copy's checks run with the default epsilon and polygon method, as the image's do
    return collision::Scene(InstrumentSpace(*m_instrspace));
}

bool PathsBuilder::IsMeshSpaceCurrent(const collision::Scene* now) const {
    if (!m_mesh_space)
        return true;
    if (!now || IsMonochromatorMoving() != m_mesh_mono_moves)
        return false;
    if (!collision::same_objects(*now, *m_mesh_space))
        return false;
    collision::Pose then = m_mesh_space->GetPose(), pose = now->GetPose();
    const std::size_t crystal = m_mesh_mono_moves ? 0 : 2;
    for (collision::Pose* p : {&then, &pose}) {
        p->out[1] = 0;
        p->out[crystal] = p->internal[crystal] = 0;
    }
    return then.in == pose.in && then.internal == pose.internal && then.out == pose.out;
}

bool PathsBuilder::IsMonochromatorMoving() const { return !m_tascalc || m_tascalc->GetKfix().second; }

std::pair<t_real, t_real> PathsBuilder::GetSenses() const {
    if (!m_tascalc || !m_tascalc->GetScatteringSenses())
        return {1., 1.};
    const t_real* senses = m_tascalc->GetScatteringSenses();
    return {senses[1], IsMonochromatorMoving() ? senses[0] : senses[2]};
}

PixelGrid PathsBuilder::Grid() const {
    PixelGrid grid;
    std::copy(std::begin(m_sampleScatteringRange), std::end(m_sampleScatteringRange), grid.range_a4);
    std::copy(std::begin(m_monoScatteringRange), std::end(m_monoScatteringRange), grid.range_a2);
    grid.width = m_img.GetWidth();
    grid.height = m_img.GetHeight();
    return grid;
}

PixelMetric PathsBuilder::Metric() const {
    PixelMetric metric{Grid()};
    if (m_use_motor_speeds && m_instrspace) {
        const Instrument& instr = m_instrspace->GetInstrument();
        const Axis& crystal = IsMonochromatorMoving() ? instr.GetMonochromator() : instr.GetAnalyser();
        metric.use_speeds = true;
        metric.speed_a = crystal.GetAxisAngleOutSpeed();
        metric.speed_s = instr.GetSample().GetAxisAngleOutSpeed();
    }
    return metric;
}

paths::Mesh PathsBuilder::View() const {
    const paths::MeshSettings settings{m_eps,
                                       m_eps_angular,
                                       m_min_angular_dist_to_walls,
                                       m_subdiv_len,
                                       m_directpath,
                                       m_directpath_search_radius,
                                       m_num_closest_voronoi_vertices,
                                       m_verifypath,
                                       m_shorten_path,
                                       m_widest_path,
                                       m_widest_share};
    return paths::Mesh{m_img,   Metric(),          GetSenses(),        IsMonochromatorMoving(),
                       m_walls, m_voronoi_results, m_roadmap_verdicts, m_clearance,
                       settings};
}

t_vec2 PathsBuilder::PixelToAngle(t_real x, t_real y, bool deg, bool inc_sense) const {
    t_vec2 pix;
    pix[0] = x;
    pix[1] = y;
    return PixelToAngle(pix, deg, inc_sense);
}

t_vec2 PathsBuilder::PixelToAngle(const t_vec2& pix, bool deg, bool inc_sense) const {
    const std::pair<t_real, t_real> senses = inc_sense ? GetSenses() : std::pair<t_real, t_real>{1, 1};
    return paths::pixel_to_angle(Grid(), pix, deg, inc_sense ? &senses : nullptr);
}

t_vec2 PathsBuilder::AngleToPixel(t_real a4, t_real a2, bool deg, bool inc_sense) const {
    t_vec2 angle;
    angle[0] = a4;
    angle[1] = a2;
    return AngleToPixel(angle, deg, inc_sense);
}

t_vec2 PathsBuilder::AngleToPixel(const t_vec2& angle, bool deg, bool inc_sense) const {
    const std::pair<t_real, t_real> senses = inc_sense ? GetSenses() : std::pair<t_real, t_real>{1, 1};
    return paths::angle_to_pixel(Grid(), angle, deg, inc_sense ? &senses : nullptr);
}
