// vexscan as a process where what lies around it misbehaves: a status log on a file system that
// fills up, a log path that is a FIFO, standard descriptors closed by the launcher, and an
// output file of Tesseract left over from an earlier run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_game.hpp"
#include "process.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tallivex_test::ChildProcess;
using tallivex_test::FakeGame;
using tallivex_test::kLogHeader;
using tallivex_test::kScanStepBound;
using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::write_file;
using tallivex_test::XvfbServer;
namespace fs = std::filesystem;

constexpr char kScreens[] = R"([
  {"out": "DIR/a.png", "kind": "training", "width": 640, "height": 1168, "dpi": 96,
   "period": "ジュニア級6月前半", "event": "トレーニングの成果",
   "values": ["612", "1043", "587", "345", "2210", "1234"], "condition": "好調"},
  {"out": "DIR/b.png", "kind": "training", "width": 640, "height": 1168, "dpi": 96,
   "period": "ジュニア級6月後半", "event": "新年の抱負",
   "values": ["98", "1120", "703", "76", "1999", "456"], "condition": "普通"},
  {"out": "DIR/complete.png", "kind": "complete", "width": 640, "height": 1168, "dpi": 96,
   "final_values": ["1200", "987", "1103", "456", "805"], "final_skill": "1580"}])";

constexpr char kRowA[] = "\t612\t1043\t587\t345\t2210\t1234\t好調\n";
constexpr char kRowB[] = "\t98\t1120\t703\t76\t1999\t456\t普通\n";
constexpr char kEchoA[] = "[\"612\", \"1043\", \"587\", \"345\", \"2210\", \"1234\", \"好調\"]\n";
constexpr char kEchoB[] = "[\"98\", \"1120\", \"703\", \"76\", \"1999\", \"456\", \"普通\"]\n";

// The screens above drawn once per test, a private X server and, when asked for, the game.
struct Scene {
  Scene() {
    std::string description = kScreens;
    for (size_t at; (at = description.find("DIR")) != std::string::npos;) {
      description.replace(at, 3, screens.path().string());
    }
    tallivex_test::draw_screens(screens / "screens.json", description);
  }
  fs::path png(const std::string& name) const { return screens / (name + ".png"); }
  void show(const std::string& name) {
    if (game) {
      game->show(png(name));
    } else {
      game = std::make_unique<FakeGame>(server, png(name));
    }
  }

  TempDir screens;
  XvfbServer server;
  std::unique_ptr<FakeGame> game;
};

struct Launch {
  fs::path tesseract = "/usr/bin/tesseract";  // what bin/Tesseract-OCR/tesseract links to
  std::vector<std::string> launcher;          // run before vexscan, which it ends by exec
  std::function<void(const fs::path& work)> lay;
};

// vexscan in a fresh base folder laid out like the installed one, logging to `log`.
class Scan {
 public:
  Scan(const Scene& scene, const fs::path& log, const Launch& launch = {})
      : work_(temp_ / ("vexscan-" + std::to_string(::geteuid()))) {
    tallivex_test::lay_out_scanner_base(base_.path(), launch.tesseract);
    if (launch.lay) launch.lay(work_);
    tallivex_test::RunOptions options;
    options.cwd = base_.path().string();
    options.env["DISPLAY"] = scene.server.display();
    options.env["TMPDIR"] = temp_.path().string();
    options.env["XDG_RUNTIME_DIR"] = std::nullopt;
    std::vector<std::string> argv = launch.launcher;
    argv.push_back((tallivex_test::build_dir() / "vexscan" / "vexscan").string());
    argv.push_back(log.string());
    process_ = std::make_unique<ChildProcess>(argv, options);
  }

  ChildProcess& process() { return *process_; }
  fs::path work(const std::string& name) const { return work_ / name; }

  // Waits while vexscan runs until pred holds.
  bool wait_until(const std::function<bool()>& pred) {
    return tallivex_test::wait_while_running(*process_, pred);
  }

