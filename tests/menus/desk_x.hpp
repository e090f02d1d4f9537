// The real vexdesk on a private X server, and what a user sees of its windows there: map
// states, popups and the input focus, read with Xlib; real input comes from xdotool.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "process.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace menus_test {

// Polls `done` every 50 ms until it holds (true) or `timeout` has passed (false).
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs xdotool on `display` with `args`; true when it succeeded.
bool xdotool(const std::string& display, const std::vector<std::string>& args);

// The vexdesk window (not Qt's 1 x 1 leader that carries the same title, nor the tray icon), or
// 0.
Window main_window_id(const std::string& display);
// The first window among the root's children whose xwininfo line holds `needle`, or 0.
Window top_window(const std::string& display, const std::string& needle);

// The vexdesk program on `xvfb` with the xcb platform, in a fresh folder.
std::unique_ptr<tallivex_test::ChildProcess> start_vexdesk(const tallivex_test::XvfbServer& xvfb,
                                                           const tallivex_test::TempDir& dir);

// A connection of the test's own to the X server.
class XConnection {
 public:
  explicit XConnection(const std::string& display);
  ~XConnection();
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  bool viewable(Window window) const;
  // Top-level override-redirect windows (menus, tooltips) that are on screen, `except` left out.
  std::vector<Window> viewable_popups(Window except = 0) const;
  // True when the input focus is on `window` or a window inside it.
  bool has_focus(Window window) const;
  // The minimum width and height the window asks for; {0, 0} when it asks for none.
  std::pair<int, int> min_size(Window window) const;

 private:
  Display* display_ = nullptr;
};

}  // namespace menus_test
