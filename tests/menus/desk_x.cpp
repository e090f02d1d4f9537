#include "desk_x.hpp"

#include <X11/Xutil.h>

#include <filesystem>
#include <sstream>
#include <thread>

namespace menus_test {

namespace {

// Windows may go away between listing and asking; such errors are no failures here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = display;
  return tallivex_test::run_process(argv, options).exit_code == 0;
}

Window main_window_id(const std::string& display) {
  return top_window(display, "\"Tallivex\": (\"vexdesk\"");
}

Window top_window(const std::string& display, const std::string& needle) {
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = display;
  // Only the root's own children: the tray icon inside a tray carries the same name and class.
  const auto tree = tallivex_test::run_process({"xwininfo", "-root", "-children"}, options);
  std::istringstream lines(tree.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(needle) == std::string::npos) continue;
    return static_cast<Window>(std::stoul(line, nullptr, 16));
  }
  return 0;
}

std::unique_ptr<tallivex_test::ChildProcess> start_vexdesk(const tallivex_test::XvfbServer& xvfb,
                                                           const tallivex_test::TempDir& dir) {
  tallivex_test::RunOptions options;
  options.cwd = dir.path().string();
  options.env["DISPLAY"] = xvfb.display();
  options.env["QT_QPA_PLATFORM"] = "xcb";
  options.env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu";
  options.env["TMPDIR"] = dir.path().string();
  // Its runtime folder below TMPDIR, and a home of its own: vexdesk runs once per user, and other
  // tests' run beside it.
  options.env["XDG_RUNTIME_DIR"] = std::nullopt;
  options.env["XDG_CACHE_HOME"] = dir.path().string();
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directory(home);
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  // No session bus: the tray icon goes the XEmbed way.
  options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  return std::make_unique<tallivex_test::ChildProcess>(
      std::vector<std::string>{(tallivex_test::source_dir() / "tests/support/own_home.sh").string(),
                               home.string(),
                               (tallivex_test::build_dir() / "vexdesk/vexdesk").string()},
      options);
}

XConnection::XConnection(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(ignore_x_error);
}

XConnection::~XConnection() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool XConnection::viewable(Window window) const {
  XWindowAttributes attributes{};
  if (display_ == nullptr || window == 0) return false;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  return attributes.map_state == IsViewable;
}

std::vector<Window> XConnection::viewable_popups(Window except) const {
  std::vector<Window> found;
  if (display_ == nullptr) return found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (children[i] == except) continue;
    if (XGetWindowAttributes(display_, children[i], &attributes) == 0) continue;
    if (attributes.override_redirect && attributes.map_state == IsViewable) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool XConnection::has_focus(Window window) const {
  if (display_ == nullptr) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  while (focus != 0 && focus != PointerRoot) {
    if (focus == window) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display_, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

std::pair<int, int> XConnection::min_size(Window window) const {
  XSizeHints hints{};
  long supplied = 0;
  if (display_ == nullptr || XGetWMNormalHints(display_, window, &hints, &supplied) == 0) {
    return {0, 0};
  }
  if ((hints.flags & PMinSize) == 0) return {0, 0};
  return {hints.min_width, hints.min_height};
}

}  // namespace menus_test
