// A real window manager from Debian on a test's X server, with its default configuration, as a
// user's desktop has one: it puts a frame (title bar, borders, a handle) around the game window.
#pragma once

#include <memory>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace tallivex_test {

class WindowManager {
 public:
  // Starts `program` ("openbox", "fluxbox", "icewm", "xfwm4", "metacity") on the server with a
  // fresh home folder, so it runs with its own defaults (xfwm4 and metacity each in a D-Bus
  // session of their own, as on their desktops), and waits until it frames windows. Throws
  // std::runtime_error when it does not get there.
  WindowManager(const XvfbServer& server, const std::string& program);
  // Ends it (see stop).
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Waits until the window titled "umamusume" stands in a frame of this window manager and is
  // shown; a window manager that left it unmapped is started again. Throws std::runtime_error when
  // it does not within 20 s.
  void wait_framed() const;

  // Ends the window manager; the windows it framed go back to the root window.
  void stop() const;

 private:
  // Starts the window manager and waits until it frames windows.
  void start() const;

  std::string display_;
  std::string program_;
  TempDir home_;
  RunOptions options_;
  // Started again by wait_framed when it dropped the game's window, so held as the server's
  // state is: changed by calls that leave the object's meaning alone.
  mutable std::unique_ptr<ChildProcess> process_;
};

}  // namespace tallivex_test
