// A row-major raster of pixels, the configuration-space image of the path mesh.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace geo {

template <class t_pixel>
class Image {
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

    // A new zero-filled pixel array of the given size.
    void Init(std::size_t width, std::size_t height) { Allocate(width, height, true); }
    // A new pixel array whose pixels are left unset, for a writer that sets every one of them
    // (the configuration-space tasks, in parallel, instead of a clearing pass before them).
    void InitForOverwrite(std::size_t width, std::size_t height) { Allocate(width, height, false); }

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
    void Allocate(std::size_t width, std::size_t height, bool zeroed) {
        static_assert(std::is_trivial_v<t_pixel>);
        const std::size_t n = std::max<std::size_t>(width * height, 1);
        void* pixels = zeroed ? std::calloc(n, sizeof(t_pixel)) : std::malloc(n * sizeof(t_pixel));
        if (!pixels)
            throw std::bad_alloc();  // the image stays as it was
        m_pixels.reset(static_cast<t_pixel*>(pixels));
        m_width = width;
        m_height = height;
    }

    std::size_t m_width = 0;
    std::size_t m_height = 0;
    struct Free {
        void operator()(t_pixel* p) const { std::free(p); }
    };
    std::unique_ptr<t_pixel[], Free> m_pixels{};
};

}  // namespace geo