  // Waits until standard output has grown by `line` (exactly) after `from` bytes.
  void expect_line_after(size_t from, const std::string& line) {
    const bool seen = wait_until([&] { return process_->out().size() >= from + line.size(); });
    ASSERT_TRUE(seen) << "no line " << line << "; output:\n"
                      << process_->out() << "\nerrors:\n"
                      << process_->err();
    EXPECT_EQ(process_->out().substr(from), line);
  }

 private:
  TempDir base_;
  TempDir temp_;
  fs::path work_;
  std::unique_ptr<ChildProcess> process_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));  // a line without its LF
  return lines;
}

// Every line of the log has eight fields and ends with a line feed.
void expect_whole_rows(const std::string& log) {
  EXPECT_TRUE(log.empty() || log.back() == '\n') << log;
  for (const std::string& line : lines_of(log)) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7) << line;
  }
}

// A small tmpfs of its own, unmounted when dropped.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  fs::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// Writes whole pages into `path` until the file system has none left.
void fill_up(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  const std::string page(static_cast<size_t>(::sysconf(_SC_PAGESIZE)), 'x');
  while (::write(fd, page.data(), page.size()) > 0) {
  }
  const int err = errno;
  ::close(fd);
  ASSERT_EQ(err, ENOSPC) << std::strerror(err);
}

// Earlier rows that fill the log's first page but for `room` bytes.
std::string rows_leaving(size_t room) {
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const std::string row = "ジュニア級5月前半\t100\t100\t100\t100\t100\t100\t普通\n";
  std::string rows;
  while (rows.size() + 2 * row.size() <= page - room) rows += row;
  const size_t left = page - room - rows.size();
  // The last row's period takes up what is left, so the rows end exactly there.
  const std::string tail = "\t100\t100\t100\t100\t100\t100\t普通\n";
  return rows + std::string(left - tail.size(), 'p') + tail;
}

// The file system fills while vexscan logs: the row that does not fit is taken back whole, and
// once space is freed the next row stands on a line of its own.
TEST(ScanFullDisk, ARowThatDoesNotFitIsTakenBackWhole) {
  SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.why();
  Scene scene;
  const fs::path log = disk / "run.tsv";
  const std::string earlier = rows_leaving(5);
  write_file(log, earlier);
  fill_up(disk / "filler");

  scene.show("a");
  Scan scan(scene, log);
  const std::string append = "Append file for " + log.string() + "\n";
  scan.expect_line_after(0, append);
  scan.expect_line_after(append.size(), "Error: No space left on device\n");
  const std::string after_error = read_file(log);
  EXPECT_TRUE(after_error == earlier)
      << "the log holds " << after_error.size() << " bytes, not " << earlier.size()
      << "; it ends with " << after_error.substr(earlier.size() - 20);

  fs::remove(disk / "filler");
  const size_t out = scan.process().out().size();
  scene.show("b");
  scan.expect_line_after(out, kEchoB);
  const std::string text = read_file(log);
  expect_whole_rows(text);
  EXPECT_TRUE(text.starts_with(earlier)) << text.substr(earlier.size() - 20);
  EXPECT_TRUE(text.ends_with(kRowB)) << text;
  EXPECT_EQ(lines_of(text).size(), lines_of(earlier).size() + 1) << text;
}

// The header row cut short at start (the file may grow by 40 bytes only) is taken back: the
// rows written once the file may grow stand alone in it, each on its own line.
TEST(ScanFullDisk, AHeaderCutShortIsTakenBack) {
  Scene scene;
  TempDir logs;
  const fs::path log = logs / "run.tsv";
  Launch launch;
  // The limit's signal is ignored as a full disk's error would be: the write only fails.
  launch.launcher = {"sh", "-c", "trap '' XFSZ; exec prlimit --fsize=40:unlimited \"$@\"", "sh"};
  Scan scan(scene, log, launch);  // no game yet: nothing but the header is written
  ASSERT_TRUE(scan.process().wait_for_output("\n", kScanStepBound)) << scan.process().err();
  EXPECT_EQ(scan.process().out().rfind("Error: ", 0), 0u) << scan.process().out();
  EXPECT_EQ(read_file(log), "");

  const auto raised = tallivex_test::run_process(
      {"prlimit", "--pid", std::to_string(scan.process().pid()), "--fsize=unlimited:unlimited"});
  ASSERT_EQ(raised.exit_code, 0) << raised.err;
  const size_t out = scan.process().out().size();
  scene.show("a");
  scan.expect_line_after(out, kEchoA);
  const std::string text = read_file(log);
  expect_whole_rows(text);
  EXPECT_TRUE(text.ends_with(kRowA)) << text;
  EXPECT_EQ(lines_of(text).size(), 1u) << text;
}

