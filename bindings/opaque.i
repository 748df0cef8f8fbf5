// Native types that scripts hold only as handles. Each is declared to the generator as a
// class with nothing but a destructor, so that owning handles free their objects.

%define MOVRANE_OPAQUE_CLASS(NAME)
%nodefaultctor NAME;
class NAME {};
%enddef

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

%template(KfixResult) std::pair<t_real, bool>;
%template(QEResult) std::tuple<std::optional<t_vec>, t_real>;
