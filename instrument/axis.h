// One rotating station of the instrument (monochromator, sample or analyser): three angles,
// their limits and speeds, the chained frame transforms and the objects fixed to each frame.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "instrument/geometry.h"
#include "numerics/numx.h"

/// The triple-axis instrument: monochromator, sample and analyser axes, linked in that order.
class Instrument;

enum class AxisAngle { INCOMING = 0, INTERNAL = 1, OUTGOING = 2 };

/// One rotating station (monochromator, sample or analyser): incoming, internal and outgoing angles
/// in radians, their limits and speeds, and the objects on each of the three frames.
class Axis {
public:
    using t_comps = std::vector<std::shared_ptr<Geometry>>;

    /// A new axis with identifier id, linked to the axes prev and next and the instrument instr
    /// (kept alive with it); or a copy of other, without links.
    Axis(const std::string& id = "", const Axis* prev = nullptr, const Axis* next = nullptr,
         Instrument* instr = nullptr);
    // Copies drop the links: whoever owns the copy links it anew.
    Axis(const Axis& other);
    Axis& operator=(const Axis& other);
    ~Axis() = default;

    /// Links the axis before this one (kept alive with this axis); None unlinks.
    void SetPreviousAxis(const Axis* axis);
    /// Links the axis after this one (kept alive with this axis); None unlinks.
    void SetNextAxis(const Axis* axis);
    /// Links the instrument told of angle changes (kept alive with this axis); None unlinks.
    void SetParentInstrument(Instrument* instr);

    /// Empties the three object lists and unsets every limit and speed; angles, zero position and
    /// links stay.
    void Clear();
    /// Reads the axis from its section prop of an instrument-file tree (angles and limits in
    /// degrees there).
    bool Load(const boost::property_tree::ptree& prop);
    /// The axis as its section of an instrument-file tree (a ptree handle; angles and limits in
    /// degrees).
    boost::property_tree::ptree Save() const;

    /// The identifier: "monochromator", "sample" or "analyser" in an instrument.
    const std::string& GetId() const { return m_id; }
    /// Where the axis stands in the previous axis's outgoing frame (x, y), as a t_vec handle into
    /// the axis.
    const t_vec& GetZeroPos() const { return m_pos; }

    /// The incoming angle, in radians.
    t_real GetAxisAngleIn() const { return m_angle_in; }
    /// The outgoing angle (the arm to the next axis), in radians.
    t_real GetAxisAngleOut() const { return m_angle_out; }
    /// The internal angle (crystal or sample table), in radians.
    t_real GetAxisAngleInternal() const { return m_angle_internal; }
    /// Sets the incoming angle to angle, in radians; the instrument is told unless its updates are
    /// blocked.
    void SetAxisAngleIn(t_real angle);
    /// Sets the outgoing angle to angle, in radians; the instrument is told unless its updates are
    /// blocked.
    void SetAxisAngleOut(t_real angle);
    /// Sets the internal angle to angle, in radians; the instrument is told unless its updates are
    /// blocked.
    void SetAxisAngleInternal(t_real angle);

    /// The lower limit of the incoming angle, in radians (-pi when unset).
    t_real GetAxisAngleInLowerLimit() const { return lower(m_angle_in_lower); }
    /// The upper limit of the incoming angle, in radians (pi when unset).
    t_real GetAxisAngleInUpperLimit() const { return upper(m_angle_in_upper); }
    /// The lower limit of the outgoing angle, in radians (-pi when unset).
    t_real GetAxisAngleOutLowerLimit() const { return lower(m_angle_out_lower); }
    /// The upper limit of the outgoing angle, in radians (pi when unset).
    t_real GetAxisAngleOutUpperLimit() const { return upper(m_angle_out_upper); }
    /// The lower limit of the internal angle, in radians (-pi when unset).
    t_real GetAxisAngleInternalLowerLimit() const { return lower(m_angle_internal_lower); }
    /// The upper limit of the internal angle, in radians (pi when unset).
    t_real GetAxisAngleInternalUpperLimit() const { return upper(m_angle_internal_upper); }
    /// Sets the lower limit of the incoming angle to angle, in radians.
    void SetAxisAngleInLowerLimit(t_real angle) { m_angle_in_lower = angle; }
    /// Sets the upper limit of the incoming angle to angle, in radians.
    void SetAxisAngleInUpperLimit(t_real angle) { m_angle_in_upper = angle; }
    /// Sets the lower limit of the outgoing angle to angle, in radians.
    void SetAxisAngleOutLowerLimit(t_real angle) { m_angle_out_lower = angle; }
    /// Sets the upper limit of the outgoing angle to angle, in radians.
    void SetAxisAngleOutUpperLimit(t_real angle) { m_angle_out_upper = angle; }
    /// Sets the lower limit of the internal angle to angle, in radians.
    void SetAxisAngleInternalLowerLimit(t_real angle) { m_angle_internal_lower = angle; }
    /// Sets the upper limit of the internal angle to angle, in radians.
    void SetAxisAngleInternalUpperLimit(t_real angle) { m_angle_internal_upper = angle; }