// A FIFO at the log path, with nobody reading it or with a reader: opening it does not wait,
// the row is that poll's "Error: " line, and polling goes on to write the next row once a
// regular file can be made there.
TEST(ScanLogPath, AFifoIsRefusedAndPollingGoesOn) {
  const struct {
    const char* name;
    bool reader;
    const char* error;
  } cases[] = {
      {"nobody reads it", false, "Error: No such device or address\n"},
      {"a reader holds it", true, "Error: not a regular file\n"},
  };
  Scene scene;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs;
    const fs::path log = logs / "run.tsv";
    ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
    const int reader = c.reader ? ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    scene.show("a");
    Scan scan(scene, log);
    const std::string append = "Append file for " + log.string() + "\n";
    scan.expect_line_after(0, append);
    scan.expect_line_after(append.size(), c.error);
    if (reader >= 0) {
      char buffer[256];
      EXPECT_LE(::read(reader, buffer, sizeof buffer), 0);  // no row went into the pipe
      ::close(reader);
    }

    fs::remove(log);
    const size_t out = scan.process().out().size();
    scene.show("b");
    scan.expect_line_after(out, kEchoB);
    const std::string text = read_file(log);
    EXPECT_TRUE(text.ends_with(kRowB)) << text;
    EXPECT_EQ(lines_of(text).size(), 1u) << text;
  }
}

// The log replaced by a link while logging: the row does not go to the link's target but is
// that poll's "Error: " line, and polling goes on to write the next row once the link is gone.
TEST(ScanLogPath, ALinkIsNotFollowedAndPollingGoesOn) {
  Scene scene;
  TempDir logs;
  const fs::path log = logs / "run.tsv";
  const fs::path target = logs / "elsewhere.tsv";
  write_file(target, "kept\n");
  scene.show("a");
  Scan scan(scene, log);
  const std::string init = "Logging init. " + log.string() + "\n";
  scan.expect_line_after(0, init);
  scan.expect_line_after(init.size(), kEchoA);

  fs::remove(log);
  fs::create_symlink(target, log);
  size_t out = scan.process().out().size();
  scene.show("b");
  scan.expect_line_after(out, "Error: Too many levels of symbolic links\n");
  EXPECT_EQ(read_file(target), "kept\n");

  fs::remove(log);
  out = scan.process().out().size();
  scene.show("a");
  scan.expect_line_after(out, kEchoA);
  const std::string text = read_file(log);
  EXPECT_TRUE(text.ends_with(kRowA)) << text;
  EXPECT_EQ(lines_of(text).size(), 1u) << text;
}

