// Native types that scripts hold only as handles. Each is declared to the generator as a
// class with nothing but a destructor, so that owning handles free their objects.

%define MOVRANE_OPAQUE_CLASS(NAME)
%nodefaultctor NAME;
class NAME {};
%enddef

// What a script can do with each handle, for help().
%feature("docstring") t_vec "A vector of reals, as a handle: pass it back to the module; geo_vec_to_str shows its components.";
%feature("docstring") t_mat "A matrix of reals, as a handle: pass it back to the module.";
%feature("docstring") t_vec2 "A 2-vector of reals, as a handle (e.g. angles (a4, a2) or a pixel position): pass it back to the module.";
%feature("docstring") t_mat22 "A 2x2 matrix of reals, as a handle: pass it back to the module.";
%feature("docstring") t_vec_int "A vector of integers, as a handle: pass it back to the module.";
%feature("docstring") t_vec2_int "A 2-vector of integers (a pixel), as a handle: pass it back to the module.";
MOVRANE_OPAQUE_CLASS(t_vec)
MOVRANE_OPAQUE_CLASS(t_mat)
MOVRANE_OPAQUE_CLASS(t_vec2)
MOVRANE_OPAQUE_CLASS(t_mat22)
MOVRANE_OPAQUE_CLASS(t_vec_int)
MOVRANE_OPAQUE_CLASS(t_vec2_int)

// Template types: an empty specialisation keeps the container typemaps of the library
// (tuple conversion of pairs, list conversion of vectors) away from them.
namespace std {
    template <class T> class optional {};
    template <class... Ts> class tuple {};

    %nodefaultctor pair<t_real, bool>;
    template <> struct pair<t_real, bool> {};

    %nodefaultctor tuple<std::optional<t_vec>, t_real>;
    template <> class tuple<std::optional<t_vec>, t_real> {};
}

%feature("docstring") std::pair<t_real, bool> "(kfix in 1/A, whether kf is the fixed one), as a handle.";
%feature("docstring") std::tuple<std::optional<t_vec>, t_real> "(h, k, l as a t_vec or nothing, energy transfer in meV), as a handle.";
%template(KfixResult) std::pair<t_real, bool>;
%template(QEResult) std::tuple<std::optional<t_vec>, t_real>;

// The file-format tree: a handle only, as every Save returns it and every Load takes it.
%feature("docstring") boost::property_tree::ptree "An instrument-file tree, as a handle: what Save returns and Load takes.";
namespace boost { namespace property_tree {
    %nodefaultctor ptree;
    class ptree {};
} }

// Values, lists and results of the instrument model that scripts hold as handles. An empty
// specialisation of each keeps the container typemaps away and gives the handle a destructor.
class ObjectProperty;
class Geometry;
namespace std {
    template <class T> class shared_ptr {};
    template <class... Ts> class variant {};

    %nodefaultctor variant<t_real, t_vec, t_int, std::string>;
    template <> class variant<t_real, t_vec, t_int, std::string> {};

    %nodefaultctor vector<ObjectProperty, std::allocator<ObjectProperty> >;
    template <> class vector<ObjectProperty, std::allocator<ObjectProperty> > {};

    %nodefaultctor vector<std::shared_ptr<Geometry>, std::allocator<std::shared_ptr<Geometry> > >;
    template <> class vector<std::shared_ptr<Geometry>, std::allocator<std::shared_ptr<Geometry> > > {};

    %nodefaultctor vector<t_vec, std::allocator<t_vec> >;
    template <> class vector<t_vec, std::allocator<t_vec> > {};

    %nodefaultctor tuple<bool, std::shared_ptr<Geometry> >;
    template <> class tuple<bool, std::shared_ptr<Geometry> > {};

    %nodefaultctor tuple<bool, std::vector<std::shared_ptr<Geometry> > >;
    template <> class tuple<bool, std::vector<std::shared_ptr<Geometry> > > {};

    %nodefaultctor tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec> >;
    template <> class tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec> > {};
}

%feature("docstring") std::variant<t_real, t_vec, t_int, std::string> "A property value (a real, a t_vec, an int or a str), as a handle.";
%feature("docstring") std::vector<ObjectProperty> "A list of properties, as a handle: what GetProperties returns and SetProperties takes.";
%feature("docstring") std::vector<std::shared_ptr<Geometry> > "A list of geometry objects (walls or the objects of an axis frame), as a handle.";
%feature("docstring") std::vector<t_vec> "A list of t_vec, as a handle.";
%feature("docstring") std::tuple<bool, std::shared_ptr<Geometry> > "(found, the object changed or None), as a handle.";
%feature("docstring") std::tuple<bool, std::vector<std::shared_ptr<Geometry> > > "(success, the objects read as a GeometryList), as a handle.";
%feature("docstring") std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec> > "A triangle mesh (vertices, normals, texture coordinates), as a handle.";
%template(PropertyValue) std::variant<t_real, t_vec, t_int, std::string>;
%template(PropertyList) std::vector<ObjectProperty>;
%template(GeometryList) std::vector<std::shared_ptr<Geometry> >;
%template(VecList) std::vector<t_vec>;
%template(PropertiesResult) std::tuple<bool, std::shared_ptr<Geometry> >;
%template(GeometryLoadResult) std::tuple<bool, std::vector<std::shared_ptr<Geometry> > >;
%template(TriangleList) std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec> >;
