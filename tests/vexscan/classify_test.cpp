/*
 * Tests for screen classification. They cover the decision made from the training and complete
 * match scores, which file names count as templates and of which kind, the head crop of a window,
 * and the normalised squared-difference score. The ClassifyScreen fixture runs classify_screen end
 * to end in a temporary current folder: it writes the head crop, then copies that crop into the
 * templates folder to act as a template. A last test checks that read_template_png decodes only
 * regular files whose claimed size stays within the limits.
 */
#include "classify.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "fatal_stop.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"

namespace vexscan {
namespace {

namespace fs = std::filesystem;
using tallivex_test::TempDir;

TEST(Classify, DecisionOnTheTwoScores) {
  // The next float above 0.17f. It shows that 0.17 itself is accepted and anything past it is not.
  const float above = std::nextafter(0.17f, 1.0f);
  // A lower score is a closer match. A score counts only when it is at most 0.17, and the smaller
  // counting score wins, with ties going to training. For example, 0.16 against 0.18 is training
  // because 0.18 does not count, while 1.0 against 0.17 is complete.
  const struct {
    float training, complete;
    const char* kind;
  } cases[] = {
      {0.12f, 0.10f, kScreenComplete}, {0.10f, 0.12f, kScreenTraining},
      {0.15f, 0.15f, kScreenTraining}, {1.0f, 0.16f, kScreenComplete},
      {0.16f, 0.18f, kScreenTraining}, {0.2f, 0.2f, kScreenOther},
      {1.0f, 0.17f, kScreenComplete},  {0.17f, 1.0f, kScreenTraining},
      {0.17f, 0.17f, kScreenTraining}, {1.0f, above, kScreenOther},
      {above, 1.0f, kScreenOther},     {1.0f, 1.0f, kScreenOther},
      {0.0f, 0.0f, kScreenTraining},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify(c.training, c.complete), c.kind) << c.training << " / " << c.complete;
  }
}

TEST(Classify, TemplateNames) {
  const struct {
    const char* name;
    bool is_template;
    // A template must end in ".png" with the case as written. The kind comes from the word the
    // name begins with, also case-sensitive, so "ikusei_complete.png" is training and "Ikusei.png"
    // is a template that is ignored.
    TemplateKind kind;
  } cases[] = {
      {"ikusei_complete.png", true, TemplateKind::kTraining},
      {"complete_ikusei.png", true, TemplateKind::kComplete},
      {"training.png", true, TemplateKind::kTraining},
      {"Ikusei.png", true, TemplateKind::kIgnored},
      {"ikusei.PNG", false, TemplateKind::kTraining},
      {"ikusei.png.bak", false, TemplateKind::kTraining},
      {"head.png", true, TemplateKind::kIgnored},
      {"", false, TemplateKind::kIgnored},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_template_name(c.name), c.is_template) << c.name;
    EXPECT_EQ(template_kind(c.name), c.kind) << c.name;
  }
}

TEST(Classify, HeadRegionOfAFullHdWindow) {
  // 1080 x 1950 at 96 DPI: T = 30, D = 1920.
  const CropRegion head = head_region(make_geometry(1080, 1950, 96));
  EXPECT_EQ(head.x, 18);  // floor(18.576)
  EXPECT_EQ(head.y, 48);  // 30 + floor(18.7776)
  // A quarter of the 1080 width.
  EXPECT_EQ(head.w, 270u);
  EXPECT_EQ(head.h, 40u);  // floor(40.95)
  EXPECT_EQ(head.file_name, "scr_head.png");
  EXPECT_EQ(head.saver, CropSaver::kGray16);
}

TEST(Classify, ScoreIsTheNormalisedSquaredDifference) {
  // a's squares sum to 100 + 400 = 500 and b's to 169 + 256 = 425. These are the two factors under
  // the root.
  const GreyImage a{2, 1, {10, 20}};
  const GreyImage b{2, 1, {13, 16}};
  // (9 + 16) / sqrt(500 * 425)
  EXPECT_FLOAT_EQ(match_score(a, b), static_cast<float>(25 / std::sqrt(500.0 * 425.0)));
  EXPECT_EQ(match_score(a, a), 0.0f);
  // A black probe cannot be normalised: the plain sum stands.
  EXPECT_EQ(match_score({2, 1, {0, 0}}, b), 425.0f);
  // With no pixels both sums are 0, and 0 / 0 gives NaN.
  EXPECT_TRUE(std::isnan(match_score({0, 0, {}}, {0, 0, {}})));
}

