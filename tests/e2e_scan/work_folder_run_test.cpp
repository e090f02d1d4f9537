// vexscan started with its temporary or runtime folder below a folder that another user could
// swap: it makes nothing there and goes on in the cache folder of its home, or, where that is
// refused too, stops before writing anything and names both. Shared folders kept safe by the
// sticky bit, like /tmp, are taken.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tallivex_test::ChildProcess;
using tallivex_test::TempDir;
using tallivex_test::XvfbServer;
namespace fs = std::filesystem;

constexpr auto kStartBound = 30s;    // only a start that never stops comes near this
constexpr uid_t kOtherUser = 65534;  // nobody
constexpr gid_t kSharedGroup = 100;  // users: nobody's own group
constexpr char kLoggingInit[] = "Logging init. ";
constexpr char kForeign[] = ": owned by another user";
constexpr char kOpen[] = ": group or others can write it";

void make_folder(const fs::path& path, mode_t mode, uid_t owner = ::geteuid(),
                 gid_t group = static_cast<gid_t>(-1)) {
  fs::create_directories(path);
  ASSERT_EQ(::chown(path.c_str(), owner, group), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Where vexscan is told to put its work folder.
struct Layout {
  std::optional<std::string> tmpdir;   // TMPDIR
  std::optional<std::string> runtime;  // XDG_RUNTIME_DIR
  fs::path work;                       // the work folder vexscan picks there
};

Layout in_temp(const fs::path& tmpdir) {
  return {tmpdir.string(), std::nullopt, tmpdir / ("vexscan-" + std::to_string(::geteuid()))};
}

Layout in_runtime(const fs::path& runtime) {
  return {std::nullopt, runtime.string(), runtime / "vexscan"};
}

struct Case {
  const char* name;
  // Lays the case out in `m`, a fresh folder of ours, and says where vexscan is sent.
  std::function<Layout(const fs::path& m)> lay;
  // The folder the stop names and why, from `m`; empty for a place that is taken.
  std::function<std::string(const fs::path& m)> why;
};

// The home the user database names for this user, where own_home.sh puts a test's folder.
fs::path named_home() { return ::getpwuid(::geteuid())->pw_dir; }

// vexscan with a log in a folder of its own, sent to the case's place on a private X server,
// with a home of its own (`home` in the machine's folder, laid out by `lay_home`).
struct Start {
  Start(const XvfbServer& server, const Case& c,
        const std::function<void(const fs::path& home)>& lay_home = {})
      : layout(c.lay(machine.path())) {
    fs::create_directory(machine / "home");
    if (lay_home) lay_home(machine / "home");
    tallivex_test::RunOptions options;
    options.cwd = logs.path().string();
    options.env["DISPLAY"] = server.display();
    options.env["TMPDIR"] = layout.tmpdir;
    for (const char* other : {"TMP", "TEMP", "TEMPDIR"}) options.env[other] = std::nullopt;
    options.env["XDG_RUNTIME_DIR"] = layout.runtime;
    process = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            (tallivex_test::source_dir() / "tests/support/own_home.sh").string(),
            (machine / "home").string(),
            (tallivex_test::build_dir() / "vexscan" / "vexscan").string(), "run.tsv"},
        options);
  }
  TempDir machine;
  TempDir logs;
  Layout layout;
  std::unique_ptr<ChildProcess> process;
};

// The places another user could swap, shared by the tests below.
std::vector<Case> swappable_places() {
  return {
      {"another user's folder",
       [](const fs::path& m) {
         make_folder(m / "tmp", 0755, kOtherUser);
         return in_temp(m / "tmp");
       },
       [](const fs::path& m) { return (m / "tmp").string() + kForeign; }},
      {"another user's folder with the sticky bit",
       [](const fs::path& m) {
         make_folder(m / "tmp", 01777, kOtherUser);
         return in_temp(m / "tmp");
       },
       [](const fs::path& m) { return (m / "tmp").string() + kForeign; }},
      {"writable by everyone without the sticky bit",
       [](const fs::path& m) {
         make_folder(m / "tmp", 0777);
         return in_temp(m / "tmp");
       },
       [](const fs::path& m) { return (m / "tmp").string() + kOpen; }},
      {"writable by a group that is not the owner's own",
       [](const fs::path& m) {
         make_folder(m / "tmp", 0770, ::geteuid(), kSharedGroup);
         return in_temp(m / "tmp");
       },
       [](const fs::path& m) { return (m / "tmp").string() + kOpen; }},
      {"a private folder in an open one",
       [](const fs::path& m) {
         make_folder(m / "shared", 0777);
         make_folder(m / "shared/tmp", 0700);
         return in_temp(m / "shared/tmp");
       },
       [](const fs::path& m) { return (m / "shared").string() + kOpen; }},
      {"a link of ours leading into an open folder",
       [](const fs::path& m) {
         make_folder(m / "shared", 0777);
         make_folder(m / "shared/tmp", 0700);
         make_folder(m / "ours", 0700);
         fs::create_directory_symlink("../shared/tmp", m / "ours/tmp");
         return in_temp(m / "ours/tmp");
       },
       [](const fs::path& m) { return (m / "shared").string() + kOpen; }},
      {"a link of ours leading to a link in an open folder",
       [](const fs::path& m) {
         make_folder(m / "shared", 0777);
         make_folder(m / "private", 0700);
         fs::create_directory_symlink(m / "private", m / "shared/hop");
         make_folder(m / "ours", 0700);
         fs::create_directory_symlink(m / "shared/hop", m / "ours/tmp");
         return in_temp(m / "ours/tmp");
       },
       [](const fs::path& m) { return (m / "shared").string() + kOpen; }},
      {"another user's link in a sticky folder",
       [](const fs::path& m) {
         make_folder(m / "sticky", 01777);
         make_folder(m / "ours", 0700);
         fs::create_directory_symlink(m / "ours", m / "sticky/tmp");
         EXPECT_EQ(::lchown((m / "sticky/tmp").c_str(), kOtherUser, kOtherUser), 0);
         return in_temp(m / "sticky/tmp");
       },
       [](const fs::path& m) { return (m / "sticky/tmp").string() + kForeign; }},
  };
}

