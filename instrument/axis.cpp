/*
 * Turns the angles and position of an axis into three frames, chained to the outgoing frame of the
 * axis before it, and moves its state to and from a property tree. The frames are a cache: a new
 * angle or a load marks this axis and those after it as stale, and GetTrafo rebuilds on demand.
 * Staleness runs forward along m_next while frames are fetched backward along m_prev, so the two
 * links of neighbouring axes have to agree. Angles and limits are held in radians and converted to
 * degrees for the tree and the property list. Limits are stored and reported here, but not applied
 * to the angles.
 */
#include "instrument/axis.h"

#include <numbers>

#include "instrument/file_values.h"
#include "instrument/instrument.h"
#include "numerics/transforms.h"

using namespace numx_ops;
using t_ptree = boost::property_tree::ptree;

namespace {

constexpr t_real g_pi = std::numbers::pi_v<t_real>;

t_real deg_to_rad(t_real x) { return x / 180. * g_pi; }
t_real rad_to_deg(t_real x) { return x / g_pi * 180.; }

// Plain numbers (no expressions); a text that is not one number counts as absent.
std::optional<t_real> get_number(const t_ptree& prop, const std::string& key) { return parse_ptree_number(prop, key); }

// Absence is passed on as nullopt, which lets Load leave the current value alone.
std::optional<t_real> get_angle(const t_ptree& prop, const std::string& key) {
    if (auto val = get_number(prop, key))
        return deg_to_rad(*val);
    return std::nullopt;
}

// Merges the children of each object's own tree into one, so that several objects stand side by
// side under a single key. push_back keeps entries with equal names, where put would overwrite.
// The pointers must not be null.
t_ptree save_comps(const Axis::t_comps& comps) {
    t_ptree tree;
    for (const auto& comp : comps)
        for (const auto& elem : comp->Save())
            tree.push_back(elem);
    return tree;
}

}  // namespace

// The links are stored as plain pointers and not owned here. The unit matrices are placeholders
// until the first GetTrafo, since a new axis starts out stale.
Axis::Axis(const std::string& id, const Axis* prev, const Axis* next, Instrument* instr)
    : m_id(id),
      m_prev(prev),
      m_next(next),
      m_instr(instr),
      m_trafo_in(numx::unit<t_mat>(4)),
      m_trafo_internal(numx::unit<t_mat>(4)),
      m_trafo_out(numx::unit<t_mat>(4)),
      m_pos(numx::zero<t_vec>(2)) {}

// Delegates to the default constructor first, because the assignment works on members that already
// exist.
Axis::Axis(const Axis& other) : Axis() { *this = other; }

Axis& Axis::operator=(const Axis& other) {
    // Without this check, assigning an axis to itself would cut its own links below.
    if (this == &other)
        return *this;

    m_id = other.m_id;
    // Links that the target had before the assignment are dropped as well, not just those of the
    // source.
    m_prev = m_next = nullptr;
    m_instr = nullptr;

    m_trafo_in = other.m_trafo_in;
    m_trafo_internal = other.m_trafo_internal;
    m_trafo_out = other.m_trafo_out;
    // The cached frames were chained through the source's links.
    m_trafos_need_update = true;

    m_pos = other.m_pos;
    m_angle_in = other.m_angle_in;
    m_angle_out = other.m_angle_out;
    m_angle_internal = other.m_angle_internal;

    m_angle_in_lower = other.m_angle_in_lower;
    m_angle_in_upper = other.m_angle_in_upper;
    m_angle_internal_lower = other.m_angle_internal_lower;
    m_angle_internal_upper = other.m_angle_internal_upper;
    m_angle_out_lower = other.m_angle_out_lower;
    m_angle_out_upper = other.m_angle_out_upper;
    m_speed_in = other.m_speed_in;
    m_speed_internal = other.m_speed_internal;
    m_speed_out = other.m_speed_out;

    // The lists hold shared pointers, so both axes refer to the same objects afterwards: a
    // property changed through one shows in the other.
    m_comps_in = other.m_comps_in;
    m_comps_out = other.m_comps_out;
    m_comps_internal = other.m_comps_internal;
    return *this;
}

void Axis::SetPreviousAxis(const Axis* axis) {
    m_prev = axis;
    m_trafos_need_update = true;
}

void Axis::SetNextAxis(const Axis* axis) {
    m_next = axis;
    m_trafos_need_update = true;
}

