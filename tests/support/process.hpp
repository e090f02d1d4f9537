// Child processes for tests: run a program to its end, or keep one running in the background.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tallivex_test {

struct RunOptions {
  std::string cwd;                                            // empty: the test's own folder
  std::map<std::string, std::optional<std::string>> env;      // set (value) or unset (nullopt)
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
};

struct RunResult {
  int exit_code = -1;    // the exit status, or 128 + signal when killed by one
  std::string out;       // standard output
  std::string err;       // standard error
  bool timed_out = false;
};

// Runs argv[0] (a path, or a name looked up on PATH) with empty standard input and waits for
// it, killing it when the timeout runs out.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options = {});

// A program running in the background; killed (SIGKILL) and reaped when dropped.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Everything the child wrote to standard output / error so far.
  std::string out();
  std::string err();
  // Waits until standard output holds `needle` (true) or the timeout runs out (false).
  bool wait_for_output(const std::string& needle, std::chrono::milliseconds timeout);
  // Waits for the child to end; nullopt when it is still running after the timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill();

 private:
  void drain(int timeout_ms);
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> exit_code_;
};

}  // namespace tallivex_test
