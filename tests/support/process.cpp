/*
 * Starts programs with posix_spawnp, with standard input from /dev/null, standard output and error
 * on pipes, and the child in its own process group. Output is not read in the background; drain()
 * reads the pipes only when out(), err(), wait() or wait_for_output() is called, and appends to
 * out_ and err_. wait() reaps the child once and keeps its exit code, which kill() and the
 * destructor rely on to skip a child already reaped. run_process() wraps one ChildProcess from
 * start to end.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tallivex_test {
namespace {

// The inherited environment is parsed into a map, then each option sets or removes one name;
// entries without '=' are dropped, and the result comes out sorted by name.
std::vector<std::string> child_environment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) {
    if (value) {
      env[key] = *value;
    } else {
      env.erase(key);
    }
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// The pointers point into `texts`, which must outlive them unchanged; the trailing null ends the
// list as argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (auto& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// A child killed by SIGKILL (9) gives 128 + 9 = 137.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  // O_CLOEXEC keeps every pipe end out of the child except the copies made on descriptors 1 and 2.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Own process group, so that a test's kill also reaches what the child started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid its group id, which kill() uses as -pid_.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> args = argv;
  std::vector<std::string> env = child_environment(options);
  auto arg_p = pointers(args);
  auto env_p = pointers(env);
  const int rc = posix_spawnp(&pid_, args.at(0).c_str(), &actions, &attr, arg_p.data(), env_p.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops the write ends so a read sees end of file once the child's side is closed.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  if (rc != 0) {
    close(out_fd_);
    close(err_fd_);
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  kill();
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
}

// One poll of up to timeout_ms, then at most one read per stream; a read of 0 closes that pipe and
// marks it -1, and poll ignores a negative descriptor.
void ChildProcess::drain(int timeout_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  const int n = ::poll(fds, 2, timeout_ms);
  if (n <= 0) return;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP)) == 0 || fds[i].fd < 0) continue;
    const ssize_t got = read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      (i == 0 ? out_ : err_).append(buf, static_cast<size_t>(got));
    } else if (got == 0) {
      close(fds[i].fd);
      (i == 0 ? out_fd_ : err_fd_) = -1;
    }
  }
}

// Calls drain(0) until a pass adds nothing, so everything already written is collected without
// blocking.
std::string ChildProcess::out() {
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const size_t before = out_.size() + err_.size();
    drain(0);
    if (out_.size() + err_.size() == before) break;
  }
  return out_;
}

std::string ChildProcess::err() {
  out();
  return err_;
}

bool ChildProcess::wait_for_output(const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out().find(needle) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Both pipes closed without the needle means it can no longer come.
    if (out_fd_ < 0 && err_fd_ < 0) return false;
    drain(20);
  }
  return true;
}

// Drains the pipes while waiting, in 10 ms slices, so a child blocked on a full pipe can still go
// on and end.
std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exit_code_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exit_code_ = decode_status(status);
      break;
    }
    if (r < 0 && errno != EINTR) {
      exit_code_ = -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    if (out_fd_ >= 0 || err_fd_ >= 0) {
      drain(10);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  out();
  return exit_code_;
}

void ChildProcess::kill() {
  if (pid_ > 0 && !exit_code_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
}

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& options) {
  ChildProcess child(argv, options);
  RunResult result;
  const auto code = child.wait(options.timeout);
  // On a timeout the child is killed and reaped, and the exit code reflects the kill, or -1 when
  // it cannot be reaped.
  if (!code) {
    result.timed_out = true;
    child.kill();
    result.exit_code = child.wait(std::chrono::seconds(10)).value_or(-1);
  } else {
    result.exit_code = *code;
  }
  result.out = child.out();
  result.err = child.err();
  return result;
}

}  // namespace tallivex_test
