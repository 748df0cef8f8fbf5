// Raw real arrays for scripts; the manager remembers each array's length so that
// writes are checked against it.
#pragma once

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "numerics/numx.h"

/// Holder of raw real arrays for scripts; the arrays live as long as the manager.
class MemManager {
public:
    /// A new array of n reals, contents not set, owned by the manager (the handle is valid while
    /// the manager lives).
    t_real* NewRealArray(std::size_t n) {
        auto arr = std::make_unique_for_overwrite<t_real[]>(n);
        t_real* ptr = arr.get();
        m_arrays.emplace(ptr, Array{std::move(arr), n});
        return ptr;
    }

    /// Stores value at index idx of arr, an array of this manager; IndexError at or past its
    /// length.
    void SetRealArray(t_real* arr, std::size_t idx, t_real value) {
        auto iter = m_arrays.find(arr);
        if (iter == m_arrays.end())
            throw std::invalid_argument("array not allocated by this manager");
        if (idx >= iter->second.length)
            throw std::out_of_range("index out of range");
        iter->second.data[idx] = value;
    }

private:
    struct Array {
        std::unique_ptr<t_real[]> data;
        std::size_t length;
    };
    std::unordered_map<const t_real*, Array> m_arrays;
};
