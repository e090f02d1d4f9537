/*
 * Exercises the Japanese OCR path end to end: text is rendered with a Japanese font into a PNG,
 * cut out by save_crop with one of the crop savers, and read back through the engine. The tests
 * check that ASCII and ideographic spaces are removed, that multi-line output is joined, that the
 * digit reader keeps only ASCII digits, and that every failure gives an empty string with nothing
 * on stderr. A missing Japanese data file must make create_ocr_engine return null silently.
 */
#include "japanese_ocr.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "crop.hpp"
#include "temp_dir.hpp"
#include "tesseract_digits.hpp"
#include "text_image.hpp"
#include "unicode_text.hpp"

namespace vexscan {
namespace {

using tallivex_test::TempDir;

// The system tessdata folder; the missing-data test links only eng.traineddata from here into its
// own data folder.
constexpr char kTessdata[] = "/usr/share/tesseract-ocr/5/tessdata";

class JapaneseOcr : public testing::Test {
 protected:
  // Renders text and saves it the way the screen readers do, as an enlarged crop.
  std::string crop_of(const std::string& text, CropSaver saver) {
    // The crop covers the whole rendered frame from (0, 0), so the saved file is the entire text
    // image passed through the chosen saver. The return value of save_crop is the path that the
    // readers take.
    const std::string screen = (dir_ / "screen.png").string();
    tallivex_test::render_text_png(screen, text, tallivex_test::kJapaneseFont, 20, 10);
    const capture::CaptureImage frame = tallivex_test::frame_from_png(screen);
    // Every call uses the same event crop file name, so a second crop in one test overwrites the
    // first in dir_.
    const CropRegion region{"event",     "scr_ikusei_event.png", 0,    0,
                            frame.width, frame.height,           saver};
    return save_crop(frame, region, dir_.path().string() + "/");
  }

  TempDir dir_;
};

TEST_F(JapaneseOcr, SpacesOfBothWidthsAreRemoved) {
  // The first text holds one ASCII space and one U+3000 ideographic space, and both must vanish.
  EXPECT_EQ(ocr_text_windows(crop_of("育成 イベント　名前", CropSaver::kGray16)),
            "育成イベント名前");
  EXPECT_EQ(ocr_text_windows(crop_of("トレーニング　成功", CropSaver::kBinarized)),
            "トレーニング成功");
}

TEST_F(JapaneseOcr, TwoLinesRunTogether) {
  const std::string path = crop_of("友情\nトレーニング", CropSaver::kGray16);
  // recognize_file keeps the line break between the two lines, while ocr_text_windows joins them.
  EXPECT_NE(recognize_file(path).find('\n'), std::string::npos);
  EXPECT_EQ(ocr_text_windows(path), "友情トレーニング");
}

TEST_F(JapaneseOcr, DigitsKeepOnlyAsciiDigits) {
  // The U+2212 minus sign is dropped, leaving only the ASCII digit.
  EXPECT_EQ(ocr_digits_windows(crop_of("−5", CropSaver::kGray16)), "5");
  EXPECT_EQ(ocr_digits_windows(crop_of("友情トレーニング", CropSaver::kGray16)), "");
  // This engine reads full-width digit glyphs as ASCII digits, so the filter itself is
  // checked on a text that holds only full-width ones.
  EXPECT_EQ(keep_digits(remove_white_space("１２\u3000３")), "");
}

TEST_F(JapaneseOcr, EveryFailureGivesTheEmptyTextQuietly) {
  const std::string real = crop_of("名前", CropSaver::kGray16);
  // The file has a .png name but text content, so reading it fails at decoding rather than at
  // opening.
  tallivex_test::write_file(dir_ / "text.png", "no picture here");
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing file", (dir_ / "missing.png").string()},
      {"not a picture", (dir_ / "text.png").string()},
      {"relative path", std::filesystem::relative(real).string()},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Stderr is captured around all three readers, so any message from the engine or the image
    // loader fails the case.
    testing::internal::CaptureStderr();
    EXPECT_EQ(recognize_file(c.path), "");
    EXPECT_EQ(ocr_text_windows(c.path), "");
    EXPECT_EQ(ocr_digits_windows(c.path), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(ocr_text_windows(real), "名前");  // the engine still works after the failures
}

TEST_F(JapaneseOcr, MissingJapaneseDataFailsTheEngineWithoutAWordOnStandardError) {
  // A data folder holding English only, as on a system without the Japanese package.
  const std::filesystem::path data = dir_ / "tessdata";
  std::filesystem::create_directories(data);
  std::filesystem::create_symlink(std::filesystem::path(kTessdata) / "eng.traineddata",
                                  data / "eng.traineddata");
  // TESSDATA_PREFIX is saved here and restored right after create_ocr_engine and before any check,
  // so later tests see the system data again even if this one fails.
  const char* previous = std::getenv("TESSDATA_PREFIX");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TESSDATA_PREFIX", data.c_str(), 1);
  testing::internal::CaptureStderr();
  const auto engine = create_ocr_engine();
  const std::string err = testing::internal::GetCapturedStderr();
  if (previous != nullptr) {
    ::setenv("TESSDATA_PREFIX", saved.c_str(), 1);
  } else {
    ::unsetenv("TESSDATA_PREFIX");
  }
  // A null engine is how create_ocr_engine reports that it could not start.
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(err, "");
}

TEST_F(JapaneseOcr, AFreshEngineReadsTheSameAsTheKeptOne) {
  const std::string path = crop_of("育成イベント", CropSaver::kPlain);
  const auto engine = create_ocr_engine();
  ASSERT_NE(engine, nullptr);
  // recognize_bitmap on a newly made engine and ocr_text_windows must read the same text from one
  // plain crop.
  EXPECT_EQ(remove_white_space(recognize_bitmap(*engine, path)), "育成イベント");
  EXPECT_EQ(ocr_text_windows(path), "育成イベント");
}

}  // namespace
}  // namespace vexscan