    /// The motor speed of the incoming angle, in the unit of the instrument file (1 when unset).
    t_real GetAxisAngleInSpeed() const { return m_speed_in.value_or(1); }
    /// The motor speed of the internal angle, in the unit of the instrument file (1 when unset).
    t_real GetAxisAngleInternalSpeed() const { return m_speed_internal.value_or(1); }
    /// The motor speed of the outgoing angle, in the unit of the instrument file (1 when unset).
    t_real GetAxisAngleOutSpeed() const { return m_speed_out.value_or(1); }
    /// Sets the motor speed of the incoming angle to speed, in the unit of the instrument file.
    void SetAxisAngleInSpeed(t_real speed) { m_speed_in = speed; }
    /// Sets the motor speed of the internal angle to speed, in the unit of the instrument file.
    void SetAxisAngleInternalSpeed(t_real speed) { m_speed_internal = speed; }
    /// Sets the motor speed of the outgoing angle to speed, in the unit of the instrument file.
    void SetAxisAngleOutSpeed(t_real speed) { m_speed_out = speed; }

    /// The 4x4 transform of the frame which (AxisAngle_INCOMING, _INTERNAL or _OUTGOING), as a
    /// t_mat handle into the axis.
    const t_mat& GetTrafo(AxisAngle which = AxisAngle::INCOMING) const;
    /// Recomputes the three frame transforms now.
    void UpdateTrafos() const;
    /// Marks the transforms of this axis and of every axis after it as stale.
    void TrafosNeedUpdate() const;

    /// The objects on the frame which (AxisAngle_INCOMING, _INTERNAL or _OUTGOING), as a
    /// GeometryList handle into the axis.
    const t_comps& GetComps(AxisAngle which = AxisAngle::INCOMING) const;
    /// Whether the object named obj is on the frame which (an AxisAngle_ constant).
    bool IsObjectOnAxis(const std::string& obj, AxisAngle which) const;

    /// The axis's limits (degrees) and speeds, or the properties of its object named obj, as a
    /// PropertyList handle.
    std::vector<ObjectProperty> GetProperties() const;
    /// Sets limits (degrees) and speeds from props; or the properties of the object named obj,
    /// giving (found, object) as a PropertiesResult handle.
    void SetProperties(const std::vector<ObjectProperty>& props);
    std::vector<ObjectProperty> GetProperties(const std::string& obj) const;
    std::tuple<bool, std::shared_ptr<Geometry>> SetProperties(const std::string& obj,
                                                              const std::vector<ObjectProperty>& props);

private:
    static t_real lower(const std::optional<t_real>& limit);
    static t_real upper(const std::optional<t_real>& limit);
    void AngleChanged();
    std::shared_ptr<Geometry> FindObject(const std::string& obj) const;

    std::string m_id{};
    const Axis* m_prev = nullptr;
    const Axis* m_next = nullptr;
    Instrument* m_instr = nullptr;

    mutable t_mat m_trafo_in{};
    mutable t_mat m_trafo_internal{};
    mutable t_mat m_trafo_out{};
    mutable bool m_trafos_need_update = true;

    t_vec m_pos{};
    t_real m_angle_in = 0;
    t_real m_angle_out = 0;
    t_real m_angle_internal = 0;

    std::optional<t_real> m_angle_in_lower{};
    std::optional<t_real> m_angle_in_upper{};
    std::optional<t_real> m_angle_internal_lower{};
    std::optional<t_real> m_angle_internal_upper{};
    std::optional<t_real> m_angle_out_lower{};
    std::optional<t_real> m_angle_out_upper{};
    std::optional<t_real> m_speed_in{};
    std::optional<t_real> m_speed_internal{};
    std::optional<t_real> m_speed_out{};

    t_comps m_comps_in{};
    t_comps m_comps_out{};
    t_comps m_comps_internal{};
};
