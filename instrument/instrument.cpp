/*
 * Keeps the state of three linked axes and of the floor and walls around them, and carries out
 * edits addressed by object name. The space searches its walls first and passes property requests
 * it cannot match on to the instrument, which compares the name with its axis ids. A drag goes to
 * both: the instrument turns it into new angles of the axis that the part swings about, the space
 * into a shifted wall centre. Copying shares the wall objects but gives the target its own axis
 * links and a fresh signal.
 */
#include "instrument/instrument.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "instrument/file_values.h"
#include "numerics/transforms.h"

using namespace numx_ops;
using t_ptree = boost::property_tree::ptree;

namespace {

constexpr t_real g_pi = std::numbers::pi_v<t_real>;

// A point of an axis frame in floor coordinates, cut to (x, y).
t_vec frame_point_xy(const Axis& axis, AxisAngle which, t_real x, t_real y) {
    // The fourth component 1 makes the 4x4 transform apply its translation as well as its
    // rotation.
    const t_vec pt = axis.GetTrafo(which) * numx::create<t_vec>({x, y, 0, 1});
    return numx::create<t_vec>({pt[0], pt[1]});
}

// Into (-pi, pi].
t_real wrap_angle(t_real phi) {
    // fmod keeps the sign of phi, so a negative remainder is first lifted by a full turn, and a
    // result above pi then drops by one. For example 3.5 pi leaves 1.5 pi and becomes -0.5 pi,
    // while -pi comes out as +pi.
    phi = std::fmod(phi, 2. * g_pi);
    if (phi < 0)
        phi += 2. * g_pi;
    if (phi > g_pi)
        phi -= 2. * g_pi;
    return phi;
}

}  // namespace

// ----------------------------------------------------------------------------
// Instrument
// ----------------------------------------------------------------------------

Instrument::Instrument() { LinkAxes(); }

Instrument::Instrument(const Instrument& other) : Instrument() { *this = other; }

Instrument& Instrument::operator=(const Instrument& other) {
    if (this == &other)
        return *this;

    m_mono = other.m_mono;
    m_sample = other.m_sample;
    m_ana = other.m_ana;
    // The links are raw pointers to the member axes and to the instrument, so they must be set
    // again for this object after the axes were assigned; links into other would dangle once it is
    // destroyed.
    LinkAxes();

    m_drag_pos_start = other.m_drag_pos_start;
    // Listeners of other are not taken over, and those connected to this object before the
    // assignment are dropped.
    m_sig_update = std::make_shared<t_signal>();
    return *this;
}

void Instrument::LinkAxes() {
    m_mono.SetPreviousAxis(nullptr);
    m_mono.SetNextAxis(&m_sample);
    m_mono.SetParentInstrument(this);

    m_sample.SetPreviousAxis(&m_mono);
    m_sample.SetNextAxis(&m_ana);
    m_sample.SetParentInstrument(this);

    m_ana.SetPreviousAxis(&m_sample);
    m_ana.SetNextAxis(nullptr);
    m_ana.SetParentInstrument(this);
}

void Instrument::Clear() {
    m_mono.Clear();
    m_sample.Clear();
    m_ana.Clear();
    m_sig_update = std::make_shared<t_signal>();
}

bool Instrument::Load(const t_ptree& prop) {
    bool all_found = true;
    for (Axis* axis : {&m_mono, &m_sample, &m_ana}) {
        // The separator '\0' replaces the default dot, so an id containing a dot is looked up as
        // one key and not as a nested path. A missing element makes the result false, but the
        // remaining axes are still read.
        if (auto node = prop.get_child_optional(t_ptree::path_type(axis->GetId(), '\0')))
            axis->Load(*node);
        else
            all_found = false;
    }
    return all_found;
}

t_ptree Instrument::Save() const {
    t_ptree prop;
    // Uses the same separator as Load, so each axis is written under exactly the key that Load
    // looks up.
    for (const Axis* axis : {&m_mono, &m_sample, &m_ana})
        prop.add_child(t_ptree::path_type(axis->GetId(), '\0'), axis->Save());
    return prop;
}

void Instrument::EmitUpdate() {
    if (!m_block_updates)
        (*m_sig_update)(*this);
}

