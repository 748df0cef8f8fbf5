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

namespace collision {
struct FloorPlan;  // instrument/floor_plan.h
}

class Instrument {
public:
    using t_signal = boost::signals2::signal<void(const Instrument&)>;

    /// A new instrument with three empty axes at zero, or a copy of other (sharing its objects).
    Instrument();
    Instrument(const Instrument& other);
    Instrument& operator=(const Instrument& other);
    ~Instrument() = default;

    /// Clears the three axes.
    void Clear();
    /// Reads the three axes from the instrument section prop of an instrument-file tree; True when
    /// read.
    bool Load(const boost::property_tree::ptree& prop);
    /// The instrument as its section of an instrument-file tree (a ptree handle).
    boost::property_tree::ptree Save() const;

    /// The monochromator axis, as an Axis handle into the instrument.
    Axis& GetMonochromator() { return m_mono; }
    /// The sample axis, as an Axis handle into the instrument.
    Axis& GetSample() { return m_sample; }
    /// The analyser axis, as an Axis handle into the instrument.
    Axis& GetAnalyser() { return m_ana; }
    const Axis& GetMonochromator() const { return m_mono; }
    const Axis& GetSample() const { return m_sample; }
    const Axis& GetAnalyser() const { return m_ana; }

    /// Turns a drag of the part obj in the floor plane into axis angles: from (x_start, y_start) to
    /// (x, y) in floor units; start is True for the first call of a drag.
    void DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x, t_real y);

    /// Tells native listeners that the instrument changed, unless updates are blocked.
    void EmitUpdate();
    /// Blocks (True) or allows the instrument's update notices.
    void SetBlockUpdates(bool block) { m_block_updates = block; }
    /// Whether the instrument's update notices are blocked.
    bool GetBlockUpdates() const { return m_block_updates; }

    // For native listeners; scripts cannot connect.
    boost::signals2::connection AddUpdateSlot(const t_signal::slot_type& slot) { return m_sig_update->connect(slot); }

    /// The limits (degrees) and speeds of the axis named obj, as a PropertyList handle; empty for
    /// other names.
    std::vector<ObjectProperty> GetProperties(const std::string& obj) const;
    /// Sets limits (degrees) and speeds of the axis named obj from props: (found, None) as a
    /// PropertiesResult handle.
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

/// The instrument hall: floor, walls and the instrument, with the collision and angular-limit
/// checks at the current angles. It prints a one-line summary.
class InstrumentSpace {
public:
    using t_walls = std::vector<std::shared_ptr<Geometry>>;
    using t_signal = boost::signals2::signal<void(const InstrumentSpace&)>;

    /// A new space: 10 x 10 floor, no walls, an empty instrument; or a copy of other (sharing its
    /// walls; epsilon and polygon method at their defaults).
    InstrumentSpace();
    InstrumentSpace(const InstrumentSpace& other);
    InstrumentSpace& operator=(const InstrumentSpace& other);
    ~InstrumentSpace() = default;

    /// Empties the space: default floor, no walls, the instrument cleared.
    void Clear();
    // Like the other Load members, throws NonFiniteValue (file_values.h) for a value that
    // evaluates to an infinity or NaN; the file loaders below report it.
    /// Reads floor, walls and instrument from the instrument_space section prop of an
    /// instrument-file tree; True when read.
    bool Load(const boost::property_tree::ptree& prop);
    /// The space as its section of an instrument-file tree (a ptree handle).
    boost::property_tree::ptree Save() const;

    /// The floor's extent along x.
    t_real GetFloorLenX() const { return m_floorlen_x; }
    /// The floor's extent along y.
    t_real GetFloorLenY() const { return m_floorlen_y; }
    /// The floor's RGB colour, as a t_vec handle into the space.
    const t_vec& GetFloorColour() const { return m_floorcol; }

    /// The wall objects, as a GeometryList handle into the space.
    const t_walls& GetWalls() const { return m_walls; }
    /// The instrument, as an Instrument handle into the space.
    Instrument& GetInstrument() { return m_instr; }
    const Instrument& GetInstrument() const { return m_instr; }

    /// The tolerance of the collision check, in floor units (default 1e-6).
    t_real GetEpsilon() const { return m_eps; }
    /// Sets the tolerance of the collision check to eps, in floor units.
    void SetEpsilon(t_real eps) { m_eps = eps; }
    /// Chooses the polygon overlap test of the collision check: 0 exact with epsilon, 1 simplified
    /// (default); any other value switches it off, so that boxes never collide.
    void SetPolyIntersectionMethod(int method) { m_poly_inters_method = method; }