// A frame of 600 x 400 whose head strip shows a pattern; other screens show another one.
capture::CaptureImage screen(bool training_like) {
  // A white 600 x 400 frame. Only rows 30 to 49 and columns 0 to 199 are drawn over, which covers
  // the head strip just below the 30-row title strip at 96 DPI.
  capture::CaptureImage f{600, 400, std::vector<uint8_t>(600 * 400 * 4, 255)};
  for (uint32_t y = 30; y < 50; ++y) {
    for (uint32_t x = 0; x < 200; ++x) {
      // Training-like frames get vertical stripes 12 pixels wide. Other frames get a slanted
      // pattern, so their head crops differ clearly.
      const bool dark = training_like ? ((x / 12) % 2 == 0) : ((x / 5 + y / 3) % 3 == 0);
      uint8_t* p = &f.pixels[(y * 600 + x) * 4];
      p[0] = p[1] = p[2] = dark ? 40 : 230;
    }
  }
  return f;
}

// Runs in a fresh current folder, where bin/templates is looked up.
class ClassifyScreen : public testing::Test {
 protected:
  void SetUp() override {
    // kTemplatesFolder is a relative path, so each test must run from its own empty folder. The
    // current path is process-wide, which is why TearDown puts it back.
    previous_ = fs::current_path();
    fs::current_path(dir_.path());
    fs::create_directories("work");
    // The trailing slash is needed because paths are formed as work_ + kHeadFile.
    work_ = (dir_ / "work").string() + "/";
  }
  void TearDown() override { fs::current_path(previous_); }

  std::string run(const capture::CaptureImage& frame) {
    return classify_screen(frame, make_geometry(frame.width, frame.height, 96), work_);
  }
  // The head picture of a frame, as a user cuts a template from scr_head.png.
  void add_template(const std::string& name, bool training_like = true) {
    // The first run writes the head crop of this frame. Copying it makes a template that matches
    // the same frame with a score of 0.
    run(screen(training_like));
    fs::create_directories(kTemplatesFolder);
    fs::copy_file(work_ + kHeadFile, fs::path(kTemplatesFolder) / name,
                  fs::copy_options::overwrite_existing);
  }

  TempDir dir_;
  fs::path previous_;
  std::string work_;
};

TEST_F(ClassifyScreen, NoTemplatesFolderGivesOtherAndWritesTheHead) {
  EXPECT_EQ(run(screen(true)), kScreenOther);
  const auto head = capture::read_png_rgba8(work_ + kHeadFile);
  ASSERT_TRUE(head.ok());
  // Half the frame width becomes 150, doubled to 300, while the height is 8 doubled to 16.
  EXPECT_EQ(head.value().width, 2u * 150);  // floor(0.25 x 600), enlarged twice
  EXPECT_EQ(head.value().height, 2u * 8);   // floor(0.021 x 400)
}

