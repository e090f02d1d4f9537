#include "log_files.hpp"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base_folder.hpp"
#include "desk_fixture.hpp"
#include "screenshots.hpp"

namespace vexdesk {
namespace {

using tallivex_test::write_file;
using vexdesk_test::BaseFolderTest;

constexpr const char* kTwoLineLog = "時期\tスピード\nA\t1\n";

TEST(LogLinesText, FromIndexTable) {
  struct Case {
    const char* log;
    uint64_t from;
    const char* expected;
  };
  const Case cases[] = {
      {kTwoLineLog, 0, "2\n時期\tスピード\nA\t1\n"},
      {kTwoLineLog, 1, "2\nA\t1\n"},
      {kTwoLineLog, 2, "2\n"},
      {kTwoLineLog, 9, "2\n"},
      {kTwoLineLog, UINT64_MAX, "2\n"},
      // CR LF line ends: the lines carry no CR; a CR elsewhere stays.
      {"h\r\nx\ry\r\nz\r\n", 0, "3\nh\nx\ry\nz\n"},
      // Empty or white-space-only logs have no lines.
      {"", 0, "0\n"},
      {" \t\r\n\n\xE3\x80\x80\xC2\xA0\xE2\x80\xA8", 0, "0\n"},
      // The last row's empty final field goes with the trimmed LF; other rows keep theirs.
      {"h\n1\t\t600\t\nA\t600\t\n", 0, "3\nh\n1\t\t600\t\nA\t600\n"},
      // Empty lines inside the text are lines.
      {"h\n\nA\n", 0, "3\nh\n\nA\n"},
      // Leading white space (ideographic space) is trimmed too.
      {"\xE3\x80\x80h\nA\n", 0, "2\nh\nA\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_lines_text(c.log, c.from), c.expected) << c.log << " from " << c.from;
  }
}

// What follows the end of the last counted line's text: the part before the first LF is still
// that line (its trimmed closing white space, or more of it); every line after it is new.
TEST(TakeNewLines, LinesAfterTheLastCountedOne) {
  struct Case {
    const char* text;
    const char* lines;
    uint64_t added;
    uint64_t consumed;
  };
  const Case cases[] = {
      {"\nA\t1\n", "A\t1\n", 1, 4},
      // The closing TAB trimmed from the last row at the last read comes back before the LF.
      {"\t\nB\t600\t\n", "B\t600\n", 1, 7},
      {"\r\nC\r\nD\n", "C\nD\n", 2, 6},
      {"\n\nE\n", "\nE\n", 2, 3},
      // Nothing new: white space, or more of the last line without its LF yet.
      {"", "", 0, 0},
      {"\n \n", "", 0, 0},
      {"tail", "", 0, 0},
  };
  for (const Case& c : cases) {
    LogReadPosition position;
    position.lines = 5;
    position.offset = 100;
    EXPECT_EQ(take_new_lines(c.text, position), c.lines) << c.text;
    EXPECT_EQ(position.lines, 5 + c.added) << c.text;
    EXPECT_EQ(position.offset, 100 + c.consumed) << c.text;
  }
}

TEST(ParseUnsignedDecimal, AcceptsOnlyPlusAndDigits) {
  struct Case {
    const char* text;
    std::optional<uint64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"+1", 1},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"0x1", std::nullopt},
      {"１", std::nullopt},  // full-width digit
  };
  for (const Case& c : cases) EXPECT_EQ(parse_unsigned_decimal(c.text), c.value) << c.text;
}

class LogFilesTest : public BaseFolderTest {};

TEST_F(LogFilesTest, LastLineReadsTheLogFile) {
  write_file(make_out() / "log.tsv", kTwoLineLog);
  struct Case {
    const char* logno;
    const char* expected;
  };
  const Case cases[] = {
      {"0", "2\n時期\tスピード\nA\t1\n"},
      {"+1", "2\nA\t1\n"},
      {"2", "2\n"},
      {"9", "2\n"},
      {"18446744073709551615", "2\n"},
      // Not a number of the accepted form: the empty text.
      {"-1", ""},
      {"", ""},
      {"1 ", ""},
      {"18446744073709551616", ""},
      {"123456789012345678901234567890", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get_filelog_lastline(c.logno, "log.tsv"), c.expected) << c.logno;
  }
}

TEST_F(LogFilesTest, LastLineOfAMissingOrUnreadableLogIsEmpty) {
  make_out();
  EXPECT_EQ(get_filelog_lastline("0", "missing.tsv"), "");
  EXPECT_EQ(get_filelog_lastline("x", "missing.tsv"), "");
  write_file(out() / "bad.tsv", "h\n\xFF\xFE\n");
  EXPECT_EQ(get_filelog_lastline("0", "bad.tsv"), "");
  std::filesystem::create_directory(out() / "folder.tsv");
  EXPECT_EQ(get_filelog_lastline("0", "folder.tsv"), "");
}

// `count` rows of a log.
std::string rows(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "クラシック級" + std::to_string(i) + "日\t100\t110\n";
  return text;
}
// So many rows make more than the watcher sends at once.
const size_t kRowsOverTheBound = kMostChartedLogBytes / rows(1).size() + 10;

void append_to(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The watcher reads on from where it left off: bytes before that are never read again, so even a
// part of the log that is no longer UTF-8 there does not stop the rows after it.
TEST_F(LogFilesTest, NewLinesAreReadOnFromWhereTheLastReadEnded) {
  const auto log = make_out() / "log.tsv";
  write_file(log, "h\nA\n");
  LogReadPosition position = watch_start_position("log.tsv");
  EXPECT_EQ(read_new_log_lines("log.tsv", position), "2\nh\nA\n");
  EXPECT_EQ(read_new_log_lines("log.tsv", position), "2\n");
  append_to(log, "B\n");
  EXPECT_EQ(read_new_log_lines("log.tsv", position), "3\nB\n");

  std::fstream(log, std::ios::binary | std::ios::in | std::ios::out) << "\xFF\xFE";
  append_to(log, "C\n");
  EXPECT_EQ(get_filelog_lastline("3", "log.tsv"), "");
  EXPECT_EQ(read_new_log_lines("log.tsv", position), "4\nC\n");
  EXPECT_EQ(position.lines, 4u);
  EXPECT_EQ(read_new_log_lines("missing.tsv", position), "");
  EXPECT_EQ(position.lines, 4u);
}

// What would make more than kMostChartedLogBytes at once is counted, never sent: a log that big
// when the watch starts (only rows appended after the start come), and a burst that big between
// two reads. A log of exactly the bound still comes whole.
TEST_F(LogFilesTest, MoreThanTheBoundAtOnceIsCountedNotSent) {
  const auto log = make_out() / "log.tsv";
  const std::string big = "h\n" + rows(kRowsOverTheBound);
  const std::string lines = std::to_string(kRowsOverTheBound + 1);
  const std::string more = std::to_string(kRowsOverTheBound + 2);
  struct Case {
    const char* what;
    std::string at_start;
    const char* first_read;  // before the append, when there is one
    std::string appended;
    std::string expected;
  };
  const std::string at_bound = "h\n" + std::string(kMostChartedLogBytes - 3, 'a') + "\n";
  const Case cases[] = {
      {"big at the start, nothing appended", big, nullptr, "", lines + "\n"},
      {"big at the start, a row appended", big, nullptr, "new\t1\n", more + "\nnew\t1\n"},
      {"a burst after a small start", "h\n", "1\nh\n", big.substr(2), lines + "\n"},
      {"exactly the bound", at_bound, nullptr, "", "2\n" + at_bound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(log, c.at_start);
    LogReadPosition position = watch_start_position("log.tsv");
    if (c.first_read) {
      EXPECT_EQ(read_new_log_lines("log.tsv", position), c.first_read);
    }
    append_to(log, c.appended);
    EXPECT_EQ(read_new_log_lines("log.tsv", position), c.expected);
  }
  // After a burst the rows come again.
  write_file(log, "h\n");
  LogReadPosition position = watch_start_position("log.tsv");
  read_new_log_lines("log.tsv", position);
  append_to(log, rows(kRowsOverTheBound));
  EXPECT_EQ(read_new_log_lines("log.tsv", position), lines + "\n");
  append_to(log, "last\t1\n");
  EXPECT_EQ(read_new_log_lines("log.tsv", position), more + "\nlast\t1\n");
}

TEST_F(LogFilesTest, GetFilelogAnswersTheTextUnchanged) {
  const std::string text = "  時期\tスピード\r\nA\t1\t\n\n ";
  write_file(make_out() / "log.tsv", text);
  EXPECT_EQ(get_filelog("log.tsv"), text);
  write_file(out() / "empty.tsv", "");
  EXPECT_EQ(get_filelog("empty.tsv"), "");
}

TEST_F(LogFilesTest, GetFilelogRefusesWhatItCannotReadAsText) {
  make_out();
  EXPECT_EQ(get_filelog("missing.tsv"), std::nullopt);
  write_file(out() / "bad.tsv", "\xC3\x28");
  EXPECT_EQ(get_filelog("bad.tsv"), std::nullopt);
  std::filesystem::create_directory(out() / "sub");
  EXPECT_EQ(get_filelog("sub"), std::nullopt);
  // A pipe under the name must not hold the caller.
  ASSERT_EQ(::mkfifo((out() / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(get_filelog("pipe"), std::nullopt);
  EXPECT_EQ(get_filelog_lastline("0", "pipe"), "");
}

// The charts' read stops at kMostChartedLogBytes: a bigger log is not read at all, and its size
// goes into the refusal the page shows.
TEST_F(LogFilesTest, GetFilelogReadsNoLogBiggerThanTheCharts) {
  make_out();
  const struct {
    const char* name;
    uint64_t size;
    bool read;
  } cases[] = {
      {"at the bound.tsv", kMostChartedLogBytes, true},
      {"one byte more.tsv", kMostChartedLogBytes + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text(c.size, 'a');
    write_file(out() / c.name, text);
    if (c.read) {
      EXPECT_EQ(get_filelog(c.name), text);
      EXPECT_EQ(oversized_log(c.name), std::nullopt);
    } else {
      EXPECT_EQ(get_filelog(c.name), std::nullopt);
      EXPECT_EQ(oversized_log(c.name), c.size);
    }
  }
  EXPECT_EQ(log_too_big(2097152), "log too big: 2097152 bytes (at most 1048576)");
  // Only a log in the folder has a size: no name, folder, pipe or link has one.
  std::filesystem::create_directory(out() / "sub");
  ASSERT_EQ(::mkfifo((out() / "pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(out() / "one byte more.tsv", out() / "link.tsv");
  for (const char* name : {"missing.tsv", "sub", "pipe", "link.tsv", "../out/one byte more.tsv"}) {
    EXPECT_EQ(oversized_log(name), std::nullopt) << name;
  }
}

TEST_F(LogFilesTest, NamesThatAreNotPlainFileNamesNameNoFile) {
  make_out();
  write_file(base() / "secret.tsv", "SECRET\n");
  write_file(out() / "log.tsv", "h\n");
  std::filesystem::create_directories(out() / "sub");
  write_file(out() / "sub" / "log.tsv", "SUB\n");
  const std::string names[] = {"",
                               ".",
                               "..",
                               "../secret.tsv",
                               "..\\secret.tsv",
                               "sub/log.tsv",
                               (base() / "secret.tsv").string(),
                               std::string("log.tsv\0/../secret.tsv", 22),
                               std::string(10000, 'a')};
  for (const std::string& name : names) {
    EXPECT_EQ(get_filelog(name), std::nullopt) << name.substr(0, 40);
    EXPECT_EQ(get_filelog_lastline("0", name), "") << name.substr(0, 40);
  }
}

// The list hides symbolic links, so the reads refuse them as well, wherever they point: a link
// answers as a missing log.
TEST_F(LogFilesTest, ReadsRefuseSymbolicLinksAsMissingLogs) {
  make_out();
  write_file(base() / "secret.tsv", "SECRET\nA\n");
  write_file(out() / "log.tsv", "h\nA\n");
  std::filesystem::create_symlink(base() / "secret.tsv", out() / "out.tsv");
  std::filesystem::create_symlink(out() / "log.tsv", out() / "in.tsv");
  std::filesystem::create_symlink("log.tsv", out() / "relative.tsv");
  std::filesystem::create_symlink(base() / "none.tsv", out() / "dangling.tsv");
  for (const char* name : {"out.tsv", "in.tsv", "relative.tsv", "dangling.tsv"}) {
    EXPECT_EQ(get_filelog(name), std::nullopt) << name;
    EXPECT_EQ(get_filelog_lastline("0", name), "") << name;
  }
  EXPECT_EQ(get_filelog("log.tsv"), "h\nA\n");
}

TEST_F(LogFilesTest, LogListHoldsPlainFilesWithCreationSeconds) {
  make_out();
  const std::time_t before = std::time(nullptr);
  write_file(out() / "a.txt", "x");
  const std::time_t after = std::time(nullptr);
  std::filesystem::create_directory(out() / "folder");
  write_file(base() / "target.tsv", "t");
  std::filesystem::create_symlink(base() / "target.tsv", out() / "link.tsv");

  const std::string answer = get_loglists();
  const auto list = nlohmann::json::parse(answer);
  ASSERT_EQ(list.size(), 1u) << answer;
  EXPECT_EQ(list[0]["filename"], "a.txt");
  ASSERT_TRUE(list[0]["create_timestamp"].is_string());
  const std::string stamp = list[0]["create_timestamp"];
  ASSERT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GE(std::stoll(stamp), before);
  EXPECT_LE(std::stoll(stamp), after);
  EXPECT_EQ(answer.find(' '), std::string::npos) << "compact JSON";
}

TEST_F(LogFilesTest, LogListOfAnEmptyOrMissingFolderIsEmpty) {
  EXPECT_EQ(get_loglists(), "[]");
  make_out();
  EXPECT_EQ(get_loglists(), "[]");
}

TEST_F(LogFilesTest, LogListKeepsJapaneseNamesAsUtf8) {
  write_file(make_out() / "育成ログ.tsv", "h\n");
  const std::string answer = get_loglists();
  EXPECT_NE(answer.find("\"filename\":\"育成ログ.tsv\""), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\\u"), std::string::npos) << answer;
}

TEST_F(LogFilesTest, LogListAnswersValidJsonForANameThatIsNotUtf8) {
  write_file(make_out() / "a\xFF.tsv", "h\n");
  const auto list = nlohmann::json::parse(get_loglists());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["filename"], "a\xEF\xBF\xBD.tsv");
}

TEST_F(LogFilesTest, LogListIsInAscendingNameOrder) {
  for (const char* name : {"20240102.tsv", "20240101.tsv", "20240103.tsv"})
    write_file(make_out() / name, "h\n");
  const auto list = nlohmann::json::parse(get_loglists());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["filename"], "20240101.tsv");
  EXPECT_EQ(list[2]["filename"], "20240103.tsv");
}

TEST_F(LogFilesTest, BaseFolderIsTheCurrentFolder) {
  EXPECT_EQ(current_dir_string(), std::filesystem::current_path().string());
  EXPECT_EQ(log_folder(), std::filesystem::current_path().string() + "/out/");
}

// Linux lets a folder's name be any bytes: the paths use them as they are, and only the text
// for the page carries U+FFFD in their place.
TEST_F(LogFilesTest, ABaseFolderWhoseNameIsNotUtf8) {
  const std::filesystem::path odd = base() / "b\xFF\xFEse";
  std::filesystem::create_directories(odd / "out");
  std::filesystem::create_directories(odd / "screenshot");
  write_file(odd / "out" / "log.tsv", kTwoLineLog);
  write_file(odd / "screenshot" / "20240101000000.png", "png");
  std::filesystem::current_path(odd);

  EXPECT_EQ(base_folder(), odd);
  EXPECT_EQ(current_dir_string(), base().string() + "/b\uFFFD\uFFFDse");
  const auto list = nlohmann::json::parse(get_loglists());
  ASSERT_EQ(list.size(), 1u) << list;
  EXPECT_EQ(list[0]["filename"], "log.tsv");
  EXPECT_EQ(get_filelog("log.tsv"), kTwoLineLog);
  EXPECT_EQ(get_filelog_lastline("1", "log.tsv"), "2\nA\t1\n");
  EXPECT_EQ(get_imagelist(1, 0), R"([{"filename":"20240101000000.png"}])");
}

TEST_F(LogFilesTest, ARemovedCurrentFolderKeepsPathsRelative) {
  const auto gone = base() / "gone";
  std::filesystem::create_directories(gone / "out");
  std::filesystem::current_path(gone);
  std::filesystem::remove_all(gone);
  EXPECT_EQ(current_dir_string(), ".");
  EXPECT_EQ(log_folder(), "./out/");
  EXPECT_EQ(get_loglists(), "[]");
  EXPECT_EQ(get_filelog_lastline("0", "log.tsv"), "");
}

}  // namespace
}  // namespace vexdesk