    /// Appends the objects objs (a GeometryList) to the walls; those without identifier get id.
    void AddWall(const std::vector<std::shared_ptr<Geometry>>& objs, const std::string& id);
    /// Removes the first wall named id; False when there is none (axis objects cannot be removed).
    bool DeleteObject(const std::string& id);
    /// Renames the first wall named old_id to new_id; False when there is none.
    bool RenameObject(const std::string& old_id, const std::string& new_id);
    /// Turns the first wall named id by angle, in radians (boxes only): (found, wall) as a
    /// PropertiesResult handle.
    std::tuple<bool, std::shared_ptr<Geometry>> RotateObject(const std::string& id, t_real angle);

    /// The properties of the first wall named obj, else of the axis named obj (limits in degrees),
    /// as a PropertyList handle.
    std::vector<ObjectProperty> GetProperties(const std::string& obj) const;
    /// Sets the properties props of the first wall named obj, else of the axis named obj: (found,
    /// wall or None) as a PropertiesResult handle.
    std::tuple<bool, std::shared_ptr<Geometry>> SetProperties(const std::string& obj,
                                                              const std::vector<ObjectProperty>& props);

    /// Turns a drag of the wall or instrument part obj in the floor plane into a move: from
    /// (x_start, y_start) to (x, y) in floor units; start is True for the first call of a drag.
    void DragObject(bool start, const std::string& obj, t_real x_start, t_real y_start, t_real x, t_real y);

    // Collision and angular-limit checks of the current instrument position, on the collision
    // kernel (instrument/collision_scene.h) that also computes the configuration space.
    /// Whether objects overlap in the floor plane at the current angles: an axis's parts with
    /// another's or with a wall.
    bool CheckCollision2D() const;
    /// Whether every angle of the instrument is within its limits.
    bool CheckAngularLimits() const;
    // Names are empty where the script sees None.
    /// The closest approach of two objects at the current angles, among the pairs CheckCollision2D
    /// compares: (distance, name of one object, name of the other), the distance in floor units
    /// (the instrument file's lengths) between their footprints in the floor plane, 0 where they
    /// overlap or touch, and the names their ids. Without a pair of objects (inf, None, None); at
    /// an angle that is no number (0.0, None, None), a collision.
    std::tuple<t_real, std::string, std::string> GetClosestApproach() const;
    /// The floor plan at the current angles, as the collision check sees it, as a dict:
    /// "footprints", a tuple of the objects that CheckCollision2D compares (the walls, then the
    /// monochromator, sample and analyser, side by side), each a dict with "name" (its id),
    /// "axis" ("wall", "monochromator", "sample" or "analyser"), "side" ("incoming", "internal",
    /// "outgoing"; None for walls), "kind" ("polygon" with "points", four (x, y) corners
    /// counter-clockwise, or "circle" with "centre" (x, y) and "radius"), in floor units;
    /// "axes", per axis a dict with "name", "position" (x, y), "incoming" and "outgoing", the
    /// directions in radians of the beam arriving and leaving, and "internal", the direction of
    /// its table's frame (the incoming one turned by the internal angle), the frames that the
    /// axis's sides are placed in, about its position; "within_limits" and "collides",
    /// as CheckAngularLimits and CheckCollision2D; "pairs", a tuple of the pairs (i, j) of indices
    /// into footprints that CheckCollision2D compares, in the order it compares them (the same at
    /// every position); "colliding", those that overlap, empty exactly where nothing collides; "closest",
    /// (distance, i, j, p, q) of the pair that comes closest (as GetClosestApproach), p and q
    /// the (x, y) where they come nearest, on i and on j; (inf, None, None, None, None) without
    /// a pair. ValueError at an angle that is not a finite number.
    collision::FloorPlan GetFloorPlan() const;

    /// Tells native listeners that the space changed.
    void EmitUpdate();
    // For native listeners; scripts cannot connect.
    boost::signals2::connection AddUpdateSlot(const t_signal::slot_type& slot) { return m_sig_update->connect(slot); }

    // The loaders run on a stack of their own (own_stack.h). A malformed XML document throws
    // the XML reader's exception.
    /// Fills instrspace from the instrument file filename, or from its tree prop (filename then
    /// only names it in messages): (success, message).
    static std::pair<bool, std::string> load(boost::property_tree::ptree& prop, InstrumentSpace& instrspace,
                                             const std::string* filename = nullptr);
    static std::pair<bool, std::string> load(const std::string& filename, InstrumentSpace& instrspace);

    // The file carries the identifier and a timestamp.
    /// Writes instrspace as the instrument file filename: (success, message).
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
