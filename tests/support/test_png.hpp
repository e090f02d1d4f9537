// Small PNG pictures for tests, written with the project's own codec.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tallivex_test {

using Rgba = std::array<uint8_t, 4>;

// Writes a w x h 8-bit RGBA PNG whose every pixel is `fill`. Throws on failure.
void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba fill);

// Writes a w x h 8-bit RGBA PNG whose pixel (x, y) is pixel(x, y). Throws on failure.
void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h,
                    const std::function<Rgba(uint32_t x, uint32_t y)>& pixel);

// The bytes of a small PNG whose header claims a width x height 8-bit RGBA picture but whose
// data holds none: a decoder must check the size before it allocates for it.
std::string png_claiming(uint32_t width, uint32_t height);

}  // namespace tallivex_test
