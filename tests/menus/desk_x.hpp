// The real vexdesk on a private X server, and what a user sees of its windows there: map
// states, popups and the input focus, read with Xlib; real input comes from xdotool.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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
// Runs xrandr on `display` with `args`; true when it succeeded.
bool xrandr(const std::string& display, const std::vector<std::string>& args);

// The vexdesk window (not Qt's 1 x 1 leader that carries the same title, nor the tray icon), or
// 0.
Window main_window_id(const std::string& display);
// The first window among the root's children whose xwininfo line holds `needle`, or 0.
Window top_window(const std::string& display, const std::string& needle);

// The vexdesk program on `xvfb` with the xcb platform, in a fresh folder.
std::unique_ptr<tallivex_test::ChildProcess> start_vexdesk(const tallivex_test::XvfbServer& xvfb,
                                                           const tallivex_test::TempDir& dir);

// A window as a window manager shows it: the client area on the root window and the frame's
// extents around it, as the window manager announces them (_NET_FRAME_EXTENTS).
struct FramedWindow {
  int x = 0, y = 0, width = 0, height = 0;  // the client area
  int left = 0, right = 0, top = 0, bottom = 0;

  int outer_x() const { return x - left; }
  int outer_y() const { return y - top; }
  int outer_width() const { return left + width + right; }
  int outer_height() const { return top + height + bottom; }
  bool operator==(const FramedWindow&) const = default;
};

// "x,y wxh" of the frame's outer rectangle, for messages.
std::string outer_text(const FramedWindow& window);

// A rectangle on the X screen, in device pixels.
struct Area {
  int x = 0, y = 0, width = 0, height = 0;

  bool holds(const FramedWindow& window) const {
    return window.outer_x() >= x && window.outer_y() >= y &&
           window.outer_x() + window.outer_width() <= x + width &&
           window.outer_y() + window.outer_height() <= y + height;
  }
};

// A laptop's screen and an external monitor to its right, as two RandR monitors of one X screen
// of 3286 x 1080; a panel of kPanelHeight along the bottom of each.
inline constexpr Area kLaptop{0, 0, 1366, 768};
inline constexpr Area kExternal{1366, 0, 1920, 1080};
inline constexpr int kPanelHeight = 30;
inline const std::vector<std::string> kTwoMonitorScreen{"-screen", "0", "3286x1080x24"};

// Splits the X screen of `display` into kLaptop and kExternal; true when xrandr did. The laptop
// takes the server's own output, so no monitor spans the whole screen.
bool split_into_monitors(const std::string& display);

// What a panel of kPanelHeight at its bottom leaves of `monitor`.
Area above_panel(const Area& monitor);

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
  // The vexdesk window that a window manager manages (it carries WM_STATE) and shows, or 0.
  Window managed_window() const;
  // The window with its frame; nullopt while the window manager has announced no extents.
  std::optional<FramedWindow> framed(Window window) const;
  // A panel stand-in: a dock window of `height` along the bottom of `monitor`, which reserves
  // that strip there (_NET_WM_STRUT_PARTIAL over the monitor's columns). It lasts as long as the
  // connection.
  Window bottom_panel(const Area& monitor, int height) const;

 private:
  Display* display_ = nullptr;
};

// The vexdesk window once a window manager has framed and shown it and it has kept its place
// and size for `still`; nullopt when that does not come within `timeout`.
std::optional<FramedWindow> settled_window(const XConnection& x, std::chrono::milliseconds still,
                                           std::chrono::milliseconds timeout);

}  // namespace menus_test