// Where another user could reach the log: a shared base folder (like /tmp) or a log folder they
// may write or have laid. A refused place gets the start's and each row's "Error: " line and not
// a byte, header included; polling goes on and writes to the log once the place is mended.
TEST(ScanLogPath, ALogAnotherUserCouldReachIsRefusedAndPollingGoesOn) {
  constexpr uid_t kOtherUser = 65534;  // nobody
  constexpr char kForeignFolder[] =
      "Error: log folder refused: another user's folder or link "
      "on the way\n";
  constexpr char kOpenFolder[] =
      "Error: log folder refused: a folder on the way that others "
      "may write\n";
  constexpr char kForeignFile[] = "Error: log refused: another user's file\n";
  constexpr char kLinkedFile[] = "Error: log refused: a file with more than one link\n";
  constexpr char kSymlink[] = "Error: Too many levels of symbolic links\n";
  const auto folder = [](const fs::path& path, mode_t mode, uid_t owner = ::geteuid()) {
    fs::create_directories(path);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  };
  const auto file = [](const fs::path& path, const std::string& text, uid_t owner) {
    write_file(path, text);
    ASSERT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  };
  const struct {
    const char* name;
    // Lays the case out in `m` ("shared" is a base folder everyone may write, as /tmp is) and
    // answers the log's path.
    std::function<fs::path(const fs::path& m)> lay;
    const char* error;  // nullptr: the log is taken
    // The file or folder of the other user (or of ours) that must stay as it was.
    const char* kept;
    std::string kept_text;  // its content; a kept folder must stay empty
    // Takes the case's trap away, so that the next row may be written.
    std::function<void(const fs::path& m)> mend;
  } cases[] = {
      {"the log folder is another user's link to their folder",
       [&](const fs::path& m) {
         folder(m / "shared", 01777);
         folder(m / "theirs", 0755, kOtherUser);
         fs::create_directory_symlink(m / "theirs", m / "shared/out");
         EXPECT_EQ(::lchown((m / "shared/out").c_str(), kOtherUser, kOtherUser), 0);
         return m / "shared/out/x.tsv";
       },
       kForeignFolder, "theirs", "",
       [&](const fs::path& m) {
         fs::remove(m / "shared/out");
         folder(m / "shared/out", 0755);
       }},
      // Laid by root in a folder of ours: in a shared folder, fs.protected_regular may refuse
      // such an open before the log's own check.
      {"a hard link of another user's file at the log's name",
       [&](const fs::path& m) {
         folder(m / "base", 0755);
         file(m / "theirs.tsv", "theirs\n", kOtherUser);
         fs::create_hard_link(m / "theirs.tsv", m / "base/x.tsv");
         return m / "base/x.tsv";
       },
       kForeignFile, "theirs.tsv", "theirs\n",
       [](const fs::path& m) { fs::remove(m / "base/x.tsv"); }},
      {"a hard link of a file of ours at the log's name",
       [&](const fs::path& m) {
         folder(m / "shared", 01777);
         file(m / "mine.tsv", "mine\n", ::geteuid());
         fs::create_hard_link(m / "mine.tsv", m / "shared/x.tsv");
         return m / "shared/x.tsv";
       },
       kLinkedFile, "mine.tsv", "mine\n",
       [](const fs::path& m) { fs::remove(m / "shared/x.tsv"); }},
      {"a log folder of ours in a shared base folder",
       [&](const fs::path& m) {
         folder(m / "shared", 01777);
         folder(m / "shared/out", 0755);
         return m / "shared/out/x.tsv";
       },
       nullptr, "", "", nullptr},
      {"a log folder that others may write, without the sticky bit",
       [&](const fs::path& m) {
         folder(m / "base", 0755);
         folder(m / "base/out", 0777);
         return m / "base/out/x.tsv";
       },
       kOpenFolder, "base/out", "", [&](const fs::path& m) { folder(m / "base/out", 0755); }},
      // Laid in a folder of ours too: in a shared one the kernel may refuse to open another
      // user's link with an error of its own.
      {"another user's symbolic link at the log's name",
       [&](const fs::path& m) {
         folder(m / "base", 0755);
         file(m / "mine.tsv", "mine\n", ::geteuid());
         fs::create_symlink(m / "mine.tsv", m / "base/x.tsv");
         EXPECT_EQ(::lchown((m / "base/x.tsv").c_str(), kOtherUser, kOtherUser), 0);
         return m / "base/x.tsv";
       },
       kSymlink, "mine.tsv", "mine\n", [](const fs::path& m) { fs::remove(m / "base/x.tsv"); }},
  };
  Scene scene;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir machine;
    fs::permissions(machine.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path log = c.lay(machine.path());
    const fs::path kept = machine / c.kept;
    scene.show("a");
    Scan scan(scene, log);
    if (c.error == nullptr) {
      const std::string init = "Logging init. " + log.string() + "\n";
      scan.expect_line_after(0, init);
      scan.expect_line_after(init.size(), kEchoA);
      const std::string text = read_file(log);
      EXPECT_TRUE(text.starts_with(kLogHeader) && text.ends_with(kRowA)) << text;
      EXPECT_EQ(lines_of(text).size(), 2u) << text;
      continue;
    }
    const bool existed = fs::exists(fs::symlink_status(log));
    const std::string start =
        existed ? "Append file for " + log.string() + "\n" : std::string(c.error);
    scan.expect_line_after(0, start);
    scan.expect_line_after(start.size(), c.error);  // the row of screen a
    if (fs::is_directory(kept)) {
      EXPECT_TRUE(fs::is_empty(kept)) << kept;
    } else {
      EXPECT_EQ(read_file(kept), c.kept_text);
    }

    c.mend(machine.path());
    const size_t out = scan.process().out().size();
    scene.show("b");
    scan.expect_line_after(out, kEchoB);
    const std::string text = read_file(log);
    EXPECT_TRUE(text.ends_with(kRowB)) << text;
    EXPECT_EQ(lines_of(text).size(), 1u) << text;
    if (!fs::is_directory(kept)) {
      EXPECT_EQ(read_file(kept), c.kept_text);
    }
  }
}

