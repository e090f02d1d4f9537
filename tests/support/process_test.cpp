/*
 * Checks run_process against real programs: the first test expects a shell's output, error stream
 * and exit code back, and the second expects a sleep that outlives its timeout to be ended.
 */
#include <gtest/gtest.h>

#include "process.hpp"
#include "temp_dir.hpp"

namespace tallivex_test {
namespace {

TEST(TestSupport, RunsAProgramAndCollectsItsOutput) {
  TempDir dir;
  RunOptions options;
  options.cwd = dir.path().string();
  // The value has a space; echo quotes it, so it must come back as one line.
  options.env["TALLIVEX_PROBE"] = "x y";
  const RunResult r =
      run_process({"sh", "-c", "pwd; echo \"$TALLIVEX_PROBE\"; echo oops >&2; exit 3"}, options);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, dir.path().string() + "\nx y\n");
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_FALSE(r.timed_out);
}

TEST(TestSupport, KillsAProgramThatOutlivesItsTimeout) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  const RunResult r = run_process({"sleep", "30"}, options);
  EXPECT_TRUE(r.timed_out);
  // The test expects a program ended by signal 9 (SIGKILL) to be reported as 128 plus that signal
  // number.
  EXPECT_EQ(r.exit_code, 128 + 9);
}

}  // namespace
}  // namespace tallivex_test
