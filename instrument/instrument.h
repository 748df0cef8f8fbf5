// The triple-axis instrument (three linked axes) and the instrument space around it (floor,
// walls), with object editing, update signals and the instrument-file loaders.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include "instrument/axis.h"
#include "instrument/geometry.h"
#include "numerics/numx.h"

class Instrument {
public:
    using t_signal = boost::signals2::signal<void(const Instrument&)>;

    Instrument();
    Instrument(const Instrument& other);
    Instrument& operator=(const Instrument& other);
    ~Instrument() = default;

    void Clear();
    bool Load(const boost::property_tree::ptree& prop);
    boost::property_tree::ptree Save() const;

    Axis& GetMonochromator() { return m_mono; }
    Axis& GetSample() { return m_sample; }
    Axis& GetAnalyser() { return m_ana; }
    const Axis& GetMonochromator() const { return m_mono; }
    const Axis& GetSample() const { return m_sample; }
    const Axis& GetAnalyser() const { return m_ana; }

    void DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x, t_real y);

    void EmitUpdate();
    void SetBlockUpdates(bool block) { m_block_updates = block; }
    bool GetBlockUpdates() const { return m_block_updates; }

    // For native listeners; scripts cannot connect.
    boost::signals2::connection AddUpdateSlot(const t_signal::slot_type& slot) { return m_sig_update->connect(slot); }

    std::vector<ObjectProperty> GetProperties(const std::string& obj) const;
    std::tuple<bool, std::shared_ptr<Geometry>> SetProperties(const std::string& obj,
                                                              const std::vector<ObjectProperty>& props);

private:
    void LinkAxes();

    Axis m_mono{"monochromator"};
    Axis m_sample{"sample"};
    Axis m_ana{"analyser"};
    bool m_block_updates = false;
    t_vec m_drag_pos_start{};
    std::shared_ptr<t_signal> m_sig_update = std::make_shared<t_signal>();
};

class InstrumentSpace {
public:
    using t_walls = std::vector<std::shared_ptr<Geometry>>;
    using t_signal = boost::signals2::signal<void(const InstrumentSpace&)>;

    InstrumentSpace();
    // Copies share the wall objects; epsilon and polygon-intersection method are not copied.
    InstrumentSpace(const InstrumentSpace& other);
    InstrumentSpace& operator=(const InstrumentSpace& other);
    ~InstrumentSpace() = default;

    void Clear();
    // Like the other Load members, throws NonFiniteValue (file_values.h) for a value that
    // evaluates to an infinity or NaN; the file loaders below report it.
    bool Load(const boost::property_tree::ptree& prop);
    boost::property_tree::ptree Save() const;

    t_real GetFloorLenX() const { return m_floorlen_x; }
    t_real GetFloorLenY() const { return m_floorlen_y; }
    const t_vec& GetFloorColour() const { return m_floorcol; }

    const t_walls& GetWalls() const { return m_walls; }
    Instrument& GetInstrument() { return m_instr; }
    const Instrument& GetInstrument() const { return m_instr; }

    t_real GetEpsilon() const { return m_eps; }
    void SetEpsilon(t_real eps) { m_eps = eps; }
    void SetPolyIntersectionMethod(int method) { m_poly_inters_method = method; }

    void AddWall(const std::vector<std::shared_ptr<Geometry>>& objs, const std::string& id);
    bool DeleteObject(const std::string& id);
    bool RenameObject(const std::string& old_id, const std::string& new_id);
    std::tuple<bool, std::shared_ptr<Geometry>> RotateObject(const std::string& id, t_real angle);

    std::vector<ObjectProperty> GetProperties(const std::string& obj) const;
    std::tuple<bool, std::shared_ptr<Geometry>> SetProperties(const std::string& obj,
                                                              const std::vector<ObjectProperty>& props);

    void DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x, t_real y);

    // Collision and angular-limit checks of the current instrument position, on the collision
    // kernel (instrument/collision_scene.h) that also computes the configuration space.
    bool CheckCollision2D() const;
    bool CheckAngularLimits() const;
    // The closest approach of the pairs CheckCollision2D compares: their least distance in the
    // floor plane (0 where they overlap or touch, infinite without a pair) and the names of the
    // two objects (their ids; empty without a pair, and when an angle is not finite, which
    // counts as a collision at distance 0).
    std::tuple<t_real, std::string, std::string> GetClosestApproach() const;

    void EmitUpdate();
    // For native listeners; scripts cannot connect.
    boost::signals2::connection AddUpdateSlot(const t_signal::slot_type& slot) { return m_sig_update->connect(slot); }

    // Instrument-file loaders: (success, message); they run on a stack of their own
    // (own_stack.h). A malformed XML document throws the XML reader's exception.
    static std::pair<bool, std::string> load(boost::property_tree::ptree& prop, InstrumentSpace& instrspace,
                                             const std::string* filename = nullptr);
    static std::pair<bool, std::string> load(const std::string& filename, InstrumentSpace& instrspace);

    // Writes the space as an instrument file with identifier and timestamp.
    static std::pair<bool, std::string> save(std::ostream& ostr, const InstrumentSpace& instrspace);
    static std::pair<bool, std::string> save(const std::string& filename, const InstrumentSpace& instrspace);

private:
    std::shared_ptr<Geometry> FindWall(const std::string& id) const;

    t_real m_floorlen_x = 10;
    t_real m_floorlen_y = 10;
    t_vec m_floorcol = numx::create<t_vec>({0.5, 0.5, 0.5});
    t_walls m_walls{};
    Instrument m_instr{};
    t_vec m_wall_drag_pos_start{};
    std::shared_ptr<t_signal> m_sig_update = std::make_shared<t_signal>();

    t_real m_eps = 1e-6;
    int m_poly_inters_method = 1;
};
