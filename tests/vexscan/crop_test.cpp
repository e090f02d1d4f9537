/*
 * Tests for cropping and saving. crop_scaled cuts a region of a capture frame, clips it to the
 * frame and doubles it with Lanczos3. The three savers then write that crop as 16-bit grey, as
 * black and white at an Otsu level, or as RGBA in the stored byte order. Lanczos3 is checked
 * against an independent double-precision reference. Saving to a folder that does not exist must
 * throw FatalError, and save_crop must send a CropRegion to its saver.
 */
#include "crop.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "fatal_stop.hpp"
#include "png_file.hpp"
#include "temp_dir.hpp"

namespace vexscan {
namespace {

using capture::CaptureImage;
using tallivex_test::read_file;
using tallivex_test::TempDir;

CaptureImage uniform_frame(uint32_t w, uint32_t h, std::vector<uint8_t> pixel) {
  CaptureImage f{w, h, {}};
  for (uint32_t i = 0; i < w * h; ++i) f.pixels.insert(f.pixels.end(), pixel.begin(), pixel.end());
  return f;
}

// A frame whose every byte differs from its neighbours, so a wrong offset shows.
CaptureImage pattern_frame(uint32_t w, uint32_t h) {
  CaptureImage f{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  // 37 and 251 share no factor, so neighbouring bytes never repeat within a run of 251.
  for (size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = static_cast<uint8_t>((i * 37) % 251);
  return f;
}

// The 16-bit samples of a grey PNG as numbers, decoded without any conversion.
std::vector<uint16_t> read_gray16(const std::string& path) {
  const std::string file = read_file(path);
  // The context is freed by spng_ctx_free when the pointer goes out of scope, even if an
  // expectation fails.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), file.data(), file.size());
  spng_ihdr ihdr{};
  EXPECT_EQ(spng_get_ihdr(ctx.get(), &ihdr), 0);
  EXPECT_EQ(ihdr.color_type, 0);
  EXPECT_EQ(ihdr.bit_depth, 16);
  size_t len = 0;
  // SPNG_FMT_PNG keeps the samples as the file stores them, with no conversion to 8 bits.
  spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &len);
  std::vector<uint16_t> samples(len / 2);
  EXPECT_EQ(spng_decode_image(ctx.get(), samples.data(), len, SPNG_FMT_PNG, 0), 0);
  return samples;
}

std::pair<int, int> depth_and_colour_type(const std::string& path) {
  const std::string file = read_file(path);
  // In a PNG, IHDR bit depth and colour type sit at bytes 24 and 25. They come after the 8-byte
  // signature, the chunk length and type, and the width and height.
  return {static_cast<uint8_t>(file[24]), static_cast<uint8_t>(file[25])};
}

TEST(Crop, GreyValuesAndSixteenBitSamplesOfStoredBytes) {
  struct Case {
    std::vector<uint8_t> bytes;
    uint8_t grey;
    uint16_t sample;
  };
  // Each 16-bit sample is grey x 257, for example 54 x 257 = 13878. Both bytes of every sample are
  // therefore equal, and the comparison does not depend on byte order.
  const std::vector<Case> cases = {
      {{255, 0, 0, 255}, 54, 13878},      {{0, 0, 255, 255}, 18, 4626},
      {{0, 255, 0, 255}, 182, 46774},     {{128, 128, 128, 255}, 128, 32896},
      {{255, 255, 255, 255}, 255, 65535}, {{0, 0, 0, 0}, 0, 0},
  };
  TempDir dir;
  const std::string path = (dir / "g.png").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(grey_value(c.bytes[0], c.bytes[1], c.bytes[2]), c.grey);
    // A 3 x 2 region doubled gives the 6 x 4 samples compared below.
    save_gray16(uniform_frame(6, 5, c.bytes), 1, 1, 3, 2, path);
    EXPECT_EQ(depth_and_colour_type(path), std::make_pair(16, 0));
    EXPECT_EQ(read_gray16(path), std::vector<uint16_t>(6 * 4, c.sample));
  }
}

TEST(Crop, OneValueCropHasOtsuLevelZero) {
  TempDir dir;
  const std::string path = (dir / "b.png").string();
  for (const uint8_t v : {0, 1, 128, 255}) {
    SCOPED_TRACE(int{v});
    const CaptureImage frame = uniform_frame(8, 8, {v, v, v, 255});
    // Every pixel of a single-valued crop falls at one level, so no split beats another and the
    // level is 0.
    EXPECT_EQ(otsu_level(grey_values(crop_scaled(frame, 0, 0, 8, 8))), 0);
    save_binarized(frame, 2, 2, 3, 3, path);
    EXPECT_EQ(depth_and_colour_type(path), std::make_pair(8, 0));
    const auto back = capture::read_png_rgba8(path);
    ASSERT_TRUE(back.ok());
    // Pixels above level 0 are white, so any v above 0 turns white and only 0 stays black.
    const uint8_t want = v > 0 ? 255 : 0;
    std::vector<uint8_t> rgba;
    // The 3 x 3 region, doubled, gives 6 x 6 pixels.
    for (int i = 0; i < 6 * 6; ++i) rgba.insert(rgba.end(), {want, want, want, 255});
    EXPECT_EQ(back.value().data, rgba);
  }
}

TEST(Crop, OtsuLevelPicksTheSmallestBestSplit) {
  struct Case {
    std::vector<uint8_t> grey;
    uint8_t level;
  };
  const std::vector<Case> cases = {
      {{10, 10, 200, 200}, 10},    // every t in 10..199 scores the same: the smallest wins
      {{10, 10, 100, 200}, 10},    // 78400 at 10 beats 76800 at 100
      {{10, 100, 200, 200}, 100},  // 84100 at 100 beats 73633 at 10
      {{0, 255}, 0},
      {{7}, 0},
  };
  for (const Case& c : cases) {
    // Ties go to the smallest level. A single value or a two-value crop gives 0.
    EXPECT_EQ(otsu_level(c.grey), c.level) << testing::PrintToString(c.grey);
  }
}

TEST(Crop, BinarizedPixelsAboveTheLevelAreWhite) {
  // Left half grey 40, right half grey 220: the level lies at 40, so 40 is black.
  CaptureImage frame = uniform_frame(4, 2, {40, 40, 40, 255});
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 2; x < 4; ++x) std::memset(&frame.pixels[(y * 4 + x) * 4], 220, 3);
  }
  TempDir dir;
  const std::string path = (dir / "b.png").string();
  save_binarized(frame, 0, 0, 4, 2, path);
  const auto back = capture::read_png_rgba8(path);
  ASSERT_TRUE(back.ok());
  // The 4-pixel-wide crop, doubled.
  ASSERT_EQ(back.value().width, 8u);
  const auto& d = back.value().data;
  EXPECT_EQ(d[0], 0);        // far left
  EXPECT_EQ(d[7 * 4], 255);  // far right
  // Resampling can make greys between 40 and 220 near the edge, but after thresholding only 0 and
  // 255 remain.
  for (size_t i = 0; i < d.size(); i += 4) EXPECT_TRUE(d[i] == 0 || d[i] == 255);
}

