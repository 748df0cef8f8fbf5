// Iterators of the script containers, for the generated wrapper only (it needs the wrapper's
// iterator base and conversions, which exist only inside it).
//
// An iterator names its container by the container's script handle, which it keeps alive,
// and its place by an index: every access checks the index against the container as it is
// now, so an iterator stays safe when the container grows, shrinks or reallocates, and a
// container method handed an iterator can tell whether it is one of its own.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace movrane_swig {

// An iterator where no element or place is; scripts see IndexError, or StopIteration from
// next and previous.
struct iterator_out_of_range : std::out_of_range {
    iterator_out_of_range() : std::out_of_range("iterator out of range") {}
};

template <class Seq>
Seq* seq_of_handle(PyObject* obj) {
    void* ptr = nullptr;
    if (!obj || !SWIG_IsOK(SWIG_ConvertPtr(obj, &ptr, swig::type_info<Seq>(), 0)))
        return nullptr;
    return static_cast<Seq*>(ptr);
}

template <class Seq, bool Reverse>
class SeqIterator final : public swig::SwigPyIterator {
public:
    using value_type = typename Seq::value_type;

    SeqIterator(Seq* seq, PyObject* seq_handle, std::ptrdiff_t pos)
        : swig::SwigPyIterator(seq_handle), m_seq(seq), m_pos(pos) {}

    PyObject* value() const override {
        if (m_pos < 0 || m_pos >= size())
            throw iterator_out_of_range();
        const std::ptrdiff_t idx = Reverse ? size() - 1 - m_pos : m_pos;
        return swig::from(static_cast<const value_type&>((*m_seq)[static_cast<std::size_t>(idx)]));
    }

    swig::SwigPyIterator* incr(std::size_t n = 1) override { return move(n, true); }
    swig::SwigPyIterator* decr(std::size_t n = 1) override { return move(n, false); }

    std::ptrdiff_t distance(const swig::SwigPyIterator& other) const override { return same(other).m_pos - m_pos; }
    bool equal(const swig::SwigPyIterator& other) const override { return same(other).m_pos == m_pos; }
    swig::SwigPyIterator* copy() const override { return new SeqIterator(*this); }

    // The place in target that this iterator names, for a container operation; null and the
    // error when the iterator belongs to another container, or names no element although
    // one is needed (erase), or lies beyond the end.
    const char* place_in(const Seq* target, bool needs_element, typename Seq::iterator& place, int& code) const {
        if (target != m_seq) {
            code = SWIG_ValueError;
            return "iterator of another container";
        }
        const std::ptrdiff_t last = needs_element ? size() - 1 : size();
        if (m_pos < 0 || m_pos > last) {
            code = SWIG_IndexError;
            return "iterator out of range";
        }
        place = m_seq->begin() + m_pos;
        return nullptr;
    }

private:
    std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(m_seq->size()); }

    // Moves within the container's places (its elements and the end), or not at all.
    swig::SwigPyIterator* move(std::size_t n, bool forward) {
        if (n > m_seq->size())
            throw iterator_out_of_range();
        const std::ptrdiff_t to = forward ? m_pos + std::ptrdiff_t(n) : m_pos - std::ptrdiff_t(n);
        if (to < 0 || to > size())
            throw iterator_out_of_range();
        m_pos = to;
        return this;
    }

    const SeqIterator& same(const swig::SwigPyIterator& other) const {
        const auto* it = dynamic_cast<const SeqIterator*>(&other);
        if (!it)
            throw std::invalid_argument("bad iterator type");
        if (it->m_seq != m_seq)
            throw std::invalid_argument("iterators of different containers");
        return *it;
    }

    Seq* m_seq;
    std::ptrdiff_t m_pos;
};

// A script iterator at the place of a native one; null when the container's handle is not
// one of Seq.
template <class Seq, bool Reverse, class NativeIt>
swig::SwigPyIterator* make_seq_iterator(PyObject* seq_handle, const NativeIt& it) {
    Seq* seq = seq_of_handle<Seq>(seq_handle);
    if (!seq)
        return nullptr;
    std::ptrdiff_t pos = 0;
    if constexpr (Reverse)
        pos = it - seq->rbegin();
    else
        pos = it - seq->begin();
    return new SeqIterator<Seq, Reverse>(seq, seq_handle, pos);
}

template <class Seq>
bool is_seq_iterator(PyObject* obj) {
    swig::SwigPyIterator* it = nullptr;
    return SWIG_IsOK(SWIG_ConvertPtr(obj, reinterpret_cast<void**>(&it), swig::SwigPyIterator::descriptor(), 0)) &&
           dynamic_cast<SeqIterator<Seq, false>*>(it);
}

// The place that the iterator obj names in the container handle target_handle; null and the
// error when there is none (see SeqIterator::place_in; SWIG_TypeError: obj is no iterator of
// a Seq).
template <class Seq>
const char* seq_place(PyObject* obj, PyObject* target_handle, bool needs_element, typename Seq::iterator& place,
                      int& code) {
    code = SWIG_TypeError;
    if (!is_seq_iterator<Seq>(obj))
        return "iterator expected";
    swig::SwigPyIterator* it = nullptr;
    SWIG_ConvertPtr(obj, reinterpret_cast<void**>(&it), swig::SwigPyIterator::descriptor(), 0);
    return static_cast<const SeqIterator<Seq, false>*>(it)->place_in(seq_of_handle<Seq>(target_handle), needs_element,
                                                                     place, code);
}

}  // namespace movrane_swig
