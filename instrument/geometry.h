// Geometry objects of the instrument model (walls and axis components) and the key/value
// property record that every property interface of the model exchanges.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "instrument/trafo_cache.h"
#include "numerics/numx.h"

/// A property: its key and its value (a real, a t_vec, an int or a str); it prints both.
struct ObjectProperty {
    /// The property's name, e.g. "height".
    std::string key{};
    std::variant<t_real, t_vec, t_int, std::string> value{};
};

enum class GeometryType { BOX = 0, CYLINDER = 1, SPHERE = 2 };

/// A solid object of the instrument model, a wall or an axis component: box, cylinder or sphere
/// (this base class is abstract).
class Geometry {
public:
    using t_triangles = std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec>>;

    Geometry();
    Geometry(const Geometry& other);
    Geometry& operator=(const Geometry& other);
    virtual ~Geometry() = default;

    /// The kind of object: GeometryType_BOX, GeometryType_CYLINDER or GeometryType_SPHERE.
    virtual GeometryType GetType() const = 0;
    /// Clears the object's own data (nothing, for the three kinds of object).
    virtual void Clear() = 0;
    /// Reads the object from its element of an instrument-file tree prop; True when it was read.
    virtual bool Load(const boost::property_tree::ptree& prop);
    /// The object as an element of an instrument-file tree (a ptree handle).
    virtual boost::property_tree::ptree Save() const;

    /// Recomputes the cached local-to-world transform now.
    virtual void UpdateTrafo() const = 0;
    /// The 4x4 local-to-world transform, brought up to date, as a t_mat handle into the object.
    virtual const t_mat& GetTrafo() const;
    /// The triangle mesh in the object's local frame (vertices, normals, texture coordinates), as a
    /// TriangleList handle.
    virtual t_triangles GetTriangles() const = 0;

    /// The object's identifier.
    virtual const std::string& GetId() const { return m_id; }
    /// Sets the object's identifier to id.
    virtual void SetId(const std::string& id) { m_id = id; }

    /// The centre (x, y, z) as a t_vec: the middle of a box's volume or of a cylinder's axis; a
    /// sphere's position raised by half its radius.
    virtual t_vec GetCentre() const = 0;
    /// Moves the object so that its centre is at centre, a t_vec (missing components 0).
    virtual void SetCentre(const t_vec& centre) = 0;

    /// The RGB colour, as a t_vec handle into the object.
    virtual const t_vec& GetColour() const { return m_colour; }
    /// Sets the RGB colour to colour, a t_vec.
    virtual void SetColour(const t_vec& colour) { m_colour = colour; }
    /// The texture name, empty for none.
    virtual const std::string& GetTexture() const { return m_texture; }
    /// Sets the texture name to texture.
    virtual void SetTexture(std::string texture) { m_texture = std::move(texture); }

    /// Turns a box about the vertical line through its centre by angle, in radians; a cylinder or
    /// sphere stays as it is.
    virtual void Rotate(t_real angle) = 0;

    /// The object's properties (positions, dimensions, colour...), as a PropertyList handle.
    virtual std::vector<ObjectProperty> GetProperties() const = 0;
    /// Sets the properties in the list props; a value of the wrong kind raises an error, those
    /// before it stay set.
    virtual void SetProperties(const std::vector<ObjectProperty>& props) = 0;

    /// Reads the box, cylinder and sphere elements below prop: (success, objects) as a
    /// GeometryLoadResult handle.
    static std::tuple<bool, std::vector<std::shared_ptr<Geometry>>> load(const boost::property_tree::ptree& prop);

protected:
    void TrafoNeedsUpdate() { m_trafo.Invalidate(); }
    // Called by UpdateTrafo; keeps the cache safe for objects shared across threads.
    void StoreTrafo(const t_mat& trafo) const { m_trafo.Store(trafo); }

    // Stores a value of the shape or position; the transform must follow.
    template <class T>
    void SetShapeValue(T& field, const T& value) {
        field = value;
        TrafoNeedsUpdate();
    }

    // What the concrete Load, Save and SetProperties share around a table of their own fields:
    // the base's part first, then the fields; the transform must follow.
    template <class t_fields>
    bool LoadFields(const boost::property_tree::ptree& prop, const t_fields& fields);
    template <class t_fields>
    boost::property_tree::ptree SaveFields(const char* element, const t_fields& fields) const;
    template <class t_fields>
    void SetFieldProperties(const std::vector<ObjectProperty>& props, const t_fields& fields);

    std::string m_id{};
    t_vec m_colour{};
    std::string m_texture{};
    mutable detail::TrafoCache m_trafo{};
};

/// A box standing on its centre line, which runs between two base points.
class BoxGeometry : public Geometry {
public:
    /// A new box: centre line from (-0.5, 0, 0) to (0.5, 0, 0), height and depth 0.
    BoxGeometry();
    ~BoxGeometry() override = default;

