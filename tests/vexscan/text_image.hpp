// Test pictures of text: drawn with a Debian font by Python's PIL into a PNG, loaded as a frame.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "capture.hpp"
#include "png_file.hpp"
#include "process.hpp"

namespace tallivex_test {

inline constexpr char kDigitFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline constexpr char kJapaneseFont[] = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// Black text on white, `padding` pixels of margin; lines split at "\n".
inline void render_text_png(const std::string& path, const std::string& text,
                            const std::string& font, int size, int padding = 12) {
  static constexpr char kScript[] = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
out, font_path, size, pad, text = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
font = ImageFont.truetype(font_path, size)
box = ImageDraw.Draw(Image.new("RGB", (1, 1))).multiline_textbbox((0, 0), text, font=font, spacing=size // 2)
im = Image.new("RGB", (box[2] + 2 * pad, box[3] + 2 * pad), "white")
ImageDraw.Draw(im).multiline_text((pad, pad), text, font=font, fill="black", spacing=size // 2)
im.save(out)
)";
  const RunResult r = run_process({"/usr/bin/python3", "-c", kScript, path, font,
                                   std::to_string(size), std::to_string(padding), text});
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// A PNG as a captured frame: its R, G, B, A samples stored as B, G, R, A.
inline capture::CaptureImage frame_from_png(const std::string& path) {
  const auto png = capture::read_png_rgba8(path);
  EXPECT_TRUE(png.ok()) << png.error().message;
  if (!png.ok()) return {};
  capture::CaptureImage frame{png.value().width, png.value().height, png.value().data};
  for (size_t i = 0; i < frame.pixels.size(); i += 4)
    std::swap(frame.pixels[i], frame.pixels[i + 2]);
  return frame;
}

}  // namespace tallivex_test