void Axis::SetParentInstrument(Instrument* instr) {
    m_instr = instr;
    m_trafos_need_update = true;
}

// Load appends objects and skips absent keys, so loading into a used axis without this call would
// keep the old objects and limits beside the new ones.
void Axis::Clear() {
    m_comps_in.clear();
    m_comps_out.clear();
    m_comps_internal.clear();

    m_angle_in_lower = m_angle_in_upper = std::nullopt;
    m_angle_internal_lower = m_angle_internal_upper = std::nullopt;
    m_angle_out_lower = m_angle_out_upper = std::nullopt;
    m_speed_in = m_speed_internal = m_speed_out = std::nullopt;

    m_trafos_need_update = true;
}

// An unset limit means half a turn to either side. The default is made up on reading and not
// stored, so Save can still tell unset from set.
t_real Axis::lower(const std::optional<t_real>& limit) { return limit.value_or(-g_pi); }
t_real Axis::upper(const std::optional<t_real>& limit) { return limit.value_or(g_pi); }

void Axis::AngleChanged() {
    // The frames are marked before the instrument is told, so that a transform fetched during the
    // update is rebuilt with the new angle.
    TrafosNeedUpdate();
    if (m_instr)
        m_instr->EmitUpdate();
}

// The angle is taken as given, neither wrapped nor clamped to the limits, and setting an equal
// value triggers an update too.
void Axis::SetAxisAngleIn(t_real angle) {
    m_angle_in = angle;
    AngleChanged();
}

void Axis::SetAxisAngleOut(t_real angle) {
    m_angle_out = angle;
    AngleChanged();
}

void Axis::SetAxisAngleInternal(t_real angle) {
    m_angle_internal = angle;
    AngleChanged();
}

// ----------------------------------------------------------------------------
// transforms and components
// ----------------------------------------------------------------------------

void Axis::TrafosNeedUpdate() const {
    // Bounded, in case a script links axes into a ring.
    const Axis* axis = this;
    // A ring that leads back to this axis ends at the check below. The count covers a ring that
    // does not: in A to B to C to B, a walk from A never meets A again and stops after 64 steps.
    for (int i = 0; axis && i < 64; ++i, axis = axis->m_next) {
        axis->m_trafos_need_update = true;
        if (axis->m_next == this)
            break;
    }
}

// Rebuilds from the current angles whether or not the frames are stale, and leaves the stale flag
// as it is; GetTrafo handles the flag.
void Axis::UpdateTrafos() const {
    // Asking the previous axis goes through its own cache, so stale axes further up the chain are
    // rebuilt first. The first axis stands in the unit frame.
    const t_mat base = m_prev ? m_prev->GetTrafo(AxisAngle::OUTGOING) : numx::unit<t_mat>(4);
    // Load stores the position as parsed, without a look at its length; a missing coordinate
    // counts as 0 and further ones are ignored.
    const t_real x = m_pos.size() > 0 ? m_pos[0] : 0;
    const t_real y = m_pos.size() > 1 ? m_pos[1] : 0;
    const t_vec z_axis = numx::create<t_vec>({0, 0, 1});

    // Read from the right: turn, shift to the axis position, then enter the previous outgoing
    // frame. Example: with position (3, 0) and an incoming angle of 180 degrees, the point (1, 0)
    // turns to (-1, 0) and lands at (2, 0) in that frame. Swapping the factors would swing the
    // position around as well.
    m_trafo_in =
        base * numx::hom_translation<t_mat>(x, y, 0) * numx::hom_rotation<t_mat, t_vec>(z_axis, m_angle_in, true);
    // The internal and outgoing frames both start from the incoming one, not from each other. With
    // angles of 30 in, 40 internal and 50 out, they stand at 70 and 80 degrees to the base.
    // Turning the internal angle therefore does not move the axes that follow.
    m_trafo_internal = m_trafo_in * numx::hom_rotation<t_mat, t_vec>(z_axis, m_angle_internal, true);
    m_trafo_out = m_trafo_in * numx::hom_rotation<t_mat, t_vec>(z_axis, m_angle_out, true);
}

