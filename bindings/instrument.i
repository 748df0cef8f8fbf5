// Instrument model: property records, geometry objects, axes, instrument, instrument space
// and the instrument-file reader and writer.

%{
#include "instrument/geometry.h"
#include "instrument/axis.h"
#include "instrument/instrument.h"
%}

// The file-format tree: a handle only, as every Save returns it and every Load takes it.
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

%template(PropertyValue) std::variant<t_real, t_vec, t_int, std::string>;
%template(PropertyList) std::vector<ObjectProperty>;
%template(GeometryList) std::vector<std::shared_ptr<Geometry> >;
%template(VecList) std::vector<t_vec>;
%template(PropertiesResult) std::tuple<bool, std::shared_ptr<Geometry> >;
%template(GeometryLoadResult) std::tuple<bool, std::vector<std::shared_ptr<Geometry> > >;
%template(TriangleList) std::tuple<std::vector<t_vec>, std::vector<t_vec>, std::vector<t_vec> >;

// Copies are made by the copy constructors; native listeners are not for scripts; the stream
// writer needs a stream that scripts cannot make.
%ignore *::operator=;
%ignore *::AddUpdateSlot;
%ignore InstrumentSpace::save(std::ostream&, const InstrumentSpace&);

// The enumeration values are module constants already (constants.i).
%ignore GeometryType::BOX;
%ignore GeometryType::CYLINDER;
%ignore GeometryType::SPHERE;
%ignore AxisAngle::INCOMING;
%ignore AxisAngle::INTERNAL;
%ignore AxisAngle::OUTGOING;

%include "instrument/geometry.h"
%include "instrument/axis.h"
%include "instrument/instrument.h"