TEST(Crop, SizesInsideAcrossAndBeyondTheEdges) {
  struct Case {
    uint32_t x, y, w, h;
    uint32_t out_w, out_h;
    bool all_zero;
  };
  // The frame is 20 x 10. Each side is clipped to the frame and then doubled, but never drops
  // below 1. When nothing of a side is left, the crop is all zero, even if the other side still
  // has pixels.
  const std::vector<Case> cases = {
      {2, 3, 5, 4, 10, 8, false},   // inside: 2w x 2h
      {17, 0, 10, 4, 6, 8, false},  // crosses the right edge: 2(W - x)
      {0, 8, 4, 5, 8, 4, false},    // crosses the bottom edge: 2(H - y)
      {20, 0, 5, 5, 1, 10, true},   // starts on the right edge
      {25, 2, 5, 3, 1, 6, true},    // starts beyond it
      {20, 10, 5, 5, 1, 1, true},   // beyond both edges
      {3, 3, 0, 2, 1, 4, true},     // zero width asked for
      {0, 0, 20, 10, 40, 20, false},
  };
  const CaptureImage frame = pattern_frame(20, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    const CaptureImage crop = crop_scaled(frame, c.x, c.y, c.w, c.h);
    EXPECT_EQ(crop.width, c.out_w);
    EXPECT_EQ(crop.height, c.out_h);
    ASSERT_EQ(crop.pixels.size(), size_t{c.out_w} * c.out_h * 4);
    if (c.all_zero) {
      EXPECT_EQ(crop.pixels, std::vector<uint8_t>(crop.pixels.size(), 0));
    }
  }
}

