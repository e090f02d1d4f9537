// Crop images: a rectangle of the frame, enlarged twice with Lanczos3 and written as a PNG in
// one of three forms. Every reader of the screen reads such a file, never the frame itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture.hpp"

namespace vexscan {

// The form in which a crop is written.
enum class CropSaver {
  kGray16,     // greyscale, 16 bits a sample (257 x g)
  kBinarized,  // greyscale, 8 bits a sample, 0 or 255 around the Otsu level
  kPlain,      // R, G, B, A 8 bits, holding the frame's stored bytes unmoved
};

// One row of a crop table: where the crop comes from and where it goes.
struct CropRegion {
  std::string name;       // "head", "spd", …
  std::string file_name;  // file name in the work folder, e.g. "scr_status_spd.png"
  int32_t x = 0;          // never negative; used by the cut as unsigned
  int32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  CropSaver saver = CropSaver::kPlain;
};

// Resamples an image of `channels` interleaved 8-bit channels to dst_w x dst_h with the
// Lanczos kernel (a = 3), each channel on its own, pixel centres aligned; on a reduction the
// kernel is widened by the reduction factor. Source pixels outside the image are left out
// and the rest renormalised. Results are clamped to 0..255 and rounded halves up.
std::vector<uint8_t> resize_lanczos3(const std::vector<uint8_t>& src, uint32_t src_w,
                                     uint32_t src_h, uint32_t channels, uint32_t dst_w,
                                     uint32_t dst_h);

// Cuts x, y, w, h (clamped to the frame) and enlarges it to twice the clamped size; a side of
// length 0 becomes 1 and the picture is then all zero bytes. Cannot fail.
capture::CaptureImage crop_scaled(capture::CaptureImage frame, uint32_t x, uint32_t y, uint32_t w,
                                  uint32_t h);

// crop_scaled on a borrowed frame: the frame is only read, so no copy of it is needed.
capture::CaptureImage cut_and_enlarge(const capture::CaptureImage& frame, uint32_t x, uint32_t y,
                                      uint32_t w, uint32_t h);

// BT.709 luma weights on the stored bytes in their order (b0 gets 0.2126), rounded down.
inline uint8_t grey_value(uint8_t b0, uint8_t b1, uint8_t b2) {
  return static_cast<uint8_t>((2126u * b0 + 7152u * b1 + 722u * b2) / 10000u);
}

// The grey value of each of `count` four-byte pixels from `pixels` on, in their order.
std::vector<uint8_t> grey_values(const uint8_t* pixels, size_t count);

// The grey value of every pixel of a four-byte image, row by row.
std::vector<uint8_t> grey_values(const capture::CaptureImage& image);

// Otsu level of the grey values: the smallest t with the largest between-class score;
// 0 when no score exceeds 0.
uint8_t otsu_level(const std::vector<uint8_t>& grey);

// Each crops the frame like crop_scaled and writes the result at path, replacing the file.
// The frame is borrowed, not copied: a crop only reads it. A file that cannot be written is
// a fatal stop (FatalError).
void save_gray16(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                 const std::string& path);
void save_binarized(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w,
                    uint32_t h, const std::string& path);
void save_plain(const capture::CaptureImage& frame, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                const std::string& path);

// Cuts the region from the frame and saves it with the region's saver at
// work_folder + file_name. Returns that path for the reader that follows.
std::string save_crop(const capture::CaptureImage& frame, const CropRegion& region,
                      const std::string& work_folder);

}  // namespace vexscan
