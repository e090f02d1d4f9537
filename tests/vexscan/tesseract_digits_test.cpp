/*
 * Tests the digit path from raw OCR text and the runner that produces that text. fix_up_digits
 * maps look-alike characters to digits, and keep_digits then drops everything else.
 * ocr_digits_tesseract runs whatever sits at bin/Tesseract-OCR/tesseract under the current folder.
 * The fixture therefore places there either a link to the system tesseract or a shell script that
 * fakes it, so the tests can check the arguments, the input and each fatal stop.
 */
#include "tesseract_digits.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "crop.hpp"
#include "fatal_stop.hpp"
#include "temp_dir.hpp"
#include "text_image.hpp"

namespace vexscan {
namespace {

namespace fs = std::filesystem;
using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// "?9" gives "79" and "z0Z" gives "202", so ? maps to 7 and both z and Z map to 2, while spaces,
// signs, a form feed and full-width digits are dropped.
TEST(TesseractDigits, FixUpsAndDigitTexts) {
  const struct {
    const char* raw;
    const char* digits;
  } cases[] = {
      {"1O5\n", "105"}, {"H23", "123"}, {"?9", "79"},        {"z0Z", "202"}, {" 8 7 6 ", "876"},
      {"abc xyw", ""},  {"o\f", "0"},   {"-12+3,4", "1234"}, {"１２３", ""}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keep_digits(fix_up_digits(c.raw)), c.digits) << '"' << c.raw << '"';
  }
  // With no mapping the O is simply dropped, giving "15" instead of "105", so the fix-up has to
  // run before the filter.
  EXPECT_EQ(keep_digits("1O5"), "15");  // the filter alone replaces nothing
}

// Runs each test in a fresh current folder, where bin/Tesseract-OCR/tesseract is looked up,
// with a work folder whose name holds a space.
class TesseractRun : public testing::Test {
 protected:
  // The old folder is saved before the switch so TearDown can return to it; work_ ends in a slash
  // because "ret" is appended to it to form the output base, as the argument check below shows.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    work_ = (dir_ / "work folder").string() + "/";
    fs::create_directories(work_);
  }
  void TearDown() override { fs::current_path(previous_); }

  // Without link, the text itself becomes the program and is made owner-executable so the shell
  // line in it can run.
  void install_program(const std::string& script_or_target, bool link) {
    fs::create_directories("bin/Tesseract-OCR");
    if (link) {
      fs::create_symlink(script_or_target, kTesseractProgram);
    } else {
      write_file(kTesseractProgram, script_or_target);
      fs::permissions(kTesseractProgram, fs::perms::owner_all);
    }
  }

  // The message of the fatal stop that fn raises, or "" when it returns.
  template <class Fn>
  static std::string fatal_message(Fn fn) {
    // Only FatalError is caught, so any other exception still fails the test.
    try {
      fn();
    } catch (const FatalError& e) {
      return e.what();
    }
    return {};
  }

  TempDir dir_;
  fs::path previous_;
  std::string work_;
};

// Needs the system tesseract; each of the three savers must read the rendered "1234" back exactly.
TEST_F(TesseractRun, ReadsRenderedDigitsFromEachSaver) {
  install_program("/usr/bin/tesseract", true);
  const std::string screen = (dir_ / "screen.png").string();
  tallivex_test::render_text_png(screen, "1234", tallivex_test::kDigitFont, 24, 16);
  const capture::CaptureImage frame = tallivex_test::frame_from_png(screen);
  ASSERT_GT(frame.width, 0u);
  const struct {
    const char* name;
    CropSaver saver;
  } savers[] = {{"gray16", CropSaver::kGray16},
                {"binarized", CropSaver::kBinarized},
                {"plain", CropSaver::kPlain}};
  for (const auto& s : savers) {
    SCOPED_TRACE(s.name);
    const CropRegion region{s.name,          "scr_status_spd.png", 4,      4,
                            frame.width - 8, frame.height - 8,     s.saver};
    const std::string path = save_crop(frame, region, work_);
    EXPECT_EQ(ocr_digits_tesseract(path, work_), "1234");
  }
}

// The script prints chatter and noise, but it writes "H2?" only to its second argument plus
// ".txt"; only that file is read, and it is fixed up to "127".
TEST_F(TesseractRun, PassesExactlyFourArgumentsAndEmptyInput) {
  // Records its arguments one per line and what it got on standard input.
  install_program(
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\ncat > stdin.txt\n"
      "echo chatter\necho noise >&2\nprintf 'H2?\\n' > \"$2.txt\"\n",
      false);
  const std::string crop = work_ + "scr_status_spd.png";
  EXPECT_EQ(ocr_digits_tesseract(crop, work_), "127");
  EXPECT_EQ(read_file("args.txt"), crop + "\n" + work_ + "ret\n-l\neng\n");
  EXPECT_EQ(read_file("stdin.txt"), "");
}

TEST_F(TesseractRun, MissingProgramIsAFatalStopFailed) {
  const std::string message = fatal_message([&] { ocr_digits_tesseract(work_ + "x.png", work_); });
  EXPECT_EQ(message, std::string(kTesseractStartFailed) + ": " + std::strerror(ENOENT));
}

TEST_F(TesseractRun, NoOutputIsAFatalStopReason) {
  install_program("#!/bin/sh\nexit 0\n", false);
  const std::string message = fatal_message([&] { ocr_digits_tesseract(work_ + "x.png", work_); });
  EXPECT_EQ(message.rfind(std::string(kTesseractOutputUnreadable) + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
}

// The output of an earlier run is removed first, so a run that writes none is the stop for an
// unreadable output, never a reading of the old text.
TEST_F(TesseractRun, NoOutputIsAFatalStopReasonEvenWithAnEarlierFile) {
  // Exit status 3 alone is not the reason given, and the stale "8 7 6" is deleted rather than
  // read.
  install_program("#!/bin/sh\nexit 3\n", false);
  write_file(work_ + "ret.txt", "8 7 6\n");
  const std::string message = fatal_message([&] { ocr_digits_tesseract(work_ + "x.png", work_); });
  EXPECT_EQ(message.rfind(std::string(kTesseractOutputUnreadable) + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
  EXPECT_FALSE(std::filesystem::exists(work_ + "ret.txt"));
}

TEST_F(TesseractRun, AnEarlierOutputThatCannotBeRemovedIsAFatalStopReason) {
  install_program("#!/bin/sh\necho 876 > \"$2.txt\"\n", false);
  // A non-empty folder named ret.txt cannot be removed, so the run stops before the script's 876
  // is ever read.
  std::filesystem::create_directories(work_ + "ret.txt/inside");
  const std::string message = fatal_message([&] { ocr_digits_tesseract(work_ + "x.png", work_); });
  EXPECT_EQ(
      message.rfind(
          std::string(kTesseractOutputUnreadable) + ": cannot remove " + work_ + "ret.txt", 0),
      0u)
      << message;
}

TEST_F(TesseractRun, MalformedUtf8OutputIsAFatalStopReason) {
  // The byte after "12" is not valid UTF-8, so the text is refused rather than filtered down to
  // "12".
  install_program("#!/bin/sh\nprintf '12\\377' > \"$2.txt\"\n", false);
  const std::string message = fatal_message([&] { ocr_digits_tesseract(work_ + "x.png", work_); });
  EXPECT_EQ(message.rfind(std::string(kTesseractOutputUnreadable) + ": ", 0), 0u) << message;
}

}  // namespace
}  // namespace vexscan
