/*
 * Turns boxes, cylinders and spheres into property trees and back, hands their values to scripts,
 * and places them in space. A shape lists its fields in one table of pointers into itself, and
 * loading, saving and the property calls walk that table. Code that changes a position or size
 * leaves the cached transform stale, and the next GetTrafo has the shape rebuild it. Centres are
 * read back from that transform, so it must be stale before a centre is asked for after a change.
 * The box also keeps a length derived from its end points, which has to follow them.
 */
#include "instrument/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "instrument/file_values.h"
#include "numerics/meshes.h"
#include "numerics/transforms.h"

using namespace numx_ops;
using t_ptree = boost::property_tree::ptree;

namespace {

// The first three components, missing ones as zero: positions set from scripts or files
// may have any number of components.
t_vec xyz(const t_vec& v) {
    // Starting from zeros, (1, 2) gives (1, 2, 0), and (1, 2, 3, 4) is cut to (1, 2, 3).
    t_vec r = numx::zero<t_vec>(3);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, v.size()); ++i)
        r[i] = v[i];
    return r;
}

// Adds a shift to the first three components, whatever the size of the position.
void shift_xyz(t_vec& pos, const t_vec& shift) {
    // Padding comes first, as the loop writes three components; a fourth or later one is kept
    // unchanged.
    if (pos.size() < 3)
        pos.resize(3, 0);
    for (std::size_t i = 0; i < 3; ++i)
        pos[i] += shift[i];
}

