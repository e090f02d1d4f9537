/*
 * Makes PNG files for tests in two ways. write_test_png asks a callback for each pixel, row by
 * row, and passes the RGBA buffer to the project's write_png. png_claiming builds the bytes by
 * hand: a signature, then IHDR, IDAT and IEND chunks, each framed by its length and a CRC. This
 * lets a header claim a size its data does not hold.
 */
#include "test_png.hpp"

#include <stdexcept>

#include "png_file.hpp"

namespace tallivex_test {
namespace {

uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const char ch : bytes) {
    crc ^= static_cast<uint8_t>(ch);
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only after shifting out a 1 bit.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Most significant byte first, the byte order PNG uses for lengths, sizes and CRCs.
std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

std::string png_chunk(const std::string& type, const std::string& data) {
  // The length counts only the data, while the CRC covers the type and the data.
  return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32_of(type + data));
}

}  // namespace

std::string png_claiming(uint32_t width, uint32_t height) {
  // The explicit length 5 keeps the embedded zero bytes, which a plain string literal would cut
  // off.
  const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x06\0\0\0", 5);
  const std::string idat("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);  // an empty stream
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         png_chunk("IEND", "");
}

void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h, Rgba fill) {
  write_test_png(path, w, h, [&](uint32_t, uint32_t) { return fill; });
}

void write_test_png(const std::filesystem::path& path, uint32_t w, uint32_t h,
                    const std::function<Rgba(uint32_t x, uint32_t y)>& pixel) {
  capture::PngImage image{w, h, capture::PngColor::kRgba, 8, {}};
  // size_t{w} widens the product, so 70000 x 70000 x 4 does not wrap around as it would in 32
  // bits.
  image.data.reserve(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const Rgba p = pixel(x, y);
      // Row-major order: pixel (x, y) lands at byte (y * w + x) * 4.
      image.data.insert(image.data.end(), p.begin(), p.end());
    }
  }
  const auto written = capture::write_png(path.string(), image);
  // write_png returns either a value or an error, and the error's description goes into the
  // exception.
  if (!written)
    throw std::runtime_error("cannot write " + path.string() + ": " +
                             written.error().description());
}

}  // namespace tallivex_test