std::vector<ObjectProperty> Instrument::GetProperties(const std::string& obj) const {
    for (const Axis* axis : {&m_mono, &m_sample, &m_ana})
        if (obj == axis->GetId())
            return axis->GetProperties();
    return {};
}

std::tuple<bool, std::shared_ptr<Geometry>> Instrument::SetProperties(const std::string& obj,
                                                                      const std::vector<ObjectProperty>& props) {
    for (Axis* axis : {&m_mono, &m_sample, &m_ana})
        if (obj == axis->GetId()) {
            axis->SetProperties(props);
            // An axis is not a Geometry, so the second element stays null even on success.
            return {true, nullptr};
        }
    return {false, nullptr};
}

void Instrument::DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x, t_real y) {
    // Which station moves, the point of it that follows the pointer, and the axis it turns about.
    enum class DragCase { NONE, SAMPLE, ANALYSER, ANALYSER_ARM };
    DragCase drag = DragCase::NONE;
    if (m_sample.IsObjectOnAxis(obj, AxisAngle::INTERNAL))
        drag = DragCase::SAMPLE;
    else if (m_ana.IsObjectOnAxis(obj, AxisAngle::INTERNAL))
        drag = DragCase::ANALYSER;
    else if (m_ana.IsObjectOnAxis(obj, AxisAngle::OUTGOING))
        drag = DragCase::ANALYSER_ARM;
    if (drag == DragCase::NONE)
        return;

    // Moving a station changes the angles of the axis before it: the sample swings about the
    // monochromator, the analyser about the sample. Only the analyser's outgoing arm turns about
    // the analyser itself.
    Axis& pivot = drag == DragCase::SAMPLE ? m_mono : drag == DragCase::ANALYSER ? m_sample : m_ana;

    // The start point is kept in floor coordinates for the whole drag. The arm has no following
    // station to mark its end, so the point 2 units along its outgoing frame's x axis is used.
    if (start) {
        if (drag == DragCase::SAMPLE)
            m_drag_pos_start = frame_point_xy(m_sample, AxisAngle::INCOMING, 0, 0);
        else if (drag == DragCase::ANALYSER)
            m_drag_pos_start = frame_point_xy(m_ana, AxisAngle::INCOMING, 0, 0);
        else
            m_drag_pos_start = frame_point_xy(m_ana, AxisAngle::OUTGOING, 2, 0);
    }
    // A drag that never started has no start position to move from.
    if (m_drag_pos_start.size() < 2)
        return;

    const t_vec pivot_pos = frame_point_xy(pivot, AxisAngle::INCOMING, 0, 0);
    const t_vec pivot_behind = frame_point_xy(pivot, AxisAngle::INCOMING, -1, 0);
    // Points along the incoming beam at the pivot, from one unit before it to the pivot, and is
    // the zero direction for the outgoing angle.
    const t_vec beam_dir = pivot_pos - pivot_behind;

    // The offset is the total since the drag began, so repeated calls do not accumulate rounding
    // errors.
    const t_vec new_pos = m_drag_pos_start + numx::create<t_vec>({x - x_start, y - y_start});
    const t_real phi = wrap_angle(numx::angle<t_vec>(beam_dir, new_pos - pivot_pos));

    pivot.SetAxisAngleOut(phi);
    // The pivot's table follows at half the outgoing angle, as for a reflecting crystal. When the
    // analyser is dragged, the sample's internal angle is left alone.
    if (drag != DragCase::ANALYSER)
        pivot.SetAxisAngleInternal(phi / 2.);
}

// ----------------------------------------------------------------------------
// InstrumentSpace
// ----------------------------------------------------------------------------

InstrumentSpace::InstrumentSpace() = default;

InstrumentSpace::InstrumentSpace(const InstrumentSpace& other) : InstrumentSpace() { *this = other; }

InstrumentSpace& InstrumentSpace::operator=(const InstrumentSpace& other) {
    if (this == &other)
        return *this;

    m_floorlen_x = other.m_floorlen_x;
    m_floorlen_y = other.m_floorlen_y;
    m_floorcol = other.m_floorcol;
    // Copies the pointers only, so editing a wall through one space also changes it in the other.
    m_walls = other.m_walls;
    m_instr = other.m_instr;
    m_wall_drag_pos_start = other.m_wall_drag_pos_start;
    m_sig_update = std::make_shared<t_signal>();
    // Epsilon and polygon-intersection method stay this space's own.
    return *this;
}

