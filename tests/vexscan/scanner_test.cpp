/*
 * Covers the scanner's start-up and main loop. Start-up chooses the log path from the arguments
 * and the local start time, makes a work folder from a list of candidate places, and writes the
 * log header only for a new log. The poll loop is checked for how it paces itself against
 * kScanInterval. Program tests run the built vexscan binary without a display and on a private
 * Xvfb display, checking the stop at the capture device, the log and work folder it creates, and
 * that it keeps polling with no game window or after its stdout reader is gone. A last test calls
 * read_screen directly against a fake game window.
 */
#include "scanner.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "fake_game.hpp"
#include "process.hpp"
#include "scanner_base.hpp"
#include "status_log.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"
#include "xvfb.hpp"

namespace vexscan {
namespace {

using namespace std::chrono_literals;
using tallivex_test::kLogHeader;
using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::write_file;

// Sets TZ for one test and puts the old value back afterwards.
class ScopedTimeZone {
 public:
  // The old value is kept only if TZ was set, so the destructor can tell "unset" apart from
  // "empty".
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // tzset runs after each change so that local-time conversions see the new zone at once.
  ~ScopedTimeZone() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // nullopt means TZ was not set before the test.
  std::optional<std::string> old_;
};

// "out/" + 14 digits + ".tsv"
bool is_default_form(const std::string& path) {
  // The default form has 22 characters: "out/", 14 digits at indices 4 to 17, then ".tsv". The
  // digit check covers exactly that range.
  if (path.size() != 4 + 14 + 4 || path.rfind("out/", 0) != 0 || !path.ends_with(".tsv")) {
    return false;
  }
  return std::all_of(path.begin() + 4, path.begin() + 18,
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::chrono::system_clock::time_point utc(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  // Builds a UTC time point from calendar fields with C++20 chrono, so the result does not depend
  // on the local zone.
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

// Only exactly one argument is taken as the log path; none, two or three arguments fall back to
// default_log_path for the same time.
TEST(LogPath, OnlyASingleArgumentReplacesTheDefault) {
  const auto now = std::chrono::system_clock::now();
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> chosen;  // nullopt: the default path
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"/data/run.tsv"}, "/data/run.tsv"},
      {{"relative/name.tsv"}, "relative/name.tsv"},
      {{"a.tsv", "b.tsv"}, std::nullopt},
      {{"a.tsv", "b.tsv", "c.tsv"}, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string path = choose_log_path(c.args, now);
    if (c.chosen) {
      EXPECT_EQ(path, *c.chosen);
    } else {
      EXPECT_TRUE(is_default_form(path)) << path;
      EXPECT_EQ(path, default_log_path(now));
    }
  }
}

TEST(LogPath, DefaultNameIsTheLocalStartTime) {
  struct Case {
    const char* tz;
    std::string path;
  };
  // The start is 07:08:09 UTC. Under POSIX TZ rules, JST-9 is nine hours ahead (16:08:09) and EST5
  // five hours behind (02:08:09), all on the same day.
  const auto start = utc(2024, 3, 5, 7, 8, 9);
  for (const Case& c :
       {Case{"UTC0", "out/20240305070809.tsv"}, Case{"JST-9", "out/20240305160809.tsv"},
        Case{"EST5", "out/20240305020809.tsv"}}) {
    // The zone is restored at the end of each iteration.
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(default_log_path(start), c.path) << c.tz;
  }
}

// A work folder below dir, as the scanner would name it in a temporary folder dir/tmp.
std::string work_in(const TempDir& dir) { return (dir / "tmp/vexscan-0").string() + "/"; }

// vexscan's choice of the work folder among `places`, made there.
workfolder::WorkFolderChoice made(const std::vector<std::string>& places) {
  // prepare_work_folder is the real folder maker, so these tests create folders on disk.
  return workfolder::choose_work_folder(places, workfolder::prepare_work_folder);
}

TEST(StartUp, WorkFolderIsMadeWithItsParents) {
  TempDir dir;
  const std::string work = (dir / "deep/tmp/vexscan-0").string() + "/";
  std::ostringstream out;
  // The second argument is the start time, left empty because the log path is given.
  const ScannerPaths paths = start_up({(dir / "log.tsv").string()}, {}, made({work}), out);
  EXPECT_EQ(paths.work_folder, work);
  EXPECT_TRUE(std::filesystem::is_directory(paths.work_folder));
}

TEST(StartUp, WorkFolderThatCannotBeMadeIsAFatalStopNamingIt) {
  TempDir dir;
  // Plain files at tmp and cache make creating each candidate's parents fail with "Not a
  // directory".
  write_file(dir / "tmp", "a file, not a folder");
  write_file(dir / "cache", "a file, not a folder");
  const std::string cache_work = (dir / "cache/vexscan").string() + "/";
  std::ostringstream out;
  try {
    start_up({(dir / "log.tsv").string()}, {}, made({work_in(dir), cache_work}), out);
    FAIL() << "no fatal stop";
  } catch (const FatalError& e) {
    // The message joins one "cannot create work folder <path>: <reason>" per place with "; ", in
    // the order the places were tried.
    EXPECT_EQ(std::string(e.what()), "cannot create work folder " + work_in(dir) +
                                         ": Not a directory; cannot create work folder " +
                                         cache_work + ": Not a directory");
  }
  // When no work folder can be had, nothing is printed and no log file is created.
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "log.tsv"));
}

// Where the first place is refused, the run goes on in the next one.
TEST(StartUp, ARefusedPlaceGivesWayToTheNext) {
  TempDir dir;
  write_file(dir / "tmp", "a file, not a folder");
  const std::string cache_work = (dir / "cache/vexscan").string() + "/";
  std::ostringstream out;
  const ScannerPaths paths =
      start_up({(dir / "log.tsv").string()}, {}, made({work_in(dir), cache_work}), out);
  EXPECT_EQ(paths.work_folder, cache_work);
  EXPECT_TRUE(std::filesystem::is_directory(cache_work));
  // Only the log line is printed; the refused first place leaves no message.
  EXPECT_EQ(out.str(), "Logging init. " + (dir / "log.tsv").string() + "\n");
}

TEST(StartUp, HeaderOnlyForALogThatDoesNotExistYet) {
  struct Case {
    const char* name;
    std::optional<std::string> existing;  // nullopt: no file at the path
    std::string console_prefix;
    std::string content_after;
  };
  // Any existing file, even an empty one, is appended to without a header and reported as "Append
  // file for". Only a path with no file gets the header and "Logging init.".
  const Case cases[] = {
      {"new log", std::nullopt, "Logging init. ", kLogHeader},
      {"empty file", "", "Append file for ", ""},
      {"earlier run", kLogHeader + "a\t1\n", "Append file for ", kLogHeader + "a\t1\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string log = (dir / "run.tsv").string();
    if (c.existing) write_file(log, *c.existing);
    std::ostringstream out;
    const ScannerPaths paths = start_up({log}, {}, made({work_in(dir)}), out);
    EXPECT_EQ(paths.log_path, log) << c.name;
    EXPECT_EQ(out.str(), c.console_prefix + log + "\n") << c.name;
    EXPECT_EQ(read_file(log), c.content_after) << c.name;
  }
}

TEST(StartUp, MissingLogFolderPrintsTheSystemsErrorAndCarriesOn) {
  TempDir dir;
  const std::string log = (dir / "out/run.tsv").string();
  std::ostringstream out;
  const ScannerPaths paths = start_up({log}, {}, made({work_in(dir)}), out);
  // start_up prints the system's ENOENT text and returns anyway. It does not create the log's
  // folder, while the work folder is still made.
  EXPECT_EQ(out.str(),
            "Error: " + std::error_code(ENOENT, std::system_category()).message() + "\n");
  EXPECT_EQ(paths.log_path, log);
  EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  EXPECT_TRUE(std::filesystem::is_directory(paths.work_folder));
}

TEST(StartUp, DefaultLogIsCreatedBelowTheCurrentFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir / "out");
  const auto old_cwd = std::filesystem::current_path();
  // The default log path is relative to the current folder, so the test moves into dir, where out/
  // exists, and moves back before the checks.
  std::filesystem::current_path(dir.path());
  std::ostringstream out;
  const ScannerPaths paths =
      start_up({"x", "y", "z"}, utc(2023, 12, 31, 23, 59, 58), made({work_in(dir)}), out);
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(is_default_form(paths.log_path)) << paths.log_path;
  EXPECT_EQ(out.str(), "Logging init. " + paths.log_path + "\n");
  // The path is relative, so it is read below dir.
  EXPECT_EQ(read_file(dir / paths.log_path), kLogHeader);
}

// Drives the loop with a clock that only moves when a poll "works" or the loop sleeps.
TEST(PollLoop, SleepsOnlyTheRestOfTheIntervalAndNeverCatchesUp) {
  // The cases imply a 750 ms interval. A 100 ms poll is followed by a 650 ms sleep, and a 900 ms
  // poll by no sleep. After an overrun the next wait is not shortened: in "slow then quick", the 0
  // ms poll still sleeps the full 750 ms.
  struct Case {
    const char* name;
    std::vector<std::chrono::milliseconds> polls;
    std::vector<std::chrono::milliseconds> sleeps;
  };
  const Case cases[] = {
      {"quick poll", {100ms}, {650ms}},
      {"slow poll", {900ms}, {}},
      {"exactly the interval", {750ms}, {}},
      {"just under", {749ms}, {1ms}},
      {"slow then quick", {900ms, 100ms, 0ms}, {650ms, 750ms}},
  };
  for (const Case& c : cases) {
    // A fake steady clock that starts at the epoch and advances only inside the poll and sleep
    // callbacks.
    std::chrono::steady_clock::time_point clock{};
    std::vector<std::chrono::steady_clock::time_point> starts;
    std::vector<std::chrono::milliseconds> sleeps;
    size_t next = 0;
    // The poll after the listed ones writes the completion row: the loop returns at once,
    // without a sleep after it.
    poll_until_complete(
        [&] {
          // This extra poll returns kComplete and records no start, so only the listed polls are
          // timed.
          if (next == c.polls.size()) return PollOutcome::kComplete;
          starts.push_back(clock);
          clock += c.polls[next++];
          return PollOutcome::kGoOn;
        },
        [&] { return clock; },
        [&](std::chrono::steady_clock::duration d) {
          sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
          clock += d;
        });
    EXPECT_EQ(next, c.polls.size()) << c.name;
    EXPECT_EQ(sleeps, c.sleeps) << c.name;
    for (size_t i = 1; i < starts.size(); ++i) {
      // Each poll must start at least one interval after the one before it.
      EXPECT_GE(starts[i] - starts[i - 1], kScanInterval) << c.name << " poll " << i;
    }
  }
}

// DISPLAY and XDG_RUNTIME_DIR are given as nullopt for the child, and the capture device cannot be
// made. With or without a log argument, the run must exit nonzero, begin stderr with the
// capture-device message, print nothing, and leave both out and tmp empty. This shows the device
// is tried before the log or the work folder.
TEST(VexscanProgram, WithoutADisplayStopsAtTheCaptureDeviceAndWritesNothing) {
  TempDir dir;
  std::filesystem::create_directories(dir / "cwd/out");
  std::filesystem::create_directories(dir / "tmp");
  const std::string program = (tallivex_test::build_dir() / "vexscan/vexscan").string();
  tallivex_test::RunOptions options;
  options.cwd = (dir / "cwd").string();
  options.env["DISPLAY"] = std::nullopt;
  // TMPDIR points at dir/tmp, so any work folder the scanner makes would appear there.
  options.env["TMPDIR"] = (dir / "tmp").string();
  options.env["XDG_RUNTIME_DIR"] = std::nullopt;

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{},
        std::vector<std::string>{(dir / "cwd/out/given.tsv").string()}}) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const tallivex_test::RunResult r = tallivex_test::run_process(argv, options);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.err.rfind("D3D初期化失敗", 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "cwd/out"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  }
}

