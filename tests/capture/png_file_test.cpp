/*
 * Round-trips small images through write_png and read_png_rgba8. Each file must keep the bit depth
 * and PNG colour type it was asked for, and the reader must hand back 8-bit RGBA whatever form was
 * stored. Both packings run over the same cases. A Python decoder checks that 16-bit samples,
 * given in host order, reach it with their value intact. Further cases check that an existing file
 * is replaced, and that failures carry the path and the system's error text and leave no file
 * behind when the data is too short.
 */
#include "png_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"

namespace capture {
namespace {

using tallivex_test::read_file;
using tallivex_test::run_process;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// IHDR is the first chunk: 8 signature bytes, length, type, width, height, depth, colour type.
struct IhdrBytes {
  // Byte 24: the signature, length, type, width and height come before it, 8+4+4+4+4 bytes.
  int bit_depth;
  int color_type;
};

IhdrBytes ihdr_of(const std::string& file) {
  // 26 bytes are needed to reach the colour type; the chunk type follows the signature and the
  // length field, at offset 12.
  EXPECT_GE(file.size(), 26u);
  EXPECT_EQ(file.substr(12, 4), "IHDR");
  return {static_cast<uint8_t>(file[24]), static_cast<uint8_t>(file[25])};
}

// Gives the 16-bit values as two bytes each in machine order. The writer puts them in PNG's
// big-endian order, as the Python check confirms.
std::vector<uint8_t> gray16_samples(const std::vector<uint16_t>& values) {
  std::vector<uint8_t> data(values.size() * 2);
  std::memcpy(data.data(), values.data(), data.size());  // host order, as the writer expects
  return data;
}

struct RoundTrip {
  const char* name;
  PngImage image;
  int color_type;
  std::vector<uint8_t> rgba;  // what the reader gives back
};

TEST(PngFile, WritesTheExactFormAndReadsItBackAsRgba8) {
  // Colour type 0 is PNG gray and 6 is RGBA. Gray comes back as equal R, G and B with alpha 255.
  // The 16-bit gray 257*54 = 13878 reads back as 54, and 65535 as 255.
  const std::vector<RoundTrip> cases = {
      {"gray8", {2, 1, PngColor::kGray, 8, {0, 200}}, 0, {0, 0, 0, 255, 200, 200, 200, 255}},
      {"gray16",
       {1, 2, PngColor::kGray, 16, gray16_samples({257 * 54, 65535})},
       0,
       {54, 54, 54, 255, 255, 255, 255, 255}},
      {"rgba8",
       {2, 1, PngColor::kRgba, 8, {10, 20, 30, 255, 1, 2, 3, 0}},
       6,
       {10, 20, 30, 255, 1, 2, 3, 0}},
  };
  TempDir dir;
  for (const auto packing : {PngPacking::kDefault, PngPacking::kFast})
    for (const RoundTrip& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (packing == PngPacking::kFast ? " fast" : " default"));
      const std::string path = (dir / (std::string(c.name) + ".png")).string();
      // Stops this pass so a failed write is not followed by parsing a file that is not there.
      ASSERT_TRUE(write_png(path, c.image, packing).ok());
      const IhdrBytes ihdr = ihdr_of(read_file(path));
      EXPECT_EQ(ihdr.bit_depth, c.image.bit_depth);
      EXPECT_EQ(ihdr.color_type, c.color_type);

      const Result<PngImage> back = read_png_rgba8(path);
      ASSERT_TRUE(back.ok()) << back.error().message;
      EXPECT_EQ(back.value().width, c.image.width);
      EXPECT_EQ(back.value().height, c.image.height);
      EXPECT_EQ(back.value().color, PngColor::kRgba);
      EXPECT_EQ(back.value().bit_depth, 8);
      EXPECT_EQ(back.value().data, c.rgba);
    }
}

// An outside decoder sees the 16-bit samples with their value intact (stored big-endian).
TEST(PngFile, SixteenBitSamplesKeepTheirValueForAnotherReader) {
  TempDir dir;
  const std::string path = (dir / "g16.png").string();
  // 0x1234 is 4660 and 0xfe00 is 65024 as a decoder reads them.
  ASSERT_TRUE(write_png(path, {3, 1, PngColor::kGray, 16, gray16_samples({0x1234, 1, 0xfe00})}));
  // Needs python3 with PIL at that path; the exit-code check prints its stderr if either is
  // missing.
  const auto r = run_process({"/usr/bin/python3", "-c",
                              "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                              "print(list(im.getdata()))",
                              path});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[4660, 1, 65024]\n");
}

TEST(PngFile, ReplacesAnExistingLargerFile) {
  TempDir dir;
  const auto path = dir / "x.png";
  write_file(path, std::string(100000, 'x'));
  ASSERT_TRUE(write_png(path.string(), {1, 1, PngColor::kGray, 8, {7}}).ok());
  // A file that kept the old 100000 bytes past the new data would fail this size check.
  EXPECT_LT(std::filesystem::file_size(path), 1000u);
  const auto back = read_png_rgba8(path.string());
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(back.value().data, (std::vector<uint8_t>{7, 7, 7, 255}));
}

TEST(PngFile, FailuresDescribeWhatWentWrong) {
  TempDir dir;
  const std::string missing_folder = (dir / "nope" / "x.png").string();
  const auto w = write_png(missing_folder, {1, 1, PngColor::kGray, 8, {7}});
  ASSERT_FALSE(w.ok());
  // The folder "nope" was never made, so the message must carry both the path and the system's
  // text for ENOENT.
  EXPECT_NE(w.error().message.find(missing_folder), std::string::npos) << w.error().message;
  EXPECT_NE(w.error().message.find(std::strerror(ENOENT)), std::string::npos);

  const auto r = read_png_rgba8(missing_folder);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find(std::strerror(ENOENT)), std::string::npos);

  write_file(dir / "text.png", "not a picture at all");
  const auto bad = read_png_rgba8((dir / "text.png").string());
  EXPECT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().message.empty());

  // Data that does not match the stated size is refused instead of read past its end.
  EXPECT_FALSE(write_png((dir / "short.png").string(), {2, 2, PngColor::kRgba, 8, {1, 2, 3}}).ok());
  // A 2x2 RGBA8 image needs 16 bytes and only 3 are given; the refusal must leave no file at the
  // path.
  EXPECT_FALSE(std::filesystem::exists(dir / "short.png"));
}

}  // namespace
}  // namespace capture