TEST(Crop, PlainFileKeepsTheStoredByteOrder) {
  TempDir dir;
  const std::string path = (dir / "p.png").string();
  save_plain(uniform_frame(5, 5, {10, 20, 30, 255}), 1, 1, 2, 2, path);
  // Colour type 6 is RGBA at 8 bits.
  EXPECT_EQ(depth_and_colour_type(path), std::make_pair(8, 6));
  const auto back = capture::read_png_rgba8(path);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back.value().data.size(), 4u * 4 * 4);
  // 10, 20, 30 are read back in the same order, so no channel is swapped on the way out.
  for (size_t i = 0; i < back.value().data.size(); i += 4) {
    EXPECT_EQ(
        std::vector<uint8_t>(back.value().data.begin() + i, back.value().data.begin() + i + 4),
        (std::vector<uint8_t>{10, 20, 30, 255}));
  }
}

// Straightforward double-precision Lanczos3 over the whole source, normalised over the
// pixels that exist, widened on a reduction.
double reference_kernel(double x) {
  // Lanczos3 is sinc(x) x sinc(x / 3) inside |x| < 3 and 0 outside. The limit at 0 is 1.
  if (x == 0) return 1;
  if (std::abs(x) >= 3) return 0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px * std::sin(px / 3) / (px / 3);
}

std::vector<uint8_t> reference_resize(const std::vector<uint8_t>& src, int sw, int sh, int ch,
                                      int dw, int dh) {
  std::vector<uint8_t> out(size_t(dw) * dh * ch);
  // sx and sy are source pixels per output pixel. On a reduction, fx and fy widen the kernel by
  // that ratio, so every source pixel still counts.
  const double sx = double(sw) / dw, sy = double(sh) / dh;
  const double fx = std::max(sx, 1.0), fy = std::max(sy, 1.0);
  for (int j = 0; j < dh; ++j) {
    for (int i = 0; i < dw; ++i) {
      for (int c = 0; c < ch; ++c) {
        double sum = 0, norm = 0;
        for (int v = 0; v < sh; ++v) {
          for (int u = 0; u < sw; ++u) {
            // Source and output pixel centres lie at +0.5, so the output pixel i sits at (i + 0.5)
            // x sx in source space.
            const double w = reference_kernel((u + 0.5 - (i + 0.5) * sx) / fx) *
                             reference_kernel((v + 0.5 - (j + 0.5) * sy) / fy);
            sum += w * src[(size_t(v) * sw + u) * ch + c];
            norm += w;
          }
        }
        // Dividing by norm renormalises over the pixels that exist at the edges. The clamp keeps
        // overshoot in 0..255 before rounding half up.
        const double value = std::min(255.0, std::max(0.0, sum / norm));
        out[(size_t(j) * dw + i) * ch + c] = static_cast<uint8_t>(std::floor(value + 0.5));
      }
    }
  }
  return out;
}

TEST(Crop, Lanczos3MatchesAnIndependentReference) {
  // A hard edge and a ramp: the overshoot of the kernel must be clamped, not wrapped.
  const CaptureImage frame = [] {
    CaptureImage f{5, 4, {}};
    const uint8_t rows[4][5] = {{0, 0, 255, 255, 255},
                                {10, 60, 120, 180, 240},
                                {255, 0, 255, 0, 255},
                                {33, 77, 99, 140, 201}};
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t v = rows[y][x];
        f.pixels.insert(f.pixels.end(),
                        {v, static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), 255});
      }
    }
    return f;
  }();
  const CaptureImage up = crop_scaled(frame, 0, 0, 5, 4);
  // A whole 5 x 4 crop is a plain doubling to 10 x 8, and it must equal the reference exactly.
  EXPECT_EQ(up.pixels, reference_resize(frame.pixels, 5, 4, 4, 10, 8));

  // A reduction as the classifier makes it, and an odd factor in each direction.
  const CaptureImage big = pattern_frame(23, 9);
  EXPECT_EQ(resize_lanczos3(big.pixels, 23, 9, 4, 7, 4),
            reference_resize(big.pixels, 23, 9, 4, 7, 4));
  EXPECT_EQ(resize_lanczos3(big.pixels, 23, 9, 4, 31, 5),
            reference_resize(big.pixels, 23, 9, 4, 31, 5));
}