    GeometryType GetType() const override { return GeometryType::BOX; }
    void Clear() override {}
    bool Load(const boost::property_tree::ptree& prop) override;
    boost::property_tree::ptree Save() const override;

    void UpdateTrafo() const override;
    t_triangles GetTriangles() const override;

    t_vec GetCentre() const override;
    void SetCentre(const t_vec& centre) override;

    /// The extent along z.
    t_real GetHeight() const { return m_height; }
    /// Sets the extent along z to h.
    void SetHeight(t_real h) { SetShapeValue(m_height, h); }
    /// The extent across the centre line, in the floor plane.
    t_real GetDepth() const { return m_depth; }
    /// Sets the extent across the centre line to d.
    void SetDepth(t_real d) { SetShapeValue(m_depth, d); }
    /// The extent along the centre line.
    t_real GetLength() const { return m_length; }
    /// Sets the extent along the centre line to l; the end points move about the centre and come to
    /// lie at z = 0.
    void SetLength(t_real l);

    void Rotate(t_real angle) override;

    std::vector<ObjectProperty> GetProperties() const override;
    void SetProperties(const std::vector<ObjectProperty>& props) override;

private:
    t_vec m_pos1{};
    t_vec m_pos2{};
    t_real m_height = 0;
    t_real m_depth = 0;
    t_real m_length = 1;

#ifndef SWIG  // the generator reads no deduced return types; the bindings need no private parts
    // The fields by property name and file key, for Load, Save and the property functions;
    // const or not as self is.
    template <class Self>
    static auto Fields(Self& self);
#endif
};

/// An upright cylinder standing on its base point.
class CylinderGeometry : public Geometry {
public:
    /// A new cylinder at the origin, radius and height 0.
    CylinderGeometry();
    ~CylinderGeometry() override = default;

    GeometryType GetType() const override { return GeometryType::CYLINDER; }
    void Clear() override {}
    bool Load(const boost::property_tree::ptree& prop) override;
    boost::property_tree::ptree Save() const override;

    void UpdateTrafo() const override;
    t_triangles GetTriangles() const override;

    t_vec GetCentre() const override;
    void SetCentre(const t_vec& centre) override;

    /// The centre of the bottom face, as a t_vec handle into the object.
    const t_vec& GetPos() const { return m_pos; }
    /// Sets the centre of the bottom face to pos, a t_vec.
    void SetPos(const t_vec& pos) { SetShapeValue(m_pos, pos); }
    /// The height.
    t_real GetHeight() const { return m_height; }
    /// Sets the height to h.
    void SetHeight(t_real h) { SetShapeValue(m_height, h); }
    /// The radius.
    t_real GetRadius() const { return m_radius; }
    /// Sets the radius to r.
    void SetRadius(t_real r) { SetShapeValue(m_radius, r); }

    void Rotate(t_real) override {}

    std::vector<ObjectProperty> GetProperties() const override;
    void SetProperties(const std::vector<ObjectProperty>& props) override;

private:
    t_vec m_pos{};
    t_real m_height = 0;
    t_real m_radius = 0;

#ifndef SWIG  // the generator reads no deduced return types; the bindings need no private parts
    // The fields by property name and file key, for Load, Save and the property functions;
    // const or not as self is.
    template <class Self>
    static auto Fields(Self& self);
#endif
};

/// A sphere about its reference point.
class SphereGeometry : public Geometry {
public:
    /// A new sphere at the origin, radius 0.
    SphereGeometry();
    ~SphereGeometry() override = default;

    GeometryType GetType() const override { return GeometryType::SPHERE; }
    void Clear() override {}
    bool Load(const boost::property_tree::ptree& prop) override;
    boost::property_tree::ptree Save() const override;

    void UpdateTrafo() const override;
    t_triangles GetTriangles() const override;

    t_vec GetCentre() const override;
    void SetCentre(const t_vec& centre) override;

    /// The reference point, as a t_vec handle into the object.
    const t_vec& GetPos() const { return m_pos; }
    /// Sets the reference point to pos, a t_vec.
    void SetPos(const t_vec& pos) { SetShapeValue(m_pos, pos); }
    /// The radius.
    t_real GetRadius() const { return m_radius; }
    /// Sets the radius to r.
    void SetRadius(t_real r) { SetShapeValue(m_radius, r); }

    void Rotate(t_real) override {}

    std::vector<ObjectProperty> GetProperties() const override;
    void SetProperties(const std::vector<ObjectProperty>& props) override;

private:
    t_vec m_pos{};
    t_real m_radius = 0;

#ifndef SWIG  // the generator reads no deduced return types; the bindings need no private parts
    // The fields by property name and file key, for Load, Save and the property functions;
    // const or not as self is.
    template <class Self>
    static auto Fields(Self& self);
#endif
};