// Distance over all components, a missing one counting as zero.
t_real distance(const t_vec& a, const t_vec& b) {
    t_real sum = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        // The index tests let the sizes differ: (0, 0) and (3, 0, 4) are 5 apart.
        const t_real d = (i < a.size() ? a[i] : 0) - (i < b.size() ? b[i] : 0);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Runs fn when the scope ends, also when an exception leaves it: a SetProperties that throws
// keeps the entries before the bad one, and the length and the cached transform must follow them.
template <class Fn>
struct on_scope_exit {
    Fn fn;
    // Destructors are noexcept by default, so an fn that throws here would end the program.
    ~on_scope_exit() { fn(); }
};
template <class Fn>
on_scope_exit(Fn) -> on_scope_exit<Fn>;

// The fourth component is 1 so that a homogeneous matrix applies its translation to the point;
// with 0 it would apply just the rotation.
t_vec hom_origin() { return numx::create<t_vec>({0, 0, 0, 1}); }

t_vec centre_of(const t_mat& trafo) { return xyz(trafo * hom_origin()); }

// The shift that moves the current centre to the wanted one (cut or padded to 3 components).
t_vec centre_shift(const t_vec& wanted, const t_vec& current) { return xyz(wanted) - current; }

// Wraps a geometry's own tree in an element of the given name.
t_ptree wrap_element(const std::string& name, const t_ptree& tree) {
    t_ptree elem;
    // The path separator is set to NUL because the default one is a dot, which would split a name
    // holding a dot into nested elements.
    elem.put_child(t_ptree::path_type(name, '\0'), tree);
    return elem;
}

// An absent key leaves vec as it was, so a newly made object keeps its constructor's value. A
// non-finite component throws out of here.
void read_vec_key(const t_ptree& prop, const std::string& key, t_vec& vec) {
    if (auto v = parse_ptree_vec(prop, key))
        vec = *v;
}

// An absent key sets val to the default text's value and does not keep the old one, unlike
// read_vec_key. A box without a height thus gets 1, whatever it had before.
void read_real_key(const t_ptree& prop, const std::string& key, const std::string& default_text, t_real& val) {
    if (auto v = parse_ptree_value<t_real>(prop, key, default_text))
        val = *v;
    // A text that does not evaluate counts as absent, so the element default applies.
    else if (auto d = parse_ptree_value<t_real>(t_ptree{}, key, default_text))
        val = *d;
}

// One field of a geometry object: its property name for scripts, its key in the instrument file
// with the default text of a real (no key for the colour and the texture, which Geometry reads
// and writes itself), and the field.
template <bool is_const>
struct Field {
    // The pointers are const for a const object, so the same table serves reading and writing.
    template <class T>
    using t_ptr = std::conditional_t<is_const, const T*, T*>;

    const char* property;
    const char* file_key;
    const char* file_default;
    // Points into the object that the table was made from, so a table must not outlive that
    // object.
    std::variant<t_ptr<t_real>, t_ptr<t_vec>, t_ptr<std::string>> field;
};

// T is deduced as const when the object is const, which picks the matching Field type. The fields
// of one object thus share a type, as the std::array holding them requires.
template <class T>
Field<std::is_const_v<T>> field(const char* property, const char* file_key, T& member, const char* file_default = "") {
    return {property, file_key, file_default, &member};
}

// Joins one lambda per pointer type into a single visitor; std::visit does not compile if a type
// of the variant has no match.
template <class... Fn>
struct overloaded : Fn... {
    using Fn::operator()...;
};
template <class... Fn>
overloaded(Fn...) -> overloaded<Fn...>;

template <class t_fields>
void load_fields(const t_ptree& prop, const t_fields& fields) {
    for (const auto& f : fields) {
        if (!f.file_key)
            continue;
        // The string case does nothing but must be there for the visitor to be complete. A value
        // that throws leaves the fields before it already set.
        std::visit(overloaded{[&](t_vec* vec) { read_vec_key(prop, f.file_key, *vec); },
                              [&](t_real* val) { read_real_key(prop, f.file_key, f.file_default, *val); },
                              [](std::string*) {}},
                   f.field);
    }
}

template <class t_fields>
void save_fields(t_ptree& prop, const t_fields& fields) {
    // Values equal to their default are written too, so a saved file does not rely on the
    // defaults.
    for (const auto& f : fields) {
        if (!f.file_key)
            continue;
        std::visit(overloaded{[&](const t_vec* vec) { prop.put(f.file_key, geo_vec_to_str(*vec)); },
                              [&](const t_real* val) { prop.put(f.file_key, *val); }, [](const std::string*) {}},
                   f.field);
    }
}

template <class t_fields>
std::vector<ObjectProperty> get_properties(const t_fields& fields) {
    // The values are copied, so later changes to the object do not reach the list. Fields without
    // a file key are included, which is how scripts see colour and texture.
    std::vector<ObjectProperty> props;
    props.reserve(std::size(fields));
    for (const auto& f : fields)
        std::visit([&](const auto* val) { props.push_back({f.property, *val}); }, f.field);
    return props;
}

// Walks the list in order and skips names of other objects. A value of the wrong kind throws
// std::bad_variant_access and leaves the values before it set.
template <class t_fields>
void set_properties(const std::vector<ObjectProperty>& props, const t_fields& fields) {
    for (const ObjectProperty& prop : props)
        for (const auto& f : fields)
            if (prop.key == f.property) {
                // The field's own type selects the alternative to take from the value, with no
                // conversion between kinds. If a name stands twice in the list, the later value
                // wins.
                std::visit([&prop](auto* val) { *val = std::get<std::remove_pointer_t<decltype(val)>>(prop.value); },
                           f.field);
                break;
            }
}

}  // namespace

// ----------------------------------------------------------------------------
// Geometry
// ----------------------------------------------------------------------------

Geometry::Geometry() : m_colour(numx::create<t_vec>({1, 0, 0})) {}

// The copy's transform is rebuilt from its own shape.
Geometry::Geometry(const Geometry& other) : m_id(other.m_id), m_colour(other.m_colour), m_texture(other.m_texture) {}

Geometry& Geometry::operator=(const Geometry& other) {
    if (this != &other) {
        m_id = other.m_id;
        m_colour = other.m_colour;
        m_texture = other.m_texture;
        // Marked stale and not copied: nothing is computed until GetTrafo, by which time a derived
        // class has assigned its own fields as well.
        TrafoNeedsUpdate();
    }
    return *this;
}

const t_mat& Geometry::GetTrafo() const {
    // UpdateTrafo is left to the shape and has to end in StoreTrafo, which fills the cache
    // returned below.
    if (m_trafo.IsStale())
        UpdateTrafo();
    return m_trafo.Get();
}

