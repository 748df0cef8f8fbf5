// The path builder's frame: construction, clearing, progress and the pixel-angle mapping.
#include "paths/paths_builder.h"

#include <algorithm>
#include <iterator>

#include <iomanip>
#include <iostream>

#include "instrument/collision_scene.h"

// Keeps the roadmap data as one mesh that is replaced as a whole. Clear, SetConfigSpace and
// SetInstrumentSpace take the lock exclusively, derive a changed mesh with Next and hand it to
// Publish, which swaps it in, drops pending image fields that no longer fit and updates the views
// behind the reference getters. GetMesh and TakeQuery copy the mesh under the shared lock, with
// the metric, senses and settings of that moment put in. Progress runs separately through Emit to
// the connected handlers, such as the console one.
bool console_progress_handler(CalculationState state, t_real progress, const std::string& message) {
    const char* suffix = "";
    switch (state) {
        case CalculationState::STARTED: suffix = " -- START"; break;
        case CalculationState::FAILED: suffix = " -- FAIL"; break;
        case CalculationState::SUCCEEDED: suffix = " -- SUCCESS"; break;
        default: break;
    }
    // The cast cuts the percentage off instead of rounding it: a progress of 0.559 prints as 55,
    // padded to three places.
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
    // the bisector lists stay; everything that locates or connects vertices goes
    auto voronoi = std::make_shared<t_voronoi_results>();
    voronoi->linear_edges = m_mesh->voronoi.linear_edges;
    voronoi->parabolic_edges = m_mesh->voronoi.parabolic_edges;
    // so do the regions' outside points and inverted flags
    auto segments = std::make_shared<paths::LineSegments>();
    segments->points_outside_regions = m_mesh->segments.points_outside_regions;
    segments->inverted_regions = m_mesh->segments.inverted_regions;
    // The image is not in this list, so it stays in the mesh, as does its grid.
    Publish(Next({.walls = std::make_shared<const WallDistanceField>(),
                  .contours = std::make_shared<const paths::WallContours>(),
                  .segments = std::move(segments),
                  .voronoi = std::move(voronoi),
                  .verdicts = std::make_shared<const paths::RoadmapVerdicts>(),
                  .clearance = std::make_shared<const paths::RoadmapClearance>()}));
}

void PathsBuilder::SetConfigSpace(t_image img, t_real starta2, t_real enda2, t_real starta4, t_real enda4) {
    const std::unique_lock lock(m_lock.mutex);
    // Next carries the old angle ranges over and takes only the width and height from the new
    // image, so the ranges have to be set after it and before Publish.
    paths::Mesh next = Next({.image = std::make_shared<const t_image>(std::move(img))});
    paths::set_ranges(next.metric.grid, starta2, enda2, starta4, enda4);
    // the image pictures no space known here; the roadmap's verdicts will take one
    next.pictured = nullptr;
    Publish(next);
}

// Keeps the pointer, not a copy, so the space must outlive its use here; null means no space. The
// verdicts are emptied because they were taken with the previous space. The mesh's pictured scene
// stays, so that IsMeshSpaceCurrent can still tell whether the new space matches the image.
void PathsBuilder::SetInstrumentSpace(const InstrumentSpace* space) {
    const std::unique_lock lock(m_lock.mutex);
    m_instrspace = space;
    Publish(Next({.verdicts = std::make_shared<const paths::RoadmapVerdicts>()}));
}

const PathsBuilder::t_image& PathsBuilder::GetImage() const {
    // The lock ends with the return and does not cover the caller's use of the reference.
    const std::lock_guard views(m_views.mutex);
    return m_views.image.Of(m_mesh->parts.image);
}

const std::vector<std::vector<PathsBuilder::t_contourvec>>& PathsBuilder::GetWallContours(bool full) const {
    const std::lock_guard views(m_views.mutex);
    const paths::WallContours& contours = m_views.contours.Of(m_mesh->parts.contours);
    return full ? contours.full : contours.contours;
}

