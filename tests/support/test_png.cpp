#include "test_png.hpp"

#include <stdexcept>

#include "png_file.hpp"

namespace tallivex_test {

void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba fill) {
  write_test_png(path, w, h, [&](uint32_t, uint32_t) { return fill; });
}

void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h,
                    const std::function<Rgba(uint32_t x, uint32_t y)>& pixel) {
  capture::PngImage image{w, h, capture::PngColor::kRgba, 8, {}};
  image.data.reserve(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      image.data.insert(image.data.end(), p.begin(), p.end());
    }
  }
  const auto written = capture::write_png(path.string(), image);
  if (!written)
    throw std::runtime_error("cannot write " + path.string() + ": " +
                             written.error().description());
}

}  // namespace tallivex_test
