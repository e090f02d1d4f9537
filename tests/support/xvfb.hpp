// A private X server for tests: Xvfb on a free display, gone when the object is dropped.
// Tests never use the developer's own display.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process.hpp"

namespace tallivex_test {

// Where the server's display number comes from. A server that is killed and restarted on its
// number takes one far above those that other servers' -displayfd picks (the lowest free ones),
// so no server started meanwhile by another test takes it over.
enum class DisplayNumber { kLowestFree, kApart };

class XvfbServer {
 public:
  // Starts `Xvfb -displayfd … -screen 0 2200x2200x24 -nolisten tcp -noreset` plus extra_args (for
  // example {"-extension", "MIT-SHM"} to take shared memory away) and waits until it accepts
  // connections. Throws std::runtime_error when it does not come up.
  explicit XvfbServer(const std::vector<std::string>& extra_args = {},
                      DisplayNumber number = DisplayNumber::kLowestFree);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The display name, ":N", for DISPLAY.
  const std::string& display() const { return display_; }

  // Replaces the root window's RESOURCE_MANAGER with "Xft.dpi:\t<dpi>\n".
  void set_dpi(int dpi) const;

  // Ends the server at once (SIGKILL), as a crash would: every client loses its connection.
  // The display number stays held, so no other server takes it before restart().
  void kill();

  // Stops the server (SIGSTOP) as a wedged server would be: it keeps accepting connections
  // but answers nothing until resume() (SIGCONT).
  void stop() const;
  void resume() const;

  // Starts a new server on the same display number with the same arguments, after kill().
  // Throws std::runtime_error when another server took the number meanwhile (see DisplayNumber).
  void restart();

 private:
  // Starts the server at `where` ({"-displayfd", "1"}, or a number and -displayfd); false when
  // the number given is taken.
  bool start(const std::vector<std::string>& where);

  std::vector<std::string> extra_args_;
  std::unique_ptr<ChildProcess> process_;
  std::string display_;
  int hold_fd_ = -1;  // the display's abstract socket name, bound while the server is gone
};

// Sets DISPLAY for the life of the object and puts back what was there before. The capture
// module opens its connections from DISPLAY, so a test sets it only through this.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& display);
  explicit ScopedDisplay(const XvfbServer& server) : ScopedDisplay(server.display()) {}
  // Unsets DISPLAY (a machine without a display).
  ScopedDisplay();
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace tallivex_test
