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

// What the containers' methods do. The generator's signatures name the arguments; elements read
// from the vectors come back as tuples.
%feature("docstring") std::pair::pair "A new pair: zeros (False and an empty str), (first, second), or a copy of other.";
%feature("docstring") std::pair::first "The first element.";
%feature("docstring") std::pair::second "The second element.";
%feature("docstring") std::array::array "A new array of four zeros, or a copy of other (an ArrayReal4 or a sequence of four numbers).";
%feature("docstring") std::array::fill "Sets all four elements to u.";
%feature("docstring") std::vector::vector "A new vector: empty, a copy of other (a vector or a Python sequence), size default elements, or size copies of value.";
%feature("docstring") iterator "An iterator at the first element.";
%feature("docstring") __nonzero__ "Whether the container holds any element.";
%feature("docstring") __bool__ "Whether the container holds any element.";
%feature("docstring") __len__ "The number of elements.";
%feature("docstring") __getslice__ "A new container of the elements from index i up to, not including, j.";
%feature("docstring") __setslice__ "Replaces the elements from index i up to, not including, j by those of v (removes them without v).";
%feature("docstring") __delslice__ "Removes the elements from index i up to, not including, j (ArrayReal4 refuses).";
%feature("docstring") __delitem__ "Removes the element at index i (negative from the end) or the elements of a slice (ArrayReal4 refuses).";
%feature("docstring") __getitem__ "The element at index i (negative from the end), or a new container of the elements of a slice.";
%feature("docstring") __setitem__ "Sets the element at index i to x, or the elements of a slice to those of v (removes them without v).";
%feature("docstring") pop "Removes the last element and returns it; IndexError when empty.";
%feature("docstring") append "Appends x at the end.";
%feature("docstring") empty "Whether the container is empty.";
%feature("docstring") size "The number of elements.";
%feature("docstring") swap "Exchanges the contents with those of v, a container of the same class.";
%feature("docstring") begin "An iterator at the first element.";
%feature("docstring") end "An iterator past the last element.";
%feature("docstring") rbegin "A reverse iterator at the last element.";
%feature("docstring") rend "A reverse iterator before the first element.";
%feature("docstring") clear "Removes every element.";
%feature("docstring") get_allocator "The vector's allocator, as a handle.";
%feature("docstring") pop_back "Removes the last element; IndexError when empty.";
%feature("docstring") erase "Removes the element at the iterator pos, or those from first up to, not including, last; returns an iterator at the place after.";
%feature("docstring") push_back "Appends x at the end.";
%feature("docstring") front "The first element; IndexError when empty.";
%feature("docstring") back "The last element; IndexError when empty.";
%feature("docstring") assign "Replaces the contents by n copies of x.";
%feature("docstring") resize "Grows, with default elements or copies of x, or shrinks to new_size elements.";
%feature("docstring") insert "Inserts x before the iterator pos and returns an iterator at it, or n copies of x (returning nothing).";
%feature("docstring") reserve "Reserves room for n elements.";
%feature("docstring") capacity "The number of elements the vector has room for without growing.";

// The end elements of an empty vector do not exist: reading them would read outside the
// storage, and removing one would wrap the size round.
%define MOVRANE_NOT_EMPTY(METHOD, MESSAGE)
%exception METHOD {
    if (arg1->empty())
        SWIG_exception(SWIG_IndexError, MESSAGE);
    try {
        $action
    } MOVRANE_CATCH_NATIVE
}
%enddef
MOVRANE_NOT_EMPTY(std::vector::front, "index out of range")
MOVRANE_NOT_EMPTY(std::vector::back, "index out of range")
MOVRANE_NOT_EMPTY(std::vector::pop_back, "pop from empty container")

%extend swig::SwigPyIterator {
%pythoncode %{
    def __iter__(self):
        """The iterator itself."""
        return self
%}
}

