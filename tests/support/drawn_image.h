// Small configuration-space images for tests: drawn as text, and compared pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "geo/image.h"

namespace testing_images {

// '#' is a colliding pixel, 'x' a forbidden angle, anything else free.
inline geo::Image<std::uint8_t> draw(const std::vector<std::string>& rows) {
    geo::Image<std::uint8_t> img(rows.empty() ? 0 : rows[0].size(), rows.size());
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            img.SetPixel(x, y, rows[y][x] == '#' ? 255 : rows[y][x] == 'x' ? 240 : 0);
    return img;
}

inline std::size_t count_differences(const geo::Image<std::uint8_t>& a, const geo::Image<std::uint8_t>& b) {
    EXPECT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_EQ(a.GetHeight(), b.GetHeight());
    std::size_t diff = 0;
    for (std::size_t y = 0; y < a.GetHeight(); ++y)
        for (std::size_t x = 0; x < a.GetWidth(); ++x)
            diff += a.GetPixel(x, y) != b.GetPixel(x, y);
    return diff;
}

}  // namespace testing_images