// The reference points into the cache, so its content changes with the next rebuild; copy the
// matrix to keep an old state.
const t_mat& Axis::GetTrafo(AxisAngle which) const {
    if (m_trafos_need_update) {
        // Cleared first, so that a ring of linked axes ends instead of recursing forever.
        m_trafos_need_update = false;
        UpdateTrafos();
    }

    switch (which) {
        case AxisAngle::INTERNAL: return m_trafo_internal;
        case AxisAngle::OUTGOING: return m_trafo_out;
        default: return m_trafo_in;
    }
}

const Axis::t_comps& Axis::GetComps(AxisAngle which) const {
    switch (which) {
        case AxisAngle::INTERNAL: return m_comps_internal;
        case AxisAngle::OUTGOING: return m_comps_out;
        default: return m_comps_in;
    }
}

bool Axis::IsObjectOnAxis(const std::string& obj, AxisAngle which) const {
    const t_comps* comps = nullptr;
    switch (which) {
        case AxisAngle::INCOMING: comps = &m_comps_in; break;
        case AxisAngle::INTERNAL: comps = &m_comps_internal; break;
        case AxisAngle::OUTGOING: comps = &m_comps_out; break;
        // An unknown frame holds no object here, whereas GetComps and GetTrafo fall back to the
        // incoming one.
        default: return false;
    }

    for (const auto& comp : *comps)
        if (comp->GetId() == obj)
            return true;
    return false;
}

// ----------------------------------------------------------------------------
// properties
// ----------------------------------------------------------------------------

std::vector<ObjectProperty> Axis::GetProperties() const {
    // Unset limits appear as -180 and 180 and unset speeds as 1. Passing this list back to
    // SetProperties turns those defaults into set values, which Save then writes.
    return {
        {"incoming angle lower limit", rad_to_deg(GetAxisAngleInLowerLimit())},
        {"incoming angle upper_limit", rad_to_deg(GetAxisAngleInUpperLimit())},
        {"internal angle lower limit", rad_to_deg(GetAxisAngleInternalLowerLimit())},
        {"internal angle upper limit", rad_to_deg(GetAxisAngleInternalUpperLimit())},
        {"outgoing angle lower limit", rad_to_deg(GetAxisAngleOutLowerLimit())},
        {"outgoing angle upper limit", rad_to_deg(GetAxisAngleOutUpperLimit())},
        {"incoming angular speed", GetAxisAngleInSpeed()},
        {"internal angular speed", GetAxisAngleInternalSpeed()},
        {"outgoing angular speed", GetAxisAngleOutSpeed()},
    };
}

// Unknown keys are skipped. A known key whose value is not a t_real makes std::get throw, and the
// entries before it stay applied. No frame is marked stale, since limits and speeds do not enter
// the transforms.
void Axis::SetProperties(const std::vector<ObjectProperty>& props) {
    for (const ObjectProperty& prop : props) {
        if (prop.key == "incoming angle lower limit")
            SetAxisAngleInLowerLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "incoming angle upper_limit")
            SetAxisAngleInUpperLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "internal angle lower limit")
            SetAxisAngleInternalLowerLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "internal angle upper limit")
            SetAxisAngleInternalUpperLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "outgoing angle lower limit")
            SetAxisAngleOutLowerLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "outgoing angle upper limit")
            SetAxisAngleOutUpperLimit(deg_to_rad(std::get<t_real>(prop.value)));
        else if (prop.key == "incoming angular speed")
            SetAxisAngleInSpeed(std::get<t_real>(prop.value));
        else if (prop.key == "internal angular speed")
            SetAxisAngleInternalSpeed(std::get<t_real>(prop.value));
        else if (prop.key == "outgoing angular speed")
            SetAxisAngleOutSpeed(std::get<t_real>(prop.value));
    }
}

// Searches the incoming, internal and outgoing lists in that order, and the first match wins if an
// id occurs twice.
std::shared_ptr<Geometry> Axis::FindObject(const std::string& obj) const {
    for (const t_comps* comps : {&m_comps_in, &m_comps_internal, &m_comps_out})
        for (const auto& comp : *comps)
            if (comp->GetId() == obj)
                return comp;
    return nullptr;
}

std::vector<ObjectProperty> Axis::GetProperties(const std::string& obj) const {
    if (auto comp = FindObject(obj))
        return comp->GetProperties();
    return {};
}

