#include "status_log.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>

#include "fatal_stop.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"

namespace vexscan {
namespace {

using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::write_file;

std::string system_message(int code) {
  return std::error_code(code, std::system_category()).message();
}

TEST(AppendRow, WritesTabJoinedFieldsEndedByOneLineFeed) {
  struct Case {
    const char* name;
    LogRow row;
    std::string line;
  };
  // The header is spelled out here alone: the file format the column table must keep.
  const Case cases[] = {
      {"header", kHeaderRow, "時期\tスピード\tスタミナ\tパワー\t根性\t賢さ\tスキルPt\tやる気\n"},
      {"training row",
       {"クラシック級7月前半", "512", "398", "455", "301", "350", "120", "好調"},
       "クラシック級7月前半\t512\t398\t455\t301\t350\t120\t好調\n"},
      {"completion row ends in an empty field",
       {"育成完了", "1100", "980", "1020", "650", "870", "1534", ""},
       "育成完了\t1100\t980\t1020\t650\t870\t1534\t\n"},
      {"empty period begins with a TAB",
       {"", "100", "90", "80", "70", "60", "5", "普通"},
       "\t100\t90\t80\t70\t60\t5\t普通\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = (dir / "log.tsv").string();
    EXPECT_FALSE(append_row(path, c.row)) << c.name;
    EXPECT_EQ(read_file(path), c.line) << c.name;
  }
}

TEST(AppendRow, AppendsAfterExistingContentWithoutTruncating) {
  TempDir dir;
  const std::string path = (dir / "log.tsv").string();
  write_file(path, "earlier\trun\n");
  EXPECT_FALSE(append_row(path, {"a", "b"}));
  EXPECT_FALSE(append_row(path, {"c", "d"}));
  EXPECT_EQ(read_file(path), "earlier\trun\na\tb\nc\td\n");
}

TEST(AppendRow, MissingFolderFailsWithTheSystemsTextAndCreatesNothing) {
  TempDir dir;
  const std::filesystem::path folder = dir / "out";
  const std::string path = (folder / "log.tsv").string();

  const std::error_code err = append_row(path, {"x", "1"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), system_message(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(folder));

  // Once the folder is there the next row creates the file, with no header of its own.
  std::filesystem::create_directory(folder);
  EXPECT_FALSE(append_row(path, {"y", "2"}));
  EXPECT_EQ(read_file(path), "y\t2\n");
}

TEST(AppendRow, AFolderAtThePathIsAnOpenError) {
  TempDir dir;
  const std::error_code err = append_row(dir.path().string(), {"x"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), system_message(EISDIR));
}

// While alive the file size limit of this process is `bytes`, and going past it only fails the
// write (as a full disk does) instead of ending the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : old_handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limit{bytes, old_.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

// A row that fits only in part is taken back whole: the file keeps its earlier rows and nothing
// of this one, and once there is room the next row stands on a line of its own.
TEST(AppendRow, ARowCutShortIsTakenBack) {
  const struct {
    const char* name;
    std::string earlier;
    bool exists;
  } cases[] = {
      {"after earlier rows", "a\tb\n", true},
      {"the first row of a new file", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = (dir / "log.tsv").string();
    if (c.exists) write_file(path, c.earlier);
    {
      const FileSizeLimit limit(c.earlier.size() + 3);
      const std::error_code err = append_row(path, kHeaderRow);
      ASSERT_TRUE(err);
      EXPECT_EQ(err.message(), system_message(ENOSPC));
    }
    EXPECT_EQ(read_file(path), c.earlier);
    EXPECT_FALSE(append_row(path, {"c", "d"}));
    EXPECT_EQ(read_file(path), c.earlier + "c\td\n");
  }
}

// The path holds something that is not a regular file: the append gives an error at once
// (a FIFO without a reader is not waited for) and puts nothing into it.
TEST(AppendRow, APathThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const struct {
    const char* name;
    bool fifo;
    bool reader;
    std::string message;
  } cases[] = {
      {"a FIFO nobody reads", true, false, system_message(ENXIO)},
      {"a FIFO with a reader", true, true, "not a regular file"},
      {"a device", false, false, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = c.fifo ? (dir / "log.tsv").string() : "/dev/null";
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    }
    const int reader = c.reader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    auto appended = std::async(std::launch::async, [&] { return append_row(path, {"x", "1"}); });
    int release = -1;
    if (appended.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A reader lets the hung open go, so that the test can end.
      release = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ADD_FAILURE() << "append_row waits in open";
    }
    const std::error_code err = appended.get();
    if (release >= 0) ::close(release);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.message);
    if (reader >= 0) {
      char buffer[16];
      EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);
      ::close(reader);
    }
  }
}

// A link at the log's name is not followed, whether it leads to a file or to nothing: the row
// is an error and neither the link's target nor a file for it is written.
TEST(AppendRow, ALinkAtTheLogIsNotFollowed) {
  const struct {
    const char* name;
    bool target_exists;
  } cases[] = {
      {"a link to a file", true},
      {"a link to nothing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::filesystem::path target = dir / "elsewhere.tsv";
    if (c.target_exists) write_file(target, "kept\n");
    const std::string path = (dir / "log.tsv").string();
    std::filesystem::create_symlink(target, path);
    const std::error_code err = append_row(path, {"x", "1"});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), system_message(ELOOP));
    if (c.target_exists) {
      EXPECT_EQ(read_file(target), "kept\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path));
  }
}

void make_folder(const std::filesystem::path& path, mode_t mode, uid_t owner = ::geteuid()) {
  std::filesystem::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void make_file(const std::filesystem::path& path, const std::string& text, uid_t owner) {
  write_file(path, text);
  ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
}

// A log that another user could reach is refused before anything is written: the log folder, a
// folder above it or a link on the way is theirs, or others may write one of those folders
// without the sticky bit, or the file is theirs or has a second name. A shared folder kept safe
// by the sticky bit, as /tmp is, holds a log of ours.
TEST(AppendRow, ALogAnotherUserCouldReachIsRefused) {
  constexpr uid_t kOtherUser = 65534;  // nobody
  const std::string foreign_folder = "log folder refused: another user's folder or link on the way";
  const std::string open_folder = "log folder refused: a folder on the way that others may write";
  const std::string foreign_file = "log refused: another user's file";
  const std::string linked_file = "log refused: a file with more than one link";
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    std::function<fs::path(const fs::path& m)> lay;  // answers the log's path
    std::string error;                               // empty: the row is written
    const char* kept;  // what must stay as it was: a file's text, or an empty folder
    std::string kept_text;
  } cases[] = {
      {"another user's link to their folder as the log folder",
       [](const fs::path& m) {
         make_folder(m / "shared", 01777);
         make_folder(m / "theirs", 0755, kOtherUser);
         fs::create_directory_symlink(m / "theirs", m / "shared/out");
         EXPECT_EQ(::lchown((m / "shared/out").c_str(), kOtherUser, kOtherUser), 0);
         return m / "shared/out/x.tsv";
       },
       foreign_folder, "theirs", ""},
      {"a link of ours to another user's folder",
       [](const fs::path& m) {
         make_folder(m / "theirs", 0755, kOtherUser);
         fs::create_directory_symlink(m / "theirs", m / "out");
         return m / "out/x.tsv";
       },
       foreign_folder, "theirs", ""},
      {"a folder of ours below another user's",
       [](const fs::path& m) {
         make_folder(m / "theirs", 0755, kOtherUser);
         make_folder(m / "theirs/out", 0755);
         return m / "theirs/out/x.tsv";
       },
       foreign_folder, "theirs/out", ""},
      {"a log folder that others may write without the sticky bit",
       [](const fs::path& m) {
         make_folder(m / "out", 0777);
         return m / "out/x.tsv";
       },
       open_folder, "out", ""},
      {"a log folder of ours in a folder that others may write without the sticky bit",
       [](const fs::path& m) {
         make_folder(m / "base", 0777);
         make_folder(m / "base/out", 0755);
         return m / "base/out/x.tsv";
       },
       open_folder, "base/out", ""},
      // Laid by root in a folder of ours: in a shared folder, fs.protected_regular may refuse
      // such an open before the log's own check.
      {"a hard link of another user's file at the log's name",
       [](const fs::path& m) {
         make_folder(m / "base", 0755);
         make_file(m / "theirs.tsv", "theirs\n", kOtherUser);
         fs::create_hard_link(m / "theirs.tsv", m / "base/x.tsv");
         return m / "base/x.tsv";
       },
       foreign_file, "theirs.tsv", "theirs\n"},
      {"another user's file at the log's name",
       [](const fs::path& m) {
         make_folder(m / "base", 0755);
         make_file(m / "base/x.tsv", "theirs\n", kOtherUser);
         return m / "base/x.tsv";
       },
       foreign_file, "base/x.tsv", "theirs\n"},
      {"a hard link of a file of ours at the log's name",
       [](const fs::path& m) {
         make_file(m / "mine.tsv", "mine\n", ::geteuid());
         fs::create_hard_link(m / "mine.tsv", m / "x.tsv");
         return m / "x.tsv";
       },
       linked_file, "mine.tsv", "mine\n"},
      {"a log folder of ours in a shared folder with the sticky bit",
       [](const fs::path& m) {
         make_folder(m / "shared", 01777);
         make_folder(m / "shared/out", 0755);
         return m / "shared/out/x.tsv";
       },
       "", "", ""},
      {"a link of ours to a folder of ours",
       [](const fs::path& m) {
         make_folder(m / "elsewhere", 0700);
         fs::create_directory_symlink(m / "elsewhere", m / "out");
         return m / "out/x.tsv";
       },
       "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path log = c.lay(dir.path());
    const std::error_code err = append_row(log.string(), kHeaderRow);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.message();
      EXPECT_FALSE(append_row(log.string(), {"a", "1"}));
      EXPECT_EQ(read_file(log), tallivex_test::kLogHeader + "a\t1\n");
      continue;
    }
    EXPECT_EQ(err ? err.message() : "written", c.error);
    const fs::path kept = dir / c.kept;
    if (fs::is_directory(kept)) {
      EXPECT_TRUE(fs::is_empty(kept)) << kept;
    } else {
      EXPECT_EQ(read_file(kept), c.kept_text);
    }
  }
}

TEST(WriteEventText, ReplacesClosingParenthesesAndWritesNoLineEnd) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {"あんし〜ん笹針師(", "あんし〜ん笹針師("},
      {"夏合宿(2年目)にて", "夏合宿(2年目♪にて"},
      {"ラッキー)", "ラッキー♪"},
      {"a)b)", "a♪b♪"},
      {"全角）は別の文字", "全角）は別の文字"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string work_folder = dir.path().string() + "/";
    write_event_text(work_folder, c.text);
    EXPECT_EQ(read_file(dir / kEventTextFile), c.stored) << c.text;
  }
}

TEST(WriteEventText, RewritesTheWholeFileEveryTime) {
  TempDir dir;
  const std::string work_folder = dir.path().string() + "/";
  const std::filesystem::path file = dir / kEventTextFile;

  write_event_text(work_folder, "とても長いイベントの名前");
  write_event_text(work_folder, "短い");
  EXPECT_EQ(read_file(file), "短い");

  // The same text again still counts as a new write: the modification time moves on.
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(file, old_time);
  write_event_text(work_folder, "短い");
  EXPECT_EQ(read_file(file), "短い");
  EXPECT_GT(std::filesystem::last_write_time(file), old_time + std::chrono::minutes(30));

  write_event_text(work_folder, "");
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// A fatal stop whose message names the event file and the system's text for `error`.
void expect_event_write_stops(const std::string& work_folder, int error) {
  try {
    write_event_text(work_folder, "夏合宿");
    FAIL() << "no fatal stop";
  } catch (const FatalError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(work_folder + kEventTextFile), std::string::npos) << what;
    EXPECT_NE(what.find(system_message(error)), std::string::npos) << what;
  }
}

TEST(WriteEventText, AMissingWorkFolderIsAFatalStopNamingTheFile) {
  TempDir dir;
  expect_event_write_stops((dir / "gone").string() + "/", ENOENT);
}

// A link left at the event file's name is refused, not followed: the file it points to stays.
TEST(WriteEventText, ALinkAtTheEventFileIsNotFollowed) {
  TempDir dir;
  std::filesystem::create_directory(dir / "work");
  write_file(dir / "keep.txt", "precious");
  std::filesystem::create_symlink(dir / "keep.txt", dir / "work" / kEventTextFile);
  expect_event_write_stops((dir / "work").string() + "/", ELOOP);
  EXPECT_EQ(read_file(dir / "keep.txt"), "precious");
}

}  // namespace
}  // namespace vexscan