bool Geometry::Load(const t_ptree& prop) {
    // Without a colour key the present colour stays, but without a texture key the texture is
    // cleared. The id is not read here; the static load sets it.
    read_vec_key(prop, "colour", m_colour);
    m_texture = prop.get<std::string>("texture", "");
    return true;
}

t_ptree Geometry::Save() const {
    t_ptree prop;
    prop.put("<xmlattr>.id", m_id);
    prop.put("colour", geo_vec_to_str(m_colour));
    prop.put("texture", m_texture);
    return prop;
}

template <class t_fields>
bool Geometry::LoadFields(const t_ptree& prop, const t_fields& fields) {
    // The qualified name calls the base version; a virtual call would go to the shape's Load,
    // which calls this method again without end.
    if (!Geometry::Load(prop))
        return false;
    load_fields(prop, fields);
    TrafoNeedsUpdate();
    return true;
}

template <class t_fields>
t_ptree Geometry::SaveFields(const char* element, const t_fields& fields) const {
    // Qualified for the same reason as in LoadFields: the shape's Save calls this method.
    t_ptree prop = Geometry::Save();
    save_fields(prop, fields);
    return wrap_element(element, prop);
}

template <class t_fields>
void Geometry::SetFieldProperties(const std::vector<ObjectProperty>& props, const t_fields& fields) {
    // Declared before the values are set, so that it also runs when set_properties throws halfway.
    const on_scope_exit refresh{[this] { TrafoNeedsUpdate(); }};
    set_properties(props, fields);
}

std::tuple<bool, std::vector<std::shared_ptr<Geometry>>> Geometry::load(const t_ptree& prop) {
    std::vector<std::shared_ptr<Geometry>> objs;

    for (const auto& [name, child] : prop) {
        // The property tree keeps XML comments as children, which would otherwise be reported as
        // unknown geometry.
        if (name == "<xmlcomment>")
            continue;
        const std::string id = child.get<std::string>("<xmlattr>.id", "");

        std::shared_ptr<Geometry> obj;
        if (name == "box")
            obj = std::make_shared<BoxGeometry>();
        else if (name == "cylinder")
            obj = std::make_shared<CylinderGeometry>();
        else if (name == "sphere")
            obj = std::make_shared<SphereGeometry>();
        else {
            std::cerr << "Unknown geometry type \"" << name << "\"." << std::endl;
            // An unknown element is reported and skipped, and the rest still loads; the returned
            // flag stays true.
            continue;
        }

        obj->SetId(id);
        if (obj->Load(child))
            objs.emplace_back(std::move(obj));
    }

    return {true, objs};
}

// ----------------------------------------------------------------------------
// BoxGeometry
// ----------------------------------------------------------------------------

BoxGeometry::BoxGeometry() : m_pos1(numx::create<t_vec>({-0.5, 0, 0})), m_pos2(numx::create<t_vec>({0.5, 0, 0})) {}

// Takes the object as an argument so that its constness reaches the field pointers: Save passes a
// const object, Load a mutable one.
template <class Self>
auto BoxGeometry::Fields(Self& self) {
    return std::array{field("position 1", "pos1", self.m_pos1),       field("position 2", "pos2", self.m_pos2),
                      field("height", "height", self.m_height, "1."), field("depth", "depth", self.m_depth, "0.1"),
                      field("colour", nullptr, self.m_colour),        field("texture", nullptr, self.m_texture)};
}

bool BoxGeometry::Load(const t_ptree& prop) {
    const bool ok = LoadFields(prop, Fields(*this));
    // The length is not stored in the file and has to be derived again once both end points are
    // read.
    if (ok)
        m_length = distance(m_pos1, m_pos2);
    return ok;
}

t_ptree BoxGeometry::Save() const { return SaveFields("box", Fields(*this)); }