// A private X display, a base folder "cwd" with its "out" folder and a private TMPDIR "tmp".
struct ScanOnDisplay {
  // Sets up the same folders as the test without a display, but with DISPLAY set to the private
  // Xvfb server.
  ScanOnDisplay() {
    std::filesystem::create_directories(dir / "cwd/out");
    std::filesystem::create_directories(dir / "tmp");
    options.cwd = (dir / "cwd").string();
    options.env["DISPLAY"] = xvfb.display();
    options.env["TMPDIR"] = (dir / "tmp").string();
    options.env["XDG_RUNTIME_DIR"] = std::nullopt;
  }
  tallivex_test::XvfbServer xvfb;
  TempDir dir;
  tallivex_test::RunOptions options;
};

TEST(VexscanProgram, OnADisplayCreatesTheLogAndTheWorkFolderAndKeepsPolling) {
  ScanOnDisplay scan;
  const TempDir& dir = scan.dir;
  const tallivex_test::RunOptions& options = scan.options;

  tallivex_test::ChildProcess scanner(
      {(tallivex_test::build_dir() / "vexscan/vexscan").string(), "out/run.tsv"}, options);
  // Waits up to 20 s for the first full line; the log path is relative to the child's cwd.
  ASSERT_TRUE(scanner.wait_for_output("\n", std::chrono::seconds(20))) << scanner.err();
  EXPECT_EQ(scanner.out(), "Logging init. out/run.tsv\n");
  EXPECT_EQ(read_file(dir / "cwd/out/run.tsv"), kLogHeader);
  // The work folder is named vexscan- followed by the effective uid, below TMPDIR.
  EXPECT_TRUE(std::filesystem::is_directory(dir / ("tmp/vexscan-" + std::to_string(::geteuid()))));
  // No game window: the polls go on silently instead of ending the program.
  EXPECT_FALSE(scanner.wait(std::chrono::milliseconds(1600)).has_value()) << scanner.err();
  EXPECT_EQ(scanner.out(), "Logging init. out/run.tsv\n");
  // The scanner never ends on its own, so it is killed.
  scanner.kill();
}

