/*
 * Checks the crop regions that the training and completion screens derive from a frame's geometry.
 * It also checks the echo line and log row built from a training reading, and which words of a
 * block reading are kept as final status values. Each region is compared field by field with
 * figures worked out by hand.
 */
#include <gtest/gtest.h>

#include "complete_screen.hpp"
#include "training_screen.hpp"

namespace vexscan {
namespace {

struct Expected {
  // The computed region; the fields after it hold the expected values.
  CropRegion actual;
  const char* file_name;
  int32_t x, y;
  uint32_t w, h;
  CropSaver saver;
};

// A 1080 x 1950 frame at 120 DPI: T = 38, D = 1912. Figures worked out by hand from the tables.
TEST(ScreenRegions, CropTablesOfBothScreens) {
  const FrameGeometry g = make_geometry(1080, 1950, 120);
  const int32_t row = value_row(g);
  EXPECT_EQ(row, 1316);
  // The retry row, 1411, lies 95 pixels below the first value row, 1316, for this geometry.
  EXPECT_EQ(value_row_retry(g), 1411);
  const Expected cases[] = {
      {season_region(g), "scr_season.png", 240, 102, 372, 44, CropSaver::kBinarized},
      {event_region(g), "scr_ikusei_event.png", 168, 412, 642, 61, CropSaver::kGray16},
      {value_region(ValueField::kSpeed, g, row), "scr_status_spd.png", 103, 1316, 103, 44,
       CropSaver::kBinarized},
      {value_region(ValueField::kStamina, g, row), "scr_status_stm.png", 270, 1316, 103, 44,
       CropSaver::kBinarized},
      {value_region(ValueField::kPower, g, row), "scr_status_pow.png", 438, 1316, 103, 44,
       CropSaver::kPlain},
      {value_region(ValueField::kGuts, g, row), "scr_status_men.png", 607, 1316, 103, 44,
       CropSaver::kPlain},
      {value_region(ValueField::kWisdom, g, 1411), "scr_status_int.png", 779, 1411, 103, 44,
       CropSaver::kPlain},
      {value_region(ValueField::kSkill, g, row), "scr_status_skl.png", 900, 1316, 139, 64,
       CropSaver::kPlain},
      {condition_region(g), "scr_status_con.png", 898, 252, 98, 55, CropSaver::kPlain},
      {comp_region(g), "scr_status_comp.png", 834, 602, 138, 283, CropSaver::kBinarized},
      {comp_skill_region(g), "scr_status_comp_skill.png", 196, 1638, 74, 32, CropSaver::kGray16},
      {comp_skill_alt_region(g), "scr_status_comp_skill.png", 330, 1644, 100, 39,
       CropSaver::kGray16},
  };
  for (const Expected& c : cases) {
    // The region's own name labels any failing check.
    SCOPED_TRACE(c.actual.name);
    EXPECT_EQ(c.actual.file_name, c.file_name);
    EXPECT_EQ(c.actual.x, c.x);
    EXPECT_EQ(c.actual.y, c.y);
    EXPECT_EQ(c.actual.w, c.w);
    EXPECT_EQ(c.actual.h, c.h);
    EXPECT_EQ(c.actual.saver, c.saver);
  }
}

TEST(ScreenRegions, EchoLineAndRowOfATrainingReading) {
  const StatusValues v{"612", "1043", "587", "345", "2210", "1234", "好調"};
  EXPECT_EQ(echo_line(v), R"(["612", "1043", "587", "345", "2210", "1234", "好調"])");
  // An empty period goes into the first field, followed by the seven values in order.
  EXPECT_EQ(training_row("", v), (LogRow{"", "612", "1043", "587", "345", "2210", "1234", "好調"}));
}

TEST(ScreenRegions, FinalValueWordsOfTheBlockReading) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Words are split on white space only. A word with a comma, or the letter O in place of a zero,
  // is dropped rather than corrected. The "49 50 3000 2999" case keeps 50 and 2999 but not 49 or
  // 3000. Full-width numerals pass, and U+3000 and U+00A0 separate words.
  const Case cases[] = {
      {"1200 987 1103\n456 805\n", {"1200", "987", "1103", "456", "805"}},
      {"\n  1200\t\t987\n\n", {"1200", "987"}},
      {"1200, 987 11O3 456 805", {"987", "456", "805"}},  // no fix-ups on this road
      {"49 50 3000 2999", {"50", "2999"}},
      {"１２３\u3000456\u00a0789", {"１２３", "456", "789"}},  // Unicode white space and numerals
      {"", {}},
  };
  for (const Case& c : cases) {
    // An empty text gives no words.
    EXPECT_EQ(accepted_status_words(c.text), c.words) << c.text;
  }
}

}  // namespace
}  // namespace vexscan