TEST_F(ClassifyScreen, TemplateKindsByName) {
  const struct {
    const char* file;
    const char* kind;
  } cases[] = {
      {"ikusei_complete.png", kScreenTraining},
      {"training_a.png", kScreenTraining},
      {"complete_ikusei.png", kScreenComplete},
      {"Ikusei.png", kScreenOther},
      {"ikusei.PNG", kScreenOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The templates are cleared each time, so only the one named file decides the kind.
    fs::remove_all(kTemplatesFolder);
    add_template(c.file);
    EXPECT_EQ(run(screen(true)), c.kind);
  }
}

TEST_F(ClassifyScreen, UnlikeScreenIsOther) {
  add_template("ikusei.png", true);
  add_template("complete.png", true);
  // The unlike frame's head scores above 0.17 against both templates, since they were cut from the
  // training-like frame.
  EXPECT_EQ(run(screen(false)), kScreenOther);
  // Both kinds match the same picture equally: the tie goes to training.
  EXPECT_EQ(run(screen(true)), kScreenTraining);
}

TEST_F(ClassifyScreen, TemplateOfAnotherSizeIsResizedToTheProbe) {
  run(screen(true));
  const auto head = capture::read_png_rgba8(work_ + kHeadFile);
  ASSERT_TRUE(head.ok());
  // Stretched to 3 x the width and half the height, in colour with alpha.
  const GreyImage grey =
      resized(grey_of(head.value()), head.value().width * 3, head.value().height / 2);
  capture::PngImage stretched{grey.width, grey.height, capture::PngColor::kRgba, 8, {}};
  for (uint8_t g : grey.pixels) stretched.data.insert(stretched.data.end(), {g, g, g, 255});
  fs::create_directories(kTemplatesFolder);
  ASSERT_TRUE(capture::write_png(std::string(kTemplatesFolder) + "/training.png", stretched).ok());
  EXPECT_EQ(run(screen(true)), kScreenTraining);
  EXPECT_EQ(run(screen(false)), kScreenOther);
}

TEST_F(ClassifyScreen, TemplatesAddedWhileRunningCountFromTheNextCall) {
  fs::create_directories(kTemplatesFolder);
  // A file that does not decode and a folder with a .png name are both skipped rather than
  // stopping the run.
  tallivex_test::write_file(fs::path(kTemplatesFolder) / "ikusei_broken.png", "not a picture");
  fs::create_directories(fs::path(kTemplatesFolder) / "ikusei_dir.png");
  EXPECT_EQ(run(screen(true)), kScreenOther);
  add_template("complete_1.png");
  // The template added after the first call already counts here, and once it is removed the result
  // returns to other. Each call therefore sees the folder as it stands at that moment.
  EXPECT_EQ(run(screen(true)), kScreenComplete);
  fs::remove(fs::path(kTemplatesFolder) / "complete_1.png");
  EXPECT_EQ(run(screen(true)), kScreenOther);
}

TEST_F(ClassifyScreen, HeadThatCannotBeWrittenIsAFatalStop) {
  // The "gone" folder is never created, so writing the head crop fails.
  work_ = (dir_ / "gone").string() + "/";
  EXPECT_THROW(run(screen(true)), FatalError);
}

TEST(ReadTemplatePng, OnlyRegularFilesWithinTheLimitsAreDecoded) {
  TempDir dir;
  tallivex_test::write_test_png(dir / "small.png", 30, 4, {10, 20, 30, 255});
  // These headers only claim a size. The file is rejected before any pixels would be needed.
  tallivex_test::write_file(dir / "huge.png", tallivex_test::png_claiming(60000, 60000));
  tallivex_test::write_file(dir / "wide.png", tallivex_test::png_claiming(kMaxTemplateSide + 1, 1));
  // 1000 x 1001 goes one row over the 1000 x 1000 pixel limit passed below.
  tallivex_test::write_file(dir / "many.png", tallivex_test::png_claiming(1000, 1001));
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0644), 0);
  fs::create_directory(dir / "dir.png");
  const struct {
    const char* file;
    bool decoded;
  } cases[] = {
      {"small.png", true}, {"huge.png", false}, {"wide.png", false},    {"many.png", false},
      {"fifo.png", false}, {"dir.png", false},  {"missing.png", false},
  };
  for (const auto& c : cases) {
    const auto image = read_template_png((dir / c.file).string(), 1000 * 1000);
    EXPECT_EQ(image.has_value(), c.decoded) << c.file;
  }
  // A limit of exactly 30 x 4 = 120 pixels still decodes the 120-pixel file, so the limit is
  // inclusive. The data is RGBA, which gives 120 x 4 bytes, beginning with the written 10.
  const auto small = read_template_png((dir / "small.png").string(), 30 * 4);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->width, 30u);
  EXPECT_EQ(small->data.size(), 30u * 4 * 4);
  EXPECT_EQ(small->data[0], 10);
}

}  // namespace
}  // namespace vexscan