TEST(WorkFolderRun, AFolderAboveThatAnotherUserCouldSwapGivesWayToTheHomesCacheFolder) {
  const XvfbServer server;
  for (const Case& c : swappable_places()) {
    SCOPED_TRACE(c.name);
    Start start(server, c);
    ASSERT_TRUE(start.process->wait_for_output(kLoggingInit, kStartBound)) << start.process->err();
    EXPECT_EQ(start.process->out(), std::string(kLoggingInit) + "run.tsv\n");
    EXPECT_EQ(start.process->err(), "");
    EXPECT_TRUE(fs::is_directory(start.machine / "home/.cache/vexscan"));
    EXPECT_FALSE(fs::exists(start.layout.work));
  }
}

TEST(WorkFolderRun, WithTheHomesCacheFolderRefusedTooTheStartStopsNamingBoth) {
  const XvfbServer server;
  for (const Case& c : swappable_places()) {
    SCOPED_TRACE(c.name);
    // Another user's cache folder in the home: the second place is refused as well.
    Start start(server, c,
                [](const fs::path& home) { make_folder(home / ".cache", 0755, kOtherUser); });
    const std::optional<int> code = start.process->wait(kStartBound);
    if (!code.has_value()) {
      ADD_FAILURE() << "still running; output:\n" << start.process->out();
      continue;
    }
    EXPECT_NE(*code, 0);
    const std::string cache = (named_home() / ".cache").string();
    EXPECT_EQ(start.process->err(), "work folder " + start.layout.work.string() + "/ refused: " +
                                        c.why(start.machine.path()) + "; work folder " + cache +
                                        "/vexscan/ refused: " + cache + kForeign + "\n");
    EXPECT_EQ(start.process->out(), "");
    EXPECT_FALSE(fs::exists(start.logs / "run.tsv"));
    EXPECT_FALSE(fs::exists(start.layout.work));
    EXPECT_TRUE(fs::is_empty(start.machine / "home/.cache"));
  }
}

TEST(WorkFolderRun, PlacesNoOneElseCanSwapAreTaken) {
  const auto none = [](const fs::path&) { return std::string(); };
  const Case cases[] = {
      {"a shared folder with the sticky bit, like /tmp",
       [](const fs::path& m) {
         make_folder(m / "tmp", 01777);
         return in_temp(m / "tmp");
       },
       none},
      {"writable by the owner's own group (umask 002, a group per user)",
       [](const fs::path& m) {
         make_folder(m / "tmp", 0775, ::geteuid(), ::getpwuid(::geteuid())->pw_gid);
         return in_temp(m / "tmp");
       },
       none},
      {"a link of ours to a private folder",
       [](const fs::path& m) {
         make_folder(m / "private", 0700);
         fs::create_directory_symlink(m / "private", m / "tmp");
         return in_temp(m / "tmp");
       },
       none},
      {"a private runtime folder",
       [](const fs::path& m) {
         make_folder(m / "run", 0700);
         return in_runtime(m / "run");
       },
       none},
      {"the temporary folder where the runtime folder lies in an open one",
       [](const fs::path& m) {
         make_folder(m / "shared", 0777);
         make_folder(m / "shared/run", 0700);
         make_folder(m / "tmp", 0700);
         Layout layout = in_temp(m / "tmp");
         layout.runtime = (m / "shared/run").string();
         return layout;
       },
       none},
  };
  const XvfbServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start start(server, c);
    ASSERT_TRUE(start.process->wait_for_output(kLoggingInit, kStartBound)) << start.process->err();
    EXPECT_EQ(start.process->out(), std::string(kLoggingInit) + "run.tsv\n");
    EXPECT_TRUE(fs::is_directory(start.layout.work));
  }
}

}  // namespace