// Started with standard output (and standard error) closed, as a launcher may do: the X
// connection does not take a console descriptor and the first row is written. Without that no
// row ever comes; the bound is only there to end the wait.
TEST(ScanDescriptors, ClosedStandardDescriptorsStillGiveRows) {
  const struct {
    const char* name;
    const char* closing;
  } cases[] = {
      {"standard output closed", "exec \"$@\" >&-"},
      {"standard output and error closed", "exec \"$@\" >&- 2>&-"},
  };
  Scene scene;
  scene.show("a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir logs;
    const fs::path log = logs / "run.tsv";
    Launch launch;
    launch.launcher = {"sh", "-c", c.closing, "sh"};
    Scan scan(scene, log, launch);
    const bool written =
        scan.wait_until([&] { return fs::exists(log) && read_file(log).ends_with(kRowA); });
    EXPECT_TRUE(written) << (fs::exists(log) ? read_file(log) : "no log");
    EXPECT_FALSE(scan.process().wait(0ms).has_value());
  }
}

// An output file of an earlier Tesseract run lies in the work folder and the run on the
// completion screen's block writes nothing: its old values make no row and no "Complete!";
// the reading stops as one whose output cannot be read.
TEST(ScanStaleOutput, TheCompletionBlockDoesNotReadAnOldOutputFile) {
  Scene scene;
  scene.show("complete");
  TempDir tools;
  const fs::path silent = tools / "tesseract";
  write_file(silent,
             "#!/bin/sh\ncase \"$1\" in */scr_status_comp.png) exit 0;; esac\n"
             "exec /usr/bin/tesseract \"$@\"\n");
  fs::permissions(silent, fs::perms::owner_all);
  TempDir logs;
  const fs::path log = logs / "run.tsv";
  Launch launch;
  launch.tesseract = silent;
  launch.lay = [](const fs::path& work) {
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    write_file(work / "ret.txt", "1111\n999\n1010\n555\n888\n");
  };
  Scan scan(scene, log, launch);
  const std::optional<int> code = scan.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value()) << scan.process().out();
  EXPECT_NE(*code, 0);
  const std::string err = scan.process().err();
  EXPECT_EQ(err.rfind("REASON: ", 0), 0u) << err;
  EXPECT_NE(err.find("cannot open " + scan.work("ret.txt").string()), std::string::npos) << err;
  EXPECT_EQ(scan.process().out(), "Logging init. " + log.string() + "\n");
  EXPECT_EQ(read_file(log), kLogHeader);
}

}  // namespace