// Enlargements taller than the rows one output row needs (so resampled rows are reused and
// replaced), widths whose rows end off the eight-value blocks, one and four channels, and
// reductions whose kernel spans many source pixels.
TEST(Crop, Lanczos3MatchesTheReferenceAtLargerSizes) {
  struct Case {
    uint32_t sw, sh, ch, dw, dh;
  };
  // The last case keeps the size at 13 x 10, which tests the resize where the ratio is 1.
  for (const Case c : {Case{18, 13, 4, 36, 26}, Case{9, 17, 4, 18, 34}, Case{21, 11, 1, 42, 22},
                       Case{19, 15, 1, 7, 4}, Case{31, 14, 4, 6, 5}, Case{13, 10, 1, 13, 10}}) {
    // Four-byte pattern pixels, read as c.ch channels.
    std::vector<uint8_t> src = pattern_frame(c.sw, c.sh).pixels;
    // Truncating the four-byte pixels to c.ch channels per pixel gives a single-channel image its
    // own pattern.
    src.resize(size_t{c.sw} * c.sh * c.ch);
    EXPECT_EQ(resize_lanczos3(src, c.sw, c.sh, c.ch, c.dw, c.dh),
              reference_resize(src, int(c.sw), int(c.sh), int(c.ch), int(c.dw), int(c.dh)))
        << c.sw << "x" << c.sh << "x" << c.ch << " to " << c.dw << "x" << c.dh;
  }
}

TEST(Crop, CropOfAnOffsetRegionTakesItsOwnPixels) {
  const CaptureImage frame = pattern_frame(12, 9);
  CaptureImage cut{4, 3, {}};
  for (uint32_t y = 5; y < 8; ++y) {
    const auto row = frame.pixels.begin() + (y * 12 + 6) * 4;
    // Row y, columns 6 to 9, is 4 pixels or 16 bytes. The crop must resample only these, which
    // shows that pixels outside the region never enter the kernel.
    cut.pixels.insert(cut.pixels.end(), row, row + 16);
  }
  EXPECT_EQ(crop_scaled(frame, 6, 5, 4, 3).pixels, reference_resize(cut.pixels, 4, 3, 4, 8, 6));
}

TEST(Crop, AFileThatCannotBeWrittenIsAFatalStop) {
  TempDir dir;
  // The "missing" folder is never created, so every saver fails on open.
  const std::string path = (dir / "missing" / "scr_head.png").string();
  using Saver =
      void (*)(const CaptureImage&, uint32_t, uint32_t, uint32_t, uint32_t, const std::string&);
  for (Saver save : {Saver{save_gray16}, Saver{save_binarized}, Saver{save_plain}}) {
    try {
      save(uniform_frame(4, 4, {1, 2, 3, 255}), 0, 0, 2, 2, path);
      ADD_FAILURE() << "no fatal stop";
    } catch (const FatalError& e) {
      // The message must carry the system text for ENOENT.
      EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
    }
  }
}

TEST(Crop, SaveCropWritesTheRegionWithItsSaver) {
  TempDir dir;
  const std::string folder = dir.path().string() + "/";
  const CaptureImage frame = uniform_frame(10, 10, {9, 9, 9, 255});
  // The region is 4 x 2 at (2, 3) with the plain saver. Doubled it gives the 8 x 4 RGBA file
  // checked below.
  const CropRegion region{"con", "scr_status_con.png", 2, 3, 4, 2, CropSaver::kPlain};
  // save_crop returns the folder joined with the region's file name.
  EXPECT_EQ(save_crop(frame, region, folder), folder + "scr_status_con.png");
  EXPECT_EQ(depth_and_colour_type(folder + "scr_status_con.png"), std::make_pair(8, 6));
  const auto back = capture::read_png_rgba8(folder + "scr_status_con.png");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value().width, 8u);
  EXPECT_EQ(back.value().height, 4u);
}

}  // namespace
}  // namespace vexscan
