// Small PNG pictures for tests, written with the project's own codec.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>

namespace tallivex_test {

using Rgba = std::array<uint8_t, 4>;

// Writes a w x h 8-bit RGBA PNG whose every pixel is `fill`. Throws on failure.
void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba fill);

// Writes a w x h 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y). Throws on failure.
void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h,
                    const std::function<Rgba(uint32_t x, uint32_t y)>& pixel);

}  // namespace tallivex_test
