// The taskkill stand-in against real processes: copies of `sleep` under names of their own.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using tallivex_test::ChildProcess;
using tallivex_test::run_process;
using tallivex_test::TempDir;

std::string taskkill() { return (tallivex_test::build_dir() / "tools" / "taskkill").string(); }

// A copy of `sleep` called `name`, so that tests in parallel never share a program name.
std::string sleeper(const TempDir& dir, const std::string& name) {
  const auto path = dir / (name + "_" + std::to_string(getpid()));
  std::filesystem::copy_file("/bin/sleep", path);
  return path.string();
}

TEST(Taskkill, EndsEveryProcessOfTheNameAndNoOther) {
  TempDir dir;
  // Longer than the kernel's 15-byte name: found through the program file.
  const std::string victim = sleeper(dir, "victim_with_a_long_name");
  const std::string bystander = sleeper(dir, "bystander");
  ChildProcess first({victim, "60"});
  ChildProcess second({victim, "60"});
  ChildProcess other({bystander, "60"});

  const std::string name = std::filesystem::path(victim).filename().string() + ".exe";
  const auto result = run_process({taskkill(), "/im", name, "/f"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(first.wait(10s), 128 + 9);
  EXPECT_EQ(second.wait(10s), 128 + 9);
  EXPECT_EQ(other.wait(300ms), std::nullopt);

  const auto again = run_process({taskkill(), "/IM", name, "/F"});
  EXPECT_EQ(again.exit_code, 128);
}

// argv run as the user nobody, as another user of the machine would run it.
std::vector<std::string> as_nobody(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  return argv;
}

// Waits until `child` runs `program`: setpriv starts it only after it has begun itself.
bool runs(const ChildProcess& child, const std::string& program) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  const auto exe = std::filesystem::path("/proc") / std::to_string(child.pid()) / "exe";
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    if (std::filesystem::read_symlink(exe, ec) == program) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Two users each run a program of the same name; taskkill, run by either of them, ends that
// user's own and leaves the other's running, as the system's tool does without raised rights.
TEST(Taskkill, EndsOnlyTheCallersOwnProcesses) {
  TempDir dir;
  // Others may enter the folder and run the programs in it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_exec);
  const std::string victim = sleeper(dir, "shared_name");
  const std::string name = std::filesystem::path(victim).filename().string();
  const auto tool = dir / "taskkill";
  std::filesystem::copy_file(taskkill(), tool);

  for (const bool caller_is_nobody : {false, true}) {
    SCOPED_TRACE(caller_is_nobody ? "run by nobody" : "run by root");
    ChildProcess mine({victim, "60"});
    ChildProcess theirs(as_nobody({victim, "60"}));
    ASSERT_TRUE(runs(mine, victim));
    ASSERT_TRUE(runs(theirs, victim));
    ChildProcess& caller = caller_is_nobody ? theirs : mine;
    ChildProcess& other = caller_is_nobody ? mine : theirs;
    const std::vector<std::string> argv = {tool.string(), "/im", name, "/f"};

    const auto result = run_process(caller_is_nobody ? as_nobody(argv) : argv);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "SUCCESS: The process \"" + name + "\" with PID " +
                              std::to_string(caller.pid()) + " has been terminated.\n");
    EXPECT_EQ(caller.wait(10s), 128 + 9);
    // Nothing of the caller's is left: the other user's program is not found, and not ended.
    const auto again = run_process(caller_is_nobody ? as_nobody(argv) : argv);
    EXPECT_EQ(again.exit_code, 128) << again.out;
    EXPECT_EQ(other.wait(0ms), std::nullopt);
    EXPECT_TRUE(runs(other, victim));
  }
}

TEST(Taskkill, ShortNamesMatchWithAndWithoutExe) {
  TempDir dir;
  const std::string victim = sleeper(dir, "vx");
  const std::string name = std::filesystem::path(victim).filename().string();
  ChildProcess child({victim, "60"});
  EXPECT_EQ(run_process({taskkill(), "/im", name, "/f"}).exit_code, 0);
  EXPECT_EQ(child.wait(10s), 128 + 9);
}

TEST(Taskkill, NeverEndsItself) {
  TempDir dir;
  const auto copy = dir / ("tk_self_" + std::to_string(getpid()));
  std::filesystem::copy_file(taskkill(), copy);
  const std::string name = copy.filename().string();
  EXPECT_EQ(run_process({copy.string(), "/im", name, "/f"}).exit_code, 128);
}

TEST(Taskkill, RejectsOtherCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/im", "x"},
      {"/im", "x", "/t"},
      {"/pid", "1", "/f"},
      {"/im", "", "/f"},
      {"/im", "x", "/f", "extra"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {taskkill()};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = run_process(argv);
    EXPECT_EQ(result.exit_code, 1) << args.size();
    EXPECT_NE(result.err.find("Invalid syntax"), std::string::npos);
  }
}

}  // namespace