void BoxGeometry::UpdateTrafo() const {
    const t_vec p1 = xyz(m_pos1), p2 = xyz(m_pos2);
    t_vec dir = p2 - p1;
    // Coincident end points give no direction; the box then lies along x.
    if (numx::norm(dir) <= numx::g_eps)
        dir = numx::create<t_vec>({1, 0, 0});
    // The end points mark the middle of the box's base. With (0, 0, 0) and (2, 0, 0) and a height
    // of 1, the centre comes out at (1, 0, 0.5).
    const t_vec mid = (p1 + p2) / 2.;

    const t_mat trafo =
        numx::get_arrow_matrix<t_mat, t_vec>(dir, 1., numx::create<t_vec>({0, 0, m_height / 2.}),
                                             numx::create<t_vec>({1, 0, 0}), 1., mid, numx::create<t_vec>({0, 0, 1}));
    StoreTrafo(trafo);
}

Geometry::t_triangles BoxGeometry::GetTriangles() const {
    // Built from half sizes around the box's own origin, with the length along x, the axis that
    // UpdateTrafo turns into the direction of the end points. The place is not applied here.
    return numx::create_triangles<t_vec>(numx::create_cuboid<t_vec>(m_length / 2., m_depth / 2., m_height / 2.));
}

t_vec BoxGeometry::GetCentre() const { return centre_of(GetTrafo()); }

void BoxGeometry::SetCentre(const t_vec& centre) {
    // Taken once, before either point moves, and added to both, so direction and m_length stay
    // valid.
    const t_vec shift = centre_shift(centre, GetCentre());
    shift_xyz(m_pos1, shift);
    shift_xyz(m_pos2, shift);
    TrafoNeedsUpdate();
}

void BoxGeometry::SetLength(t_real l) {
    m_length = l;

    // Direction and centre both come from the old end points, so they are read before those are
    // overwritten. With ends at x = 0 and x = 2, a length of 4 gives x = -1 and x = 3.
    t_vec dir = xyz(m_pos2) - xyz(m_pos1);
    const t_real len = numx::norm(dir);
    // Coincident end points give no direction; the box then lies along x.
    dir = len <= numx::g_eps ? numx::create<t_vec>({1, 0, 0}) : dir / len;

    t_vec centre = GetCentre();
    // The centre's z includes half the height, which must not go into the end points. They are set
    // around z = 0, with exactly three components.
    centre[2] = 0;
    m_pos1 = centre - dir * (l / 2.);
    m_pos2 = centre + dir * (l / 2.);
    TrafoNeedsUpdate();
}

void BoxGeometry::Rotate(t_real angle) {
    const t_mat rot = numx::rotation<t_mat, t_vec>(numx::create<t_vec>({0, 0, 1}), angle, true);

    const t_vec centre = GetCentre();
    // The rotation matrix turns about the origin, so the box is brought there first. Ends at (1,
    // 0, 0) and (3, 0, 0) after a quarter turn lie at x = 2, with y = -1 and y = 1.
    SetCentre(numx::create<t_vec>({0, 0, 0}));

    // Components beyond z stay as they are.
    auto turn = [&rot](t_vec& pos) {
        const t_vec turned = rot * xyz(pos);
        if (pos.size() < 3)
            pos.resize(3, 0);
        for (std::size_t i = 0; i < 3; ++i)
            pos[i] = turned[i];
    };
    turn(m_pos1);
    turn(m_pos2);

    // Measures the turned box, because the first SetCentre left the transform stale and nothing
    // has rebuilt it since.
    SetCentre(centre);
    TrafoNeedsUpdate();
}

std::vector<ObjectProperty> BoxGeometry::GetProperties() const { return get_properties(Fields(*this)); }

void BoxGeometry::SetProperties(const std::vector<ObjectProperty>& props) {
    // The box needs its own refresh in place of SetFieldProperties, since new end points also
    // change the length.
    const on_scope_exit refresh{[this] {
        m_length = distance(m_pos1, m_pos2);
        TrafoNeedsUpdate();
    }};
    set_properties(props, Fields(*this));
}

// ----------------------------------------------------------------------------
// CylinderGeometry
// ----------------------------------------------------------------------------

CylinderGeometry::CylinderGeometry() : m_pos(numx::zero<t_vec>(3)) {}