TEST(VexscanProgram, KeepsScanningAfterItsConsoleReaderIsGone) {
  // The desktop program may exit while vexscan runs; its console pipe then has no reader.
  ScanOnDisplay scan;
  const TempDir& dir = scan.dir;
  tallivex_test::RunOptions& options = scan.options;
  // The binary's path travels in the environment so the shell command can refer to it as $VEXSCAN.
  options.env["VEXSCAN"] = (tallivex_test::build_dir() / "vexscan/vexscan").string();
  options.timeout = std::chrono::seconds(4);
  // `true` has ended before vexscan prints its first line into the pipe.
  const tallivex_test::RunResult r = tallivex_test::run_process(
      {"sh", "-c", "(sleep 0.5; \"$VEXSCAN\" out/run.tsv) | true"}, options);
  EXPECT_TRUE(r.timed_out) << "vexscan ended, exit " << r.exit_code << ": " << r.err;
  // The log header is still written even though the console line could not be delivered.
  EXPECT_EQ(read_file(dir / "cwd/out/run.tsv"), kLogHeader);
}

TEST(ReadScreen, WithoutAGameWindowThePollEndsSilently) {
  tallivex_test::XvfbServer xvfb;
  tallivex_test::ScopedDisplay display(xvfb);
  TempDir dir;
  auto device = capture::create_d3d_device();
  // With the Xvfb display set, the capture device must be created.
  ASSERT_TRUE(device) << device.error().description();
  const std::string work_folder = dir.path().string() + "/";
  const std::string log = (dir / "run.tsv").string();
  // This stays empty because no reading is ever made without a game window.
  std::optional<StatusValues> last_values;

  // Each poll must return kGoOn and print nothing to stdout.
  const auto silent_poll = [&] {
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_screen(work_folder, log, last_values, device.value()), PollOutcome::kGoOn);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  };
  silent_poll();  // no window was ever opened

  const auto png = dir / "game.png";
  tallivex_test::write_test_png(png, 120, 200, {40, 80, 120, 255});
  // FakeGame shows the PNG in a window on the Xvfb display; stop closes it before the second poll.
  tallivex_test::FakeGame game(xvfb, png);
  game.stop();
  silent_poll();  // the window was closed again
  std::filesystem::remove(png);
  // With the game image removed, an empty folder shows that read_screen saved no crops, no event
  // file and no log.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(last_values.has_value());
}

}  // namespace
}  // namespace vexscan