const PathsBuilder::t_voronoi_results& PathsBuilder::GetVoronoiResults() const {
    const std::lock_guard views(m_views.mutex);
    return m_views.voronoi.Of(m_mesh->parts.voronoi);
}

paths::Mesh PathsBuilder::GetMesh() const {
    const std::shared_lock lock(m_lock.mutex);
    // The return value is built before the lock is released, so no setter can publish in the
    // middle of the copy.
    return View();
}

bool PathsBuilder::Emit(CalculationState state, t_real progress, const std::string& message) const {
    return (*m_sigProgress)(state, progress, message);
}

void PathsBuilder::AddConsoleProgressHandler() { m_sigProgress->connect(&console_progress_handler); }

void PathsBuilder::StartPathMeshWorkflow() { Emit(CalculationState::STARTED, 1., "Workflow starting."); }

void PathsBuilder::FinishPathMeshWorkflow(bool successful) {
    {
        // The inner block releases the lock before Emit, so a handler that asks for the mesh does
        // not block on it.
        const std::unique_lock lock(m_lock.mutex);
        // without a roadmap the queries still read the walls' bounds
        if (const std::unique_ptr<paths::PendingImageFields> fields = std::move(m_pending.fields))
            Publish(Next({.walls = fields->Take().walls}));
    }
    Emit(successful ? CalculationState::SUCCEEDED : CalculationState::FAILED, 1., "Workflow has finished.");
}

std::optional<collision::Scene> PathsBuilder::SceneOfSpace() const {
    if (!m_instrspace)
        return std::nullopt;
    // a copy's checks run with the default epsilon and polygon method, as the image's do
    return collision::Scene(InstrumentSpace(*m_instrspace));
}

// Compares objects and pose, but leaves out the angles that the image itself spans, since moving
// along its axes does not outdate it. A mesh without a pictured scene counts as current for
// whatever space is set, even none.
bool PathsBuilder::IsMeshSpaceCurrent(const paths::Mesh& mesh, const collision::Scene* now) const {
    if (!mesh.pictured)
        return true;
    if (!now || IsMonochromatorMoving() != mesh.pictured_mono_moves)
        return false;
    if (!collision::same_objects(*now, *mesh.pictured))
        return false;
    collision::Pose then = mesh.pictured->GetPose(), pose = now->GetPose();
    // Index 0 is the monochromator, 2 the analyser. With a moving monochromator, out[0],
    // internal[0] and the sample's out[1] are zeroed in both poses, while a changed out[2] still
    // makes the mesh stale.
    const std::size_t crystal = mesh.pictured_mono_moves ? 0 : 2;
    for (collision::Pose* p : {&then, &pose}) {
        p->out[1] = 0;
        p->out[crystal] = p->internal[crystal] = 0;
    }
    return then.in == pose.in && then.internal == pose.internal && then.out == pose.out;
}

// Without a calculator the monochromator counts as the moving crystal.
bool PathsBuilder::IsMonochromatorMoving() const { return !m_tascalc || m_tascalc->GetKfix().second; }

std::pair<t_real, t_real> PathsBuilder::GetSenses() const {
    if (!m_tascalc || !m_tascalc->GetScatteringSenses())
        return {1., 1.};
    const t_real* senses = m_tascalc->GetScatteringSenses();
    // The sample's sense comes first and the moving crystal's second, matching the a4, a2 order of
    // the angle vectors.
    return {senses[1], IsMonochromatorMoving() ? senses[0] : senses[2]};
}

// Starts from the published mesh's grid; the motor speeds are filled in only if they are switched
// on and a space is set to read them from.
PixelMetric PathsBuilder::Metric() const {
    PixelMetric metric{m_mesh->Grid()};
    if (m_use_motor_speeds && m_instrspace) {
        const Instrument& instr = m_instrspace->GetInstrument();
        const Axis& crystal = IsMonochromatorMoving() ? instr.GetMonochromator() : instr.GetAnalyser();
        metric.use_speeds = true;
        metric.speed_a = crystal.GetAxisAngleOutSpeed();
        metric.speed_s = instr.GetSample().GetAxisAngleOutSpeed();
    }
    return metric;
}

