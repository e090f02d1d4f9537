/*
 * Tests for reading the condition word. condition_of maps three stored colour bytes to a word when
 * they fall inside one of the colour boxes. read_condition reads only pixel (5, 5) of the status
 * crop file and passes its first three bytes to that mapping. An image too small to hold that
 * pixel gives no word, and a file that does not decode stops the run.
 */
#include "condition.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fatal_stop.hpp"
#include "png_file.hpp"
#include "temp_dir.hpp"

namespace vexscan {
namespace {

using tallivex_test::TempDir;

TEST(Condition, ColourBoxesOnStoredBytes) {
  // The cases probe the edges of each box. For best, 173 is still inside and 174 is not, and for
  // bad, 15 is inside and 31 is not. The tolerance is about 15 either side.
  const struct {
    uint8_t c0, c1, c2;
    const char* word;
  } cases[] = {
      {158, 127, 245, kConditionBest},
      {173, 142, 230, kConditionBest},
      {174, 142, 230, ""},
      {143, 112, 255, kConditionBest},
      {65, 170, 245, kConditionGood},
      {24, 214, 245, kConditionNormal},
      {245, 171, 15, kConditionBad},
      {245, 171, 31, ""},
      {230, 156, 0, kConditionBad},
      {245, 128, 200, kConditionWorst},
      {245, 150, 200, ""},
      {255, 143, 215, kConditionWorst},
      {245, 127, 158, ""},  // screen order instead of stored order
      {128, 128, 128, ""},
      {255, 255, 255, ""},
      {0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(condition_of(c.c0, c.c1, c.c2), c.word)
        << int{c.c0} << "," << int{c.c1} << "," << int{c.c2};
  }
}

// Writes an all-zero RGBA image with one pixel set, or none if (px, py) lies outside. The file
// name is always scr_status_con.png.
std::string write_rgba(const TempDir& dir, uint32_t w, uint32_t h, uint32_t px, uint32_t py,
                       std::vector<uint8_t> pixel) {
  capture::PngImage png{w, h, capture::PngColor::kRgba, 8, std::vector<uint8_t>(w * h * 4, 0)};
  if (px < w && py < h) std::copy(pixel.begin(), pixel.end(), png.data.begin() + (py * w + px) * 4);
  const std::string path = (dir / "scr_status_con.png").string();
  EXPECT_TRUE(capture::write_png(path, png).ok());
  return path;
}

TEST(Condition, ReadsPixelFiveFiveOfTheFile) {
  TempDir dir;
  // The file bytes 245, 128, 200 give the same word as condition_of with those bytes, so they are
  // passed on in file order.
  EXPECT_EQ(read_condition(write_rgba(dir, 8, 7, 5, 5, {245, 128, 200, 255})), kConditionWorst);
  // Only (5, 5) counts: the same colour one pixel off gives nothing.
  EXPECT_EQ(read_condition(write_rgba(dir, 8, 7, 4, 5, {245, 128, 200, 255})), "");
  EXPECT_EQ(read_condition(write_rgba(dir, 6, 6, 5, 5, {65, 170, 245, 255})), kConditionGood);
}

TEST(Condition, ImageSmallerThanSixBySixHasNoCondition) {
  TempDir dir;
  // A width of 5 has no column 5, so the pixel at (5, 5) does not exist.
  EXPECT_EQ(read_condition(write_rgba(dir, 5, 6, 4, 5, {65, 170, 245, 255})), "");
  EXPECT_EQ(read_condition(write_rgba(dir, 6, 5, 5, 4, {65, 170, 245, 255})), "");
  EXPECT_EQ(read_condition(write_rgba(dir, 1, 1, 0, 0, {65, 170, 245, 255})), "");
}

TEST(Condition, UndecodableFileIsAFatalStop) {
  TempDir dir;
  tallivex_test::write_file(dir / "bad.png", "no picture");
  // A file that is missing and one that is not a picture both throw FatalError rather than giving
  // an empty word.
  EXPECT_THROW(read_condition((dir / "bad.png").string()), FatalError);
  EXPECT_THROW(read_condition((dir / "missing.png").string()), FatalError);
}

}  // namespace
}  // namespace vexscan
