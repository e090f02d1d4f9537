// The fake game window for tests: the built `fakegame` program on an XvfbServer's display,
// titled "umamusume", showing PNG files 1:1.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace tallivex_test {

// Where the window's top-left corner goes on the screen; it may lie off the screen.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

class FakeGame {
 public:
  // Starts the game on the server showing `png` with its corner at `at` and waits until the
  // picture is drawn. Throws std::runtime_error when it does not get there.
  FakeGame(const XvfbServer& server, const std::filesystem::path& png, ScreenPoint at = {});
  ~FakeGame();
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;

  // Shows another PNG (the window takes its size) and waits until it is on screen.
  void show(const std::filesystem::path& png);

  // Ends the game; its window is gone from the server when this returns.
  void stop();

  pid_t pid() const { return process_->pid(); }

 private:
  void wait_shown(const std::filesystem::path& png, size_t from);

  TempDir dir_;
  std::filesystem::path control_;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace tallivex_test
