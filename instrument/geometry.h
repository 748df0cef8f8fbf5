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

struct ObjectProperty {
    std::string key{};
    std::variant<t_real, t_vec, t_int, std::string> value{};
};

enum class GeometryType { BOX = 0, CYLINDER = 1, SPHERE = 2 };

class Geometry {
public:
    using t_triangles = std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec>>;

    Geometry();
    Geometry(const Geometry& other);
    Geometry& operator=(const Geometry& other);
    virtual ~Geometry() = default;

    virtual GeometryType GetType() const = 0;
    virtual void Clear() = 0;
    virtual bool Load(const boost::property_tree::ptree& prop);
    virtual boost::property_tree::ptree Save() const;

    virtual void UpdateTrafo() const = 0;
    virtual const t_mat& GetTrafo() const;
    virtual t_triangles GetTriangles() const = 0;

    virtual const std::string& GetId() const { return m_id; }
    virtual void SetId(const std::string& id) { m_id = id; }

    virtual t_vec GetCentre() const = 0;
    virtual void SetCentre(const t_vec& centre) = 0;

    virtual const t_vec& GetColour() const { return m_colour; }
    virtual void SetColour(const t_vec& colour) { m_colour = colour; }
    virtual const std::string& GetTexture() const { return m_texture; }
    virtual void SetTexture(std::string texture) { m_texture = std::move(texture); }

    virtual void Rotate(t_real angle) = 0;

    virtual std::vector<ObjectProperty> GetProperties() const = 0;
    virtual void SetProperties(const std::vector<ObjectProperty>& props) = 0;

    // Reads the geometry elements ("box", "cylinder", "sphere") that are children of the tree.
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

class BoxGeometry : public Geometry {
public:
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

    t_real GetHeight() const { return m_height; }
    void SetHeight(t_real h) { SetShapeValue(m_height, h); }
    t_real GetDepth() const { return m_depth; }
    void SetDepth(t_real d) { SetShapeValue(m_depth, d); }
    t_real GetLength() const { return m_length; }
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

class CylinderGeometry : public Geometry {
public:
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

    const t_vec& GetPos() const { return m_pos; }
    void SetPos(const t_vec& pos) { SetShapeValue(m_pos, pos); }
    t_real GetHeight() const { return m_height; }
    void SetHeight(t_real h) { SetShapeValue(m_height, h); }
    t_real GetRadius() const { return m_radius; }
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

class SphereGeometry : public Geometry {
public:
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

    const t_vec& GetPos() const { return m_pos; }
    void SetPos(const t_vec& pos) { SetShapeValue(m_pos, pos); }
    t_real GetRadius() const { return m_radius; }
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
