#include "complete_screen.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "geometry.hpp"
#include "png_file.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"

namespace vexscan {
namespace {

namespace fs = std::filesystem;
using tallivex_test::read_file;
using tallivex_test::TempDir;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 1138;  // the game's own area: a 640 x 1168 frame at 96 DPI
constexpr int kDpi = 96;

// A drawn screen (the game's own area) as the capture hands it over: below the title bar's
// black rows, its pixels in B, G, R, A order.
capture::CaptureImage frame_of(const fs::path& png) {
  auto image = capture::read_png_rgba8(png.string());
  if (!image.ok()) throw std::runtime_error(png.string() + ": " + image.error().description());
  const auto rows = static_cast<uint32_t>(title_bar_height(kDpi));
  capture::CaptureImage frame{image.value().width, image.value().height + rows, {}};
  for (uint32_t i = 0; i < frame.width * rows; ++i)
    frame.pixels.insert(frame.pixels.end(), {0, 0, 0, 255});
  const std::vector<uint8_t>& rgba = image.value().data;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    frame.pixels.insert(frame.pixels.end(), {rgba[i + 2], rgba[i + 1], rgba[i], rgba[i + 3]});
  }
  return frame;
}

// Runs in a base folder laid out as installed, where the OCR program is looked up.
class CompleteScreen : public testing::Test {
 protected:
  void SetUp() override {
    tallivex_test::lay_out_scanner_base(base_.path());
    previous_ = fs::current_path();
    fs::current_path(base_.path());
    fs::create_directories(base_ / "work");
    fs::create_directories(base_ / "out");
  }
  void TearDown() override { fs::current_path(previous_); }

  // Draws a training-complete screen showing `values` (five; "" leaves a line empty) and skill.
  capture::CaptureImage draw(const std::string& name, const std::vector<std::string>& values,
                             const std::string& skill) {
    std::string list;
    for (const std::string& v : values) list += (list.empty() ? "\"" : ",\"") + v + "\"";
    const fs::path png = base_ / (name + ".png");
    tallivex_test::draw_screens(base_ / (name + ".json"),
                                "[{\"out\":\"" + png.string() +
                                    "\",\"kind\":\"complete\",\"width\":" + std::to_string(kWidth) +
                                    ",\"height\":" + std::to_string(kHeight) +
                                    ",\"dpi\":" + std::to_string(kDpi) + ",\"final_values\":[" +
                                    list + "],\"final_skill\":\"" + skill + "\"}]");
    return frame_of(png);
  }

  TempDir base_;
  fs::path previous_;
};

// The reader answers what came of the poll and leaves ending the run to its caller.
TEST_F(CompleteScreen, AnswersWhetherItsRowWasWritten) {
  const struct {
    const char* name;
    std::vector<std::string> values;
    const char* log;  // below the base folder
    CompleteOutcome outcome;
    const char* out;
    const char* row;  // nullptr: no log file
  } cases[] = {
      {"five values",
       {"1200", "987", "1103", "456", "805"},
       "out/run.tsv",
       CompleteOutcome::kWritten,
       "Complete!\n",
       "育成完了\t1200\t987\t1103\t456\t805\t1580\t\n"},
      {"four readable values",
       {"1200", "987", "", "456", "805"},
       "out/run.tsv",
       CompleteOutcome::kNotWritten,
       "",
       nullptr},
      {"no log folder",
       {"1200", "987", "1103", "456", "805"},
       "missing/run.tsv",
       CompleteOutcome::kNotWritten,
       "Error: No such file or directory\n",
       nullptr},
  };
  for (const auto& c : cases) {
    const capture::CaptureImage frame = draw(c.name, c.values, "1580");
    const fs::path log = base_ / c.log;
    fs::remove(log);
    testing::internal::CaptureStdout();
    const CompleteOutcome outcome =
        read_complete_screen(frame, make_geometry(frame.width, frame.height, kDpi),
                             (base_ / "work").string() + "/", log.string());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
    EXPECT_EQ(outcome, c.outcome) << c.name;
    if (c.row) {
      EXPECT_EQ(read_file(log), c.row) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(log)) << c.name;
    }
  }
}

}  // namespace
}  // namespace vexscan
