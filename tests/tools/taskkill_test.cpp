// The taskkill stand-in against real processes: copies of `sleep` under names of their own.
#include <unistd.h>

#include <chrono>
#include <filesystem>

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
