// PNG reading and writing for the whole project (libspng): exact colour type and bit depth.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.hpp"

namespace capture {

enum class PngColor : uint8_t { kGray = 0, kRgba = 6 };

// An image as stored in a PNG: samples row by row, no padding. For 16-bit grey each sample
// is two bytes in host order (the writer converts to the file's big-endian order).
struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  PngColor color = PngColor::kRgba;
  uint8_t bit_depth = 8;
  std::vector<uint8_t> data;
};

// How a file is packed: the codec's defaults (files that are kept, such as screenshots), or
// stored without row filters or deflate (working files read back at once, where speed wins).
enum class PngPacking : uint8_t { kDefault, kFast };

// The bytes of a PNG file holding image. The error describes what failed.
Result<std::vector<uint8_t>> encode_png(const PngImage& image, PngPacking packing);

// Writes image to path, replacing an existing file only when it is a regular file of the user's
// own with one link; a link at path is not followed. The error describes what failed.
Result<bool> write_png(const std::string& path, const PngImage& image,
                       PngPacking packing = PngPacking::kDefault);

// Bounds on what a file may make the reader allocate; 0 leaves a bound off.
struct PngLimits {
  uint32_t max_side = 0;    // widest and tallest picture
  uint64_t max_pixels = 0;  // width x height
};

// Reads a PNG decoded to 8-bit R, G, B, A (the samples in the file's order), whatever its
// colour type and depth. Only a regular file is read (opened without waiting, so a FIFO or a
// device cannot hold the caller up); a header beyond `limits` is refused before anything of
// its size is allocated.
Result<PngImage> read_png_rgba8(const std::string& path, const PngLimits& limits = {});

}  // namespace capture