// A pair behaves and prints as the tuple (first, second): two places, no more, so that
// unpacking and iteration end.
%define MOVRANE_PAIR_AS_TUPLE(PAIR...)
%extend PAIR {
%pythoncode %{
    def __len__(self):
        """2, the number of elements."""
        return 2

    def __iter__(self):
        """An iterator over first and second."""
        return iter((self.first, self.second))

    def __getitem__(self, index):
        """first at index 0 (or -2), second at index 1 (or -1), as for a tuple."""
        return (self.first, self.second)[index]

    def __setitem__(self, index, value):
        """Sets first (index 0 or -2) or second (index 1 or -1) to value."""
        index = _movrane_operator.index(index)
        if index in (0, -2):
            self.first = value
        elif index in (1, -1):
            self.second = value
        else:
            raise IndexError("index out of range")

    def __repr__(self):
        """The pair as the tuple (first, second) prints."""
        return repr((self.first, self.second))
%}
}
%enddef

%pythonbegin %{
import operator as _movrane_operator
%}

%feature("docstring") std::pair<t_real, t_real> "A pair of reals (first, second), e.g. the angles (a4, a2) of a path vertex; it indexes, unpacks and prints as a tuple.";
%template(PairRealReal) std::pair<t_real, t_real>;
MOVRANE_PAIR_AS_TUPLE(std::pair<t_real, t_real>)
%feature("docstring") std::pair<bool, std::string> "A pair (first, second) of a bool and a str, e.g. (success, message); it indexes, unpacks and prints as a tuple.";
%template(PairBoolString) std::pair<bool, std::string>;
MOVRANE_PAIR_AS_TUPLE(std::pair<bool, std::string>)

// The array prints as a tuple, a vector as its class around the list of its elements.
%define MOVRANE_SEQ_PRINTS(SEQ, DOC, REPR)
%extend SEQ {
%pythoncode %{
    def __iter__(self):
        """An iterator over the elements."""
        return self.iterator()

    def __repr__(self):
        DOC
        return REPR
%}
}
%enddef

MOVRANE_SEQ_ITERATORS(%arg(std::array<double, 4>))
%feature("docstring") std::array<t_real, 4> "Exactly four reals, e.g. a line segment (start a4, start a2, end a4, end a2); a sequence of four numbers is accepted wherever one is expected. It prints as a tuple.";
%template(ArrayReal4) std::array<t_real, 4>;
MOVRANE_SEQ_PRINTS(%arg(std::array<t_real, 4>), """The four elements as a tuple prints them.""", repr(tuple(self)))
MOVRANE_SEQ_ITERATORS_END(%arg(std::array<double, 4>))

MOVRANE_SEQ_ITERATORS(%arg(std::vector<std::pair<double, double>>))
%feature("docstring") std::vector<std::pair<t_real, t_real>> "A growable sequence of pairs of reals, e.g. path vertices (a4, a2); elements read back as tuples, slices as new vectors. A sequence of pairs of numbers is accepted wherever one is expected.";
%template(VectorPairRealReal) std::vector<std::pair<t_real, t_real>>;
MOVRANE_SEQ_PRINTS(%arg(std::vector<std::pair<t_real, t_real>>), """The class name around the list of the elements.""", %arg("%s(%r)" % (type(self).__name__, list(self))))
MOVRANE_SEQ_ITERATORS_END(%arg(std::vector<std::pair<double, double>>))

MOVRANE_SEQ_ITERATORS(%arg(std::vector<std::array<double, 4>>))
%feature("docstring") std::vector<std::array<t_real, 4>> "A growable sequence of arrays of four reals, e.g. line segments; elements read back as tuples, slices as new vectors. A sequence of 4-sequences of numbers is accepted wherever one is expected.";
%template(VectorArrayReal4) std::vector<std::array<t_real, 4>>;
MOVRANE_SEQ_PRINTS(%arg(std::vector<std::array<t_real, 4>>), """The class name around the list of the elements.""", %arg("%s(%r)" % (type(self).__name__, list(self))))
MOVRANE_SEQ_ITERATORS_END(%arg(std::vector<std::array<double, 4>>))

%feature("docstring") MemManager::MemManager "A new manager without arrays.";
%include "bindings/mem_manager.h"