std::tuple<bool, std::shared_ptr<Geometry>> Axis::SetProperties(const std::string& obj,
                                                                const std::vector<ObjectProperty>& props) {
    // The object is returned after its change, so the caller can go on with the updated one
    // without another search.
    if (auto comp = FindObject(obj)) {
        comp->SetProperties(props);
        return {true, comp};
    }
    return {false, nullptr};
}

// ----------------------------------------------------------------------------
// file
// ----------------------------------------------------------------------------

bool Axis::Load(const t_ptree& prop) {
    // Each key is optional, and an absent one keeps the present value. The id is not read from the
    // tree.
    if (auto pos = parse_ptree_vec(prop, "pos"))
        m_pos = *pos;

    // The angles are written directly instead of through the setters, which would tell the
    // instrument once per angle.
    if (auto angle = get_angle(prop, "angle_in"))
        m_angle_in = *angle;
    if (auto angle = get_angle(prop, "angle_internal"))
        m_angle_internal = *angle;
    if (auto angle = get_angle(prop, "angle_out"))
        m_angle_out = *angle;

    auto load_limit = [&prop](const std::string& key, std::optional<t_real>& limit) {
        if (auto angle = get_angle(prop, key))
            limit = *angle;
    };
    load_limit("angle_in_lower_limit", m_angle_in_lower);
    load_limit("angle_in_upper_limit", m_angle_in_upper);
    load_limit("angle_internal_lower_limit", m_angle_internal_lower);
    load_limit("angle_internal_upper_limit", m_angle_internal_upper);
    load_limit("angle_out_lower_limit", m_angle_out_lower);
    load_limit("angle_out_upper_limit", m_angle_out_upper);

    // Speeds are taken as they stand, without the degree conversion of the limits.
    auto load_speed = [&prop](const std::string& key, std::optional<t_real>& speed) {
        if (auto val = get_number(prop, key))
            speed = *val;
    };
    load_speed("angle_in_speed", m_speed_in);
    load_speed("angle_internal_speed", m_speed_internal);
    load_speed("angle_out_speed", m_speed_out);

    auto load_comps = [this, &prop](const std::string& key, t_comps& comps) {
        auto geo = prop.get_child_optional(key);
        if (!geo)
            return;
        auto [ok, objs] = Geometry::load(*geo);
        for (auto& obj : objs) {
            // An object without a name takes the axis's id, so that it can be looked up by
            // FindObject. This has to happen before the pointer is moved into the list.
            if (obj->GetId() == "")
                obj->SetId(m_id);
            comps.emplace_back(std::move(obj));
        }
    };
    load_comps("geometry_in", m_comps_in);
    load_comps("geometry_internal", m_comps_internal);
    load_comps("geometry_out", m_comps_out);

    // Position and angles were set without AngleChanged, so the frames of this axis and the
    // following ones are marked here, once for all of them.
    TrafosNeedUpdate();
    return true;
}

// Uses the same keys as Load and reverses its conversion: pi/2 in memory is written as 90.
t_ptree Axis::Save() const {
    t_ptree prop;
    prop.put("pos", geo_vec_to_str(m_pos));
    prop.put("angle_in", rad_to_deg(m_angle_in));
    prop.put("angle_internal", rad_to_deg(m_angle_internal));
    prop.put("angle_out", rad_to_deg(m_angle_out));

    // Unset values are left out, so that they are still unset after loading into a fresh axis.
    auto save_opt = [&prop](const std::string& key, const std::optional<t_real>& val, bool angle) {
        if (val)
            prop.put(key, angle ? rad_to_deg(*val) : *val);
    };
    save_opt("angle_in_lower_limit", m_angle_in_lower, true);
    save_opt("angle_in_upper_limit", m_angle_in_upper, true);
    save_opt("angle_internal_lower_limit", m_angle_internal_lower, true);
    save_opt("angle_internal_upper_limit", m_angle_internal_upper, true);
    save_opt("angle_out_lower_limit", m_angle_out_lower, true);
    save_opt("angle_out_upper_limit", m_angle_out_upper, true);
    save_opt("angle_in_speed", m_speed_in, false);
    save_opt("angle_internal_speed", m_speed_internal, false);
    save_opt("angle_out_speed", m_speed_out, false);

    // The three sections are written even when their lists are empty.
    prop.add_child("geometry_in", save_comps(m_comps_in));
    prop.add_child("geometry_internal", save_comps(m_comps_internal));
    prop.add_child("geometry_out", save_comps(m_comps_out));
    return prop;
}
