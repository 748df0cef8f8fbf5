// A row-major raster of pixels, the configuration-space image of the path mesh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace geo {

template <class t_pixel> class Image {
public:
    Image() = default;
    Image(std::size_t width, std::size_t height) { Init(width, height); }

    Image(const Image& other) { *this = other; }
    Image& operator=(const Image& other) {
        if (this == &other)
            return *this;
        Init(other.m_width, other.m_height);
        for (std::size_t i = 0; i < m_width * m_height; ++i)
            m_pixels[i] = other.m_pixels[i];
        return *this;
    }
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    // A new zero-filled pixel array of the given size. Zeroed by the allocator, which for a large
    // array maps fresh pages and leaves the first write of each page to whoever writes it (the
    // configuration-space tasks, in parallel) instead of clearing it all here.
    void Init(std::size_t width, std::size_t height) {
        static_assert(std::is_trivial_v<t_pixel>);
        const std::size_t n = width * height;
        auto* pixels = static_cast<t_pixel*>(std::calloc(n > 0 ? n : 1, sizeof(t_pixel)));
        if (!pixels)
            throw std::bad_alloc();  // the image stays as it was
        m_pixels.reset(pixels);
        m_width = width;
        m_height = height;
    }

    std::size_t GetWidth() const { return m_width; }
    std::size_t GetHeight() const { return m_height; }

    // Outside the image every pixel reads as 0 and writes are ignored.
    t_pixel GetPixel(std::size_t x, std::size_t y) const {
        if (x >= m_width || y >= m_height)
            return t_pixel{0};
        return m_pixels[y * m_width + x];
    }
    void SetPixel(std::size_t x, std::size_t y, t_pixel value) {
        if (x >= m_width || y >= m_height)
            return;
        m_pixels[y * m_width + x] = value;
    }

    const t_pixel* GetData() const { return m_pixels.get(); }
    // One row, for writers that own it (the configuration-space row tasks).
    t_pixel* GetRow(std::size_t y) { return m_pixels.get() + y * m_width; }

private:
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    struct Free {
        void operator()(t_pixel* p) const { std::free(p); }
    };
    std::unique_ptr<t_pixel[], Free> m_pixels{};
};

}  // namespace geo
