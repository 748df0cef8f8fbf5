// Script-side containers and raw arrays.

%fragment("MovraneSeqIterator", "header", fragment="SwigPyIterator", fragment="StdTraits") %{
#include "bindings/seq_iterator.h"
%}

// A slice that starts at or past the end holds nothing; the generator's own version starts
// such a slice at the beginning.
%fragment("MovraneSliceAdjust", "header", fragment="SwigPySequence_Base") %{
namespace swig {
template <>
inline void slice_adjust<std::ptrdiff_t>(std::ptrdiff_t i, std::ptrdiff_t j, Py_ssize_t step, size_t size,
                                         std::ptrdiff_t& ii, std::ptrdiff_t& jj, bool insert) {
    (void)insert;
    const auto n = static_cast<std::ptrdiff_t>(size);
    if (step == 0) {
        throw std::invalid_argument("slice step cannot be zero");
    } else if (step > 0) {
        ii = i < 0 ? 0 : (i < n ? i : n);
        jj = j < 0 ? 0 : (j < n ? j : n);
        if (jj < ii)
            jj = ii;
    } else {
        ii = i < -1 ? -1 : (i < n ? i : n - 1);
        jj = j < -1 ? -1 : (j < n ? j : n - 1);
        if (ii < jj)
            ii = jj;
    }
}
}
%}
%fragment("MovraneSliceAdjust");

// Iterators of a container type SEQ: every iterator that a method returns names its place by
// index (bindings/seq_iterator.h); a method that takes a place accepts only an iterator of
// its own container at one of its places, and one at an element where it removes one.
%define MOVRANE_SEQ_PLACE(NEEDS_ELEMENT, SEQ...)
    {
        int code = SWIG_TypeError;
        SEQ::iterator place{};
        if (const char* err = movrane_swig::seq_place<SEQ>($input, $self, NEEDS_ELEMENT, place, code)) {
            if (code == SWIG_TypeError)
                %argument_fail(SWIG_TypeError, "$type", $symname, $argnum);
            SWIG_exception_fail(code, err);
        }
        $1 = place;
    }
%enddef

%define MOVRANE_SEQ_ITERATORS(SEQ...)
// The container's iterator() (and so a for loop) makes its iterator through this overload,
// declared before the container's methods so that they take it over the generator's own.
%{
namespace swig {
SwigPyIterator* make_output_iterator(const SEQ::iterator& current, const SEQ::iterator& begin,
                                     const SEQ::iterator& end, PyObject* seq);
}
%}

%typemap(out, fragment="MovraneSeqIterator") SEQ::iterator begin, SEQ::iterator end, SEQ::iterator erase,
    SEQ::iterator insert {
    $result = SWIG_NewPointerObj((movrane_swig::make_seq_iterator<SEQ, false>($self, static_cast<const SEQ::iterator&>($1))),
                                 swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}
%typemap(out, fragment="MovraneSeqIterator") SEQ::reverse_iterator rbegin, SEQ::reverse_iterator rend {
    $result = SWIG_NewPointerObj((movrane_swig::make_seq_iterator<SEQ, true>($self, static_cast<const SEQ::reverse_iterator&>($1))),
                                 swig::SwigPyIterator::descriptor(), SWIG_POINTER_OWN);
}

%typemap(typecheck, precedence=%checkcode(ITERATOR), fragment="MovraneSeqIterator") SEQ::iterator pos,
    SEQ::iterator first, SEQ::iterator last {
    $1 = movrane_swig::is_seq_iterator<SEQ>($input);
}
// Erasing at a single place needs an element there; every other place may be the end.
%typemap(in, fragment="MovraneSeqIterator") SEQ::iterator pos {
    MOVRANE_SEQ_PLACE(std::string_view("$symname").ends_with("_erase"), SEQ)
}
%typemap(in, fragment="MovraneSeqIterator") SEQ::iterator first, SEQ::iterator last {
    MOVRANE_SEQ_PLACE(false, SEQ)
}
%typemap(check) (SEQ::iterator first, SEQ::iterator last) {
    if (static_cast<const SEQ::iterator&>($2) < static_cast<const SEQ::iterator&>($1))
        SWIG_exception_fail(SWIG_ValueError, "range ends before it begins");
}
%enddef

// Defined once the container's conversions are known.
%define MOVRANE_SEQ_ITERATORS_END(SEQ...)
%{
namespace swig {
SwigPyIterator* make_output_iterator(const SEQ::iterator& current, const SEQ::iterator&, const SEQ::iterator&,
                                     PyObject* seq) {
    return movrane_swig::make_seq_iterator<SEQ, false>(seq, current);
}
}
%}
%enddef

%template(PairRealReal) std::pair<t_real, t_real>;
%template(PairBoolString) std::pair<bool, std::string>;

MOVRANE_SEQ_ITERATORS(%arg(std::array<double, 4>))
%template(ArrayReal4) std::array<t_real, 4>;
MOVRANE_SEQ_ITERATORS_END(%arg(std::array<double, 4>))

MOVRANE_SEQ_ITERATORS(%arg(std::vector<std::pair<double, double>>))
%template(VectorPairRealReal) std::vector<std::pair<t_real, t_real>>;
MOVRANE_SEQ_ITERATORS_END(%arg(std::vector<std::pair<double, double>>))

MOVRANE_SEQ_ITERATORS(%arg(std::vector<std::array<double, 4>>))
%template(VectorArrayReal4) std::vector<std::array<t_real, 4>>;
MOVRANE_SEQ_ITERATORS_END(%arg(std::vector<std::array<double, 4>>))

%include "bindings/mem_manager.h"