void InstrumentSpace::Clear() {
    m_floorlen_x = m_floorlen_y = 10;
    m_floorcol = numx::create<t_vec>({0.5, 0.5, 0.5});
    m_walls.clear();
    m_instr.Clear();
    // Drops this space's listeners, as the instrument's Clear does for its own; they must connect
    // again to hear of later changes.
    m_sig_update = std::make_shared<t_signal>();
}

void InstrumentSpace::EmitUpdate() { (*m_sig_update)(*this); }

// With duplicate identifiers the first wall in the list wins; null means that none matches.
std::shared_ptr<Geometry> InstrumentSpace::FindWall(const std::string& id) const {
    auto iter = std::find_if(m_walls.begin(), m_walls.end(), [&id](const auto& wall) { return wall->GetId() == id; });
    return iter == m_walls.end() ? nullptr : *iter;
}

void InstrumentSpace::AddWall(const std::vector<std::shared_ptr<Geometry>>& objs, const std::string& id) {
    // The list may be this space's own wall list (a script can pass GetWalls()), which the
    // appending below would reallocate under the loop.
    const t_walls to_add = objs;
    for (const auto& obj : to_add) {
        if (!obj)
            continue;
        // The objects are shared with the caller, who therefore sees the new identifier too.
        // Several unnamed objects in one call all get the same one.
        if (obj->GetId() == "")
            obj->SetId(id);
        m_walls.push_back(obj);
    }
}

bool InstrumentSpace::DeleteObject(const std::string& id) {
    auto iter = std::find_if(m_walls.begin(), m_walls.end(), [&id](const auto& wall) { return wall->GetId() == id; });
    if (iter == m_walls.end())
        return false;
    m_walls.erase(iter);
    return true;
}

bool InstrumentSpace::RenameObject(const std::string& old_id, const std::string& new_id) {
    if (auto wall = FindWall(old_id)) {
        wall->SetId(new_id);
        return true;
    }
    return false;
}

std::tuple<bool, std::shared_ptr<Geometry>> InstrumentSpace::RotateObject(const std::string& id, t_real angle) {
    if (auto wall = FindWall(id)) {
        wall->Rotate(angle);
        return {true, wall};
    }
    return {false, nullptr};
}

std::vector<ObjectProperty> InstrumentSpace::GetProperties(const std::string& obj) const {
    // A wall hides an axis of the same name.
    if (auto wall = FindWall(obj))
        return wall->GetProperties();
    return m_instr.GetProperties(obj);
}

std::tuple<bool, std::shared_ptr<Geometry>> InstrumentSpace::SetProperties(const std::string& obj,
                                                                           const std::vector<ObjectProperty>& props) {
    if (auto wall = FindWall(obj)) {
        wall->SetProperties(props);
        return {true, wall};
    }
    return m_instr.SetProperties(obj, props);
}

void InstrumentSpace::DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x,
                                 t_real y) {
    m_instr.DragObject(start, obj, x_start, y_start, x, y);

    bool moved = false;
    for (const auto& wall : m_walls) {
        if (wall->GetId() != obj)
            continue;

        t_vec centre = wall->GetCentre();
        if (start)
            m_wall_drag_pos_start = numx::create<t_vec>({centre[0], centre[1]});
        // A drag that never started has no start position to move from.
        if (m_wall_drag_pos_start.size() < 2)
            continue;

        // Only x and y follow the pointer; z keeps its value. With a start centre of (3, 2), a
        // pointer going from (1, 1) to (1.5, 1) puts the centre at (3.5, 2).
        centre[0] = m_wall_drag_pos_start[0] + (x - x_start);
        centre[1] = m_wall_drag_pos_start[1] + (y - y_start);
        wall->SetCentre(centre);
        moved = true;
    }

    // Listeners are told once, after the loop; the instrument's notice is still subject to its
    // update block.
    if (moved) {
        EmitUpdate();
        m_instr.EmitUpdate();
    }
}