paths::MeshSettings PathsBuilder::Settings() const {
    // The values go in by position, so their order has to follow that of the MeshSettings fields.
    return paths::MeshSettings{m_eps,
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
}

// Takes no lock itself, as GetMesh and TakeQuery already hold it. Overwriting these members lets a
// setting changed since the last Publish reach the next query.
paths::Mesh PathsBuilder::View() const {
    paths::Mesh mesh(*m_mesh);
    mesh.metric = Metric();
    mesh.senses = GetSenses();
    mesh.mono_moves = IsMonochromatorMoving();
    mesh.settings = Settings();
    return mesh;
}

paths::Mesh PathsBuilder::TakeQuery(std::optional<collision::Scene>& now, bool& current) const {
    // Scene, comparison and mesh copy share one lock, so that the answer in current belongs to the
    // very mesh returned. Without a space, now is left as it came in.
    const std::shared_lock lock(m_lock.mutex);
    // made in place, as SceneOfSpace makes it: a scene moves only by a copy
    if (m_instrspace)
        now.emplace(InstrumentSpace(*m_instrspace));
    current = IsMeshSpaceCurrent(*m_mesh, now ? &*now : nullptr);
    return View();
}

paths::Mesh PathsBuilder::Next(const paths::MeshParts& changed) const {
    paths::Mesh next(*m_mesh, changed);
    // Saved first because Metric brings the grid of the published mesh, which would replace the
    // one in next.
    const PixelGrid grid = next.Grid();
    next.metric = Metric();
    next.metric.grid = grid;
    next.metric.grid.width = next.image.GetWidth();
    next.metric.grid.height = next.image.GetHeight();
    next.senses = GetSenses();
    next.mono_moves = IsMonochromatorMoving();
    next.settings = Settings();
    return next;
}

// Expects the caller to hold the exclusive lock and takes the views' lock inside it. The mesh is
// swapped first, since the checks on the pending fields and the views read the new parts.
void PathsBuilder::Publish(const paths::Mesh& next) {
    m_mesh = std::make_shared<const paths::Mesh>(next);
    // fields of an image or walls that the mesh no longer has are dropped (once their threads end)
    if (m_pending.fields && !m_pending.fields->AreOf(m_mesh->parts.image, m_mesh->parts.walls))
        m_pending.fields = nullptr;
    const std::lock_guard views(m_views.mutex);
    m_views.image.Follow(m_mesh->parts.image);
    m_views.contours.Follow(m_mesh->parts.contours);
    m_views.voronoi.Follow(m_mesh->parts.voronoi);
}

t_vec2 PathsBuilder::PixelToAngle(t_real x, t_real y, bool deg, bool inc_sense) const {
    t_vec2 pix;
    pix[0] = x;
    pix[1] = y;
    return PixelToAngle(pix, deg, inc_sense);
}

t_vec2 PathsBuilder::PixelToAngle(const t_vec2& pix, bool deg, bool inc_sense) const {
    const std::pair<t_real, t_real> senses = inc_sense ? GetSenses() : std::pair<t_real, t_real>{1, 1};
    // A null pointer leaves the senses out of the mapping.
    return paths::pixel_to_angle(m_mesh->Grid(), pix, deg, inc_sense ? &senses : nullptr);
}

t_vec2 PathsBuilder::AngleToPixel(t_real a4, t_real a2, bool deg, bool inc_sense) const {
    t_vec2 angle;
    // The angle vector holds a4 first and a2 second, the reverse of the range order in
    // SetConfigSpace.
    angle[0] = a4;
    angle[1] = a2;
    return AngleToPixel(angle, deg, inc_sense);
}

t_vec2 PathsBuilder::AngleToPixel(const t_vec2& angle, bool deg, bool inc_sense) const {
    const std::pair<t_real, t_real> senses = inc_sense ? GetSenses() : std::pair<t_real, t_real>{1, 1};
    return paths::angle_to_pixel(m_mesh->Grid(), angle, deg, inc_sense ? &senses : nullptr);
}