template <class Self>
auto CylinderGeometry::Fields(Self& self) {
    return std::array{field("position", "pos", self.m_pos), field("height", "height", self.m_height, "1."),
                      field("radius", "radius", self.m_radius, "0.1"), field("colour", nullptr, self.m_colour),
                      field("texture", nullptr, self.m_texture)};
}

bool CylinderGeometry::Load(const t_ptree& prop) { return LoadFields(prop, Fields(*this)); }

t_ptree CylinderGeometry::Save() const { return SaveFields("cylinder", Fields(*this)); }

void CylinderGeometry::UpdateTrafo() const {
    const t_vec p = xyz(m_pos);
    // The position is the middle of the base: at z = 0 with a height of 2, the centre lies at z =
    // 1.
    StoreTrafo(numx::hom_translation<t_mat>(p[0], p[1], p[2] + m_height / 2.));
}

Geometry::t_triangles CylinderGeometry::GetTriangles() const {
    // Depends on radius and height alone, so moving the cylinder changes its transform but not its
    // triangles.
    return numx::create_triangles<t_vec>(numx::create_cylinder<t_vec>(m_radius, m_height, 1, 32, 1.5, 0.5));
}

t_vec CylinderGeometry::GetCentre() const { return centre_of(GetTrafo()); }

void CylinderGeometry::SetCentre(const t_vec& centre) {
    // Works by difference, so half the height need not be subtracted by hand: for a centre at z =
    // 5 and a height of 2, the position ends at z = 4.
    shift_xyz(m_pos, centre_shift(centre, GetCentre()));
    TrafoNeedsUpdate();
}

std::vector<ObjectProperty> CylinderGeometry::GetProperties() const { return get_properties(Fields(*this)); }

void CylinderGeometry::SetProperties(const std::vector<ObjectProperty>& props) {
    SetFieldProperties(props, Fields(*this));
}

// ----------------------------------------------------------------------------
// SphereGeometry
// ----------------------------------------------------------------------------

SphereGeometry::SphereGeometry() : m_pos(numx::zero<t_vec>(3)) {}

template <class Self>
auto SphereGeometry::Fields(Self& self) {
    return std::array{field("position", "pos", self.m_pos), field("radius", "radius", self.m_radius, "0.1"),
                      field("colour", nullptr, self.m_colour), field("texture", nullptr, self.m_texture)};
}

bool SphereGeometry::Load(const t_ptree& prop) { return LoadFields(prop, Fields(*this)); }

t_ptree SphereGeometry::Save() const { return SaveFields("sphere", Fields(*this)); }

void SphereGeometry::UpdateTrafo() const {
    const t_vec p = xyz(m_pos);
    // Lifted by half the radius: the reference point is not the sphere's lowest point.
    StoreTrafo(numx::hom_translation<t_mat>(p[0], p[1], p[2] + m_radius / 2.));
}

Geometry::t_triangles SphereGeometry::GetTriangles() const {
    auto tris = numx::create_triangles<t_vec>(numx::create_icosahedron<t_vec>(1));
    // Subdividing comes before spherify: the new corners lie on flat faces, inside the sphere, and
    // have to be moved out to the radius.
    tris = numx::subdivide_triangles<t_vec>(tris);
    tris = numx::subdivide_triangles<t_vec>(tris);
    return numx::spherify<t_vec>(tris, m_radius);
}

t_vec SphereGeometry::GetCentre() const { return centre_of(GetTrafo()); }

void SphereGeometry::SetCentre(const t_vec& centre) {
    // The lift by half the radius is undone through the difference: a centre at z = 0 with a
    // radius of 0.1 puts the position at z = -0.05.
    shift_xyz(m_pos, centre_shift(centre, GetCentre()));
    TrafoNeedsUpdate();
}

std::vector<ObjectProperty> SphereGeometry::GetProperties() const { return get_properties(Fields(*this)); }

void SphereGeometry::SetProperties(const std::vector<ObjectProperty>& props) {
    // Nothing but the transform depends on the sphere's fields, so the shared refresh is enough.
    SetFieldProperties(props, Fields(*this));
}
