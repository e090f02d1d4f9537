// The display check on X11: Qt's default platform here is xcb.
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "display_check.hpp"

namespace host {

namespace {

constexpr std::string_view kXcbPlatform = "xcb";

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The platform Qt picks: QT_QPA_PLATFORM names it (options after ":"); unset, a Wayland session
// is tried first and anything else gets xcb. A list of fallbacks (";") is left to Qt.
bool uses_xcb_only() {
  std::string_view platform = variable("QT_QPA_PLATFORM");
  if (platform.empty()) return variable("XDG_SESSION_TYPE") != "wayland";
  if (platform.find(';') != std::string_view::npos) return false;
  return platform.substr(0, platform.find(':')) == kXcbPlatform;
}

// The check's connection while Qt makes its own: an X server resets itself when its last
// client leaves, and Qt's connection would wait for that (about 30 ms on an X server with no
// other client, such as a fresh Xvfb).
xcb_connection_t* held_connection = nullptr;

}  // namespace

std::optional<std::string> display_unavailable() {
  if (!uses_xcb_only()) return std::nullopt;
  const std::string_view display = variable("DISPLAY");
  if (display.empty()) return "no display: DISPLAY is not set";
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return "cannot connect to the display \"" + std::string(display) + "\"";
  }
  release_display_check();
  held_connection = connection;
  return std::nullopt;
}

void release_display_check() {
  if (held_connection != nullptr) xcb_disconnect(held_connection);
  held_connection = nullptr;
}

}  // namespace host
