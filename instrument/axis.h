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

class Instrument;

enum class AxisAngle { INCOMING = 0, INTERNAL = 1, OUTGOING = 2 };

class Axis {
public:
    using t_comps = std::vector<std::shared_ptr<Geometry>>;

    Axis(const std::string& id = "", const Axis* prev = nullptr, const Axis* next = nullptr,
         Instrument* instr = nullptr);
    // Copies drop the links: whoever owns the copy links it anew.
    Axis(const Axis& other);
    Axis& operator=(const Axis& other);
    ~Axis() = default;

    void SetPreviousAxis(const Axis* axis);
    void SetNextAxis(const Axis* axis);
    void SetParentInstrument(Instrument* instr);

    void Clear();
    bool Load(const boost::property_tree::ptree& prop);
    boost::property_tree::ptree Save() const;

    const std::string& GetId() const { return m_id; }
    const t_vec& GetZeroPos() const { return m_pos; }

    t_real GetAxisAngleIn() const { return m_angle_in; }
    t_real GetAxisAngleOut() const { return m_angle_out; }
    t_real GetAxisAngleInternal() const { return m_angle_internal; }
    void SetAxisAngleIn(t_real angle);
    void SetAxisAngleOut(t_real angle);
    void SetAxisAngleInternal(t_real angle);

    t_real GetAxisAngleInLowerLimit() const { return lower(m_angle_in_lower); }
    t_real GetAxisAngleInUpperLimit() const { return upper(m_angle_in_upper); }
    t_real GetAxisAngleOutLowerLimit() const { return lower(m_angle_out_lower); }
    t_real GetAxisAngleOutUpperLimit() const { return upper(m_angle_out_upper); }
    t_real GetAxisAngleInternalLowerLimit() const { return lower(m_angle_internal_lower); }
    t_real GetAxisAngleInternalUpperLimit() const { return upper(m_angle_internal_upper); }
    void SetAxisAngleInLowerLimit(t_real angle) { m_angle_in_lower = angle; }
    void SetAxisAngleInUpperLimit(t_real angle) { m_angle_in_upper = angle; }
    void SetAxisAngleOutLowerLimit(t_real angle) { m_angle_out_lower = angle; }
    void SetAxisAngleOutUpperLimit(t_real angle) { m_angle_out_upper = angle; }
    void SetAxisAngleInternalLowerLimit(t_real angle) { m_angle_internal_lower = angle; }
    void SetAxisAngleInternalUpperLimit(t_real angle) { m_angle_internal_upper = angle; }

    t_real GetAxisAngleInSpeed() const { return m_speed_in.value_or(1); }
    t_real GetAxisAngleInternalSpeed() const { return m_speed_internal.value_or(1); }
    t_real GetAxisAngleOutSpeed() const { return m_speed_out.value_or(1); }
    void SetAxisAngleInSpeed(t_real speed) { m_speed_in = speed; }
    void SetAxisAngleInternalSpeed(t_real speed) { m_speed_internal = speed; }
    void SetAxisAngleOutSpeed(t_real speed) { m_speed_out = speed; }

    const t_mat& GetTrafo(AxisAngle which = AxisAngle::INCOMING) const;
    void UpdateTrafos() const;
    // Marks this axis and every axis after it.
    void TrafosNeedUpdate() const;

    const t_comps& GetComps(AxisAngle which = AxisAngle::INCOMING) const;
    bool IsObjectOnAxis(const std::string& obj, AxisAngle which) const;

    std::vector<ObjectProperty> GetProperties() const;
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
