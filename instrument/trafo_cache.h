// The lazily rebuilt transform of a geometry object; a detail of instrument/geometry.h.
#pragma once

#include <atomic>
#include <mutex>

#include "numerics/numx.h"

namespace detail {

// Copies of an instrument space share their geometry objects and read them from several
// threads, so the transform is written under a lock and only while it is still stale; a
// reader that sees it fresh never races with a writer.
class TrafoCache {
public:
    TrafoCache() : m_trafo(numx::unit<t_mat>(4)) {}
    // A copy starts stale from the unit matrix, an assigned cache keeps its matrix but turns
    // stale: the transform follows the shape of the object that holds it.
    TrafoCache(const TrafoCache&) : TrafoCache() {}
    TrafoCache& operator=(const TrafoCache&) {
        Invalidate();
        return *this;
    }

    bool IsStale() const { return m_stale.load(std::memory_order_acquire); }
    void Invalidate() { m_stale.store(true, std::memory_order_release); }
    const t_mat& Get() const { return m_trafo; }

    void Store(const t_mat& trafo) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_stale.load(std::memory_order_acquire))
            return;
        m_trafo = trafo;
        m_stale.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> m_stale{true};
    t_mat m_trafo;
    std::mutex m_mutex;
};

}  // namespace detail
