/*
 * Runs the fakegame program on the server's display and follows what it draws by looking for the
 * line "shown <path>" in its standard output. The PNG path travels in a control file under dir_;
 * control_ is built from dir_ in the initializer list, so dir_ must stay declared before it.
 * show() replaces that file and sends SIGUSR1, then wait_shown() polls the output every 5 ms and
 * throws when the program ends or 20 seconds pass.
 */
#include "fake_game.hpp"

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tallivex_test {
namespace {

constexpr auto kShowBound = std::chrono::seconds(20);

std::filesystem::path fakegame_program() { return build_dir() / "tests" / "fakegame" / "fakegame"; }

}  // namespace

FakeGame::FakeGame(const XvfbServer& server, const std::filesystem::path& png, ScreenPoint at)
    : control_(dir_ / "control") {
  write_file(control_, png.string());
  RunOptions options;
  options.env["DISPLAY"] = server.display();
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{fakegame_program().string(), png.string(), "--control",
                               control_.string(), "--at",
                               std::to_string(at.x) + "," + std::to_string(at.y)},
      options);
  wait_shown(png, 0);
}

FakeGame::~FakeGame() = default;

void FakeGame::show(const std::filesystem::path& png) {
  // Output written before the signal is skipped, so an older line for the same path cannot end the
  // wait at once.
  const size_t from = process_->out().size();
  // Written whole under another name and renamed, so the game never reads half a path.
  const auto next = dir_ / "control.next";
  write_file(next, png.string());
  std::filesystem::rename(next, control_);
  // The signal also covers showing the same path again after the file was rewritten.
  ::kill(process_->pid(), SIGUSR1);
  wait_shown(png, from);
}

void FakeGame::stop() {
  ::kill(process_->pid(), SIGTERM);
  if (!process_->wait(kShowBound)) throw std::runtime_error("fakegame did not end");
}

void FakeGame::wait_shown(const std::filesystem::path& png, size_t from) {
  const std::string line = "shown " + png.string() + "\n";
  const auto deadline = std::chrono::steady_clock::now() + kShowBound;
  while (process_->out().find(line, from) == std::string::npos) {
    // A zero wait only checks whether the program has ended, without blocking.
    if (process_->wait(std::chrono::milliseconds(0))) {
      throw std::runtime_error("fakegame ended: " + process_->err());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("fakegame did not show " + png.string() + ": " + process_->err());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tallivex_test
