/*
 * Tests screenshot names, the paging of the screenshot list, and screen capture. screenshot_stamp
 * turns a time into a UTC YYYYMMDDhhmmss text. image_list_text lists a name-sorted list newest
 * first, 20 names a page, or only the last num names when num is nonzero; get_imagelist applies
 * the same rule to the base folder's "screenshot" folder. take_screenshot captures a FakeGame
 * window shown on an Xvfb server and writes it under a stamp name.
 */
#include "screenshots.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desk_fixture.hpp"
#include "fake_game.hpp"
#include "test_png.hpp"
#include "xvfb.hpp"

namespace vexdesk {
namespace {

using tallivex_test::write_file;
using vexdesk_test::BaseFolderTest;

TEST(ScreenshotStamp, IsUtcWithTwoDigitFields) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // timegm reads the fields as UTC, so 2024-01-02 03:04:05 becomes "20240102030405"; epoch 0 shows
  // every field zero-padded.
  EXPECT_EQ(screenshot_stamp(timegm(&t)), "20240102030405");
  EXPECT_EQ(screenshot_stamp(0), "19700101000000");
}

// 45 names in ascending order: s00.png .. s44.png.
std::vector<std::string> forty_five_names() {
  std::vector<std::string> names;
  // The two-digit padding makes the string order match the numeric order: "s09.png" sorts before
  // "s10.png".
  for (int i = 0; i < 45; ++i) names.push_back((i < 10 ? "s0" : "s") + std::to_string(i) + ".png");
  return names;
}

// The names at listing indices from `first` down to `last` (both included).
std::string listed_down(int first, int last) {
  nlohmann::json list = nlohmann::json::array();
  // The array runs from index first down to index last, the order the list answers in; dump gives
  // the same compact text that get_imagelist returns.
  for (int i = first; i >= last; --i)
    list.push_back({{"filename", (i < 10 ? "s0" : "s") + std::to_string(i) + ".png"}});
  return list.dump();
}

struct PagingCase {
  uint64_t page;
  uint64_t num;
  std::string expected;
};

std::vector<PagingCase> paging_cases() {
  // With 45 names and 20 a page, page p runs from index 64-20p down to max(45-20p, 0): page 1 is
  // 44..25, page 3 is 4..0, and page 4 starts below 0 and is empty.
  return {
      {1, 0, listed_down(44, 25)},  // the last 20 names listed, the last one first
      {2, 0, listed_down(24, 5)},   // the 20 before them
      {3, 0, listed_down(4, 0)},    // the first 5, reversed
      {4, 0, "[]"},
      {0, 0, "[]"},
      {UINT64_MAX, 0, "[]"},
      {0, 1, listed_down(44, 44)},  // the last name alone
      {7, 3, listed_down(44, 42)},  // page is not used with num
      {1, 3, listed_down(44, 42)},
      {0, 100, listed_down(44, 0)},  // all 45, reversed
      {0, UINT64_MAX, listed_down(44, 0)},
  };
}

TEST(ImageListText, PagesAndFirstNames) {
  for (const PagingCase& c : paging_cases()) {
    EXPECT_EQ(image_list_text(forty_five_names(), c.page, c.num), c.expected)
        << "page " << c.page << " num " << c.num;
  }
}

class ScreenshotFolderTest : public BaseFolderTest {
 protected:
  std::filesystem::path shots() const { return base() / "screenshot"; }
};

TEST_F(ScreenshotFolderTest, ImageListOfTheFolderIsNewestNameFirst) {
  std::filesystem::create_directory(shots());
  // Written in shuffled order: the list follows the names, not the order of creation.
  std::vector<std::string> names = forty_five_names();
  // A fixed seed keeps the shuffled order the same on every run.
  std::shuffle(names.begin(), names.end(), std::mt19937(7));
  for (const std::string& name : names) write_file(shots() / name, "png");
  for (const PagingCase& c : paging_cases()) {
    EXPECT_EQ(get_imagelist(c.page, c.num), c.expected) << "page " << c.page << " num " << c.num;
  }
}

TEST_F(ScreenshotFolderTest, ImageListHoldsFilesButNotFoldersOrLinks) {
  std::filesystem::create_directory(shots());
  write_file(shots() / "notes.txt", "x");
  std::filesystem::create_directory(shots() / "sub.png");
  std::filesystem::create_symlink(shots() / "notes.txt", shots() / "link.png");
  // The extension is not checked: a folder and a symbolic link named *.png are left out, while
  // notes.txt is listed.
  EXPECT_EQ(get_imagelist(1, 0), R"([{"filename":"notes.txt"}])");
}

TEST_F(ScreenshotFolderTest, MissingFolderGivesNoListAndNoScreenshot) {
  EXPECT_EQ(get_imagelist(1, 0), "[]");
  EXPECT_EQ(get_imagelist(0, 5), "[]");
  // A display set up with no server: take_screenshot finds no window, answers two empty texts and
  // makes no folder.
  const tallivex_test::ScopedDisplay no_display;
  const Screenshot shot = take_screenshot();
  EXPECT_EQ(shot.name, "");
  EXPECT_EQ(shot.refusal, "");
  EXPECT_FALSE(std::filesystem::exists(shots()));
}

class ScreenshotCaptureTest : public ScreenshotFolderTest {
 protected:
  tallivex_test::XvfbServer server_;
  // display_ is declared after server_ because it is built from it; members are destroyed in
  // reverse order, so the display goes first.
  tallivex_test::ScopedDisplay display_{server_};
  tallivex_test::TempDir pictures_;
};

TEST_F(ScreenshotCaptureTest, WritesTheGameWindowUnderAUtcStampName) {
  const auto png = pictures_ / "game.png";
  tallivex_test::write_test_png(png, 64, 48, {10, 200, 30, 255});
  tallivex_test::FakeGame game(server_, png);
  std::filesystem::create_directory(shots());

  const std::string before = screenshot_stamp(std::time(nullptr));
  const std::string name = take_screenshot().name;
  const std::string after = screenshot_stamp(std::time(nullptr));

  // 18 characters means 14 stamp digits followed by ".png".
  ASSERT_EQ(name.size(), 18u) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789"), 14u) << name;
  EXPECT_EQ(name.substr(14), ".png");
  // The stamps are fixed-width digit strings, so string order is time order, and the name falls
  // between the stamps taken before and after the capture.
  EXPECT_GE(name.substr(0, 14), before);
  EXPECT_LE(name.substr(0, 14), after);
  EXPECT_TRUE(std::filesystem::is_regular_file(shots() / name));
  EXPECT_GT(std::filesystem::file_size(shots() / name), 0u);
  // With num 1 the list answers only the newest name, which is the picture just written.
  EXPECT_EQ(get_imagelist(0, 1), R"([{"filename":")" + name + R"("}])");
}

TEST_F(ScreenshotCaptureTest, NoWindowGivesTheEmptyTextsAndAMissingFolderIsMadeForAPicture) {
  // No game window, folder present.
  std::filesystem::create_directory(shots());
  // With no window, nothing is written into the existing folder and both texts are empty.
  const Screenshot none = take_screenshot();
  EXPECT_EQ(none.name, "");
  EXPECT_EQ(none.refusal, "");
  EXPECT_TRUE(std::filesystem::is_empty(shots()));

  // No game window, folder missing: nothing is made.
  std::filesystem::remove(shots());
  EXPECT_EQ(take_screenshot().refusal, "");
  EXPECT_FALSE(std::filesystem::exists(shots()));

  // Game window, folder missing: made, as the log folder is, and the picture written in it.
  std::filesystem::remove(shots());
  const auto png = pictures_ / "game.png";
  tallivex_test::write_test_png(png, 32, 32, {0, 0, 255, 255});
  tallivex_test::FakeGame game(server_, png);
  // The missing folder is made only now that there is a picture to put in it.
  const Screenshot shot = take_screenshot();
  EXPECT_EQ(shot.refusal, "");
  EXPECT_TRUE(std::filesystem::is_regular_file(shots() / shot.name)) << shot.name;
}

}  // namespace
}  // namespace vexdesk
