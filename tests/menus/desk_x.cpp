/*
 * Helpers that drive and read a private X server for the vexdesk tests. xdotool, xrandr and
 * xwininfo run as child processes with DISPLAY set, and success means exit code 0. XConnection
 * holds its own Display and answers the questions through Xlib. Every method returns an empty
 * answer when the display could not be opened. settled_window polls managed_window and framed
 * until the same reading has held for a set time. bottom_panel fakes a dock window with a strut,
 * so the window manager keeps new windows off that strip.
 */
#include "desk_x.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

namespace menus_test {

namespace {

// Windows may go away between listing and asking; such errors are no failures here.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The children of `window`, bottom first; none when it is gone.
std::vector<Window> children_of(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  // XQueryTree returns 0 on failure, for example for a window that vanished, and that case yields
  // no children.
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return {};
  std::vector<Window> found(children, children + count);
  // Xlib allocates the list; it is null when there are no children, so it is freed only when set.
  if (children != nullptr) XFree(children);
  return found;
}

bool of_vexdesk(Display* display, Window window) {
  XClassHint hint{};
  // Windows without a class hint never match; only res_name is compared. Both strings are freed
  // whenever Xlib set them.
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool match = hint.res_name != nullptr && std::strcmp(hint.res_name, "vexdesk") == 0;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return match;
}

// The 32-bit items of a property, empty when the window has none.
std::vector<long> property_of(Display* display, Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // Reads at most 16 32-bit units from offset 0, which covers the 4 frame extents and WM_STATE.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 16, False, type,
                         &actual, &format, &count, &after, &data) != Success) {
    return {};
  }
  std::vector<long> items;
  // Xlib hands format-32 items back as C longs whatever the size of long, hence the cast. Other
  // formats give no items.
  if (data != nullptr && format == 32) {
    const auto* values = reinterpret_cast<const long*>(data);
    items.assign(values, values + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

std::string outer_text(const FramedWindow& window) {
  // For example, client 5,29 800x600 inside a 5/5/29/5 frame gives "0,0 810x634".
  return std::to_string(window.outer_x()) + "," + std::to_string(window.outer_y()) + " " +
         std::to_string(window.outer_width()) + "x" + std::to_string(window.outer_height());
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // done is checked before the clock, so it runs at least once even with a zero timeout, and
    // once more after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

namespace {

bool run_x_tool(const char* program, const std::string& display,
                const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = display;
  // argv[0] is the tool's bare name.
  return tallivex_test::run_process(argv, options).exit_code == 0;
}

}  // namespace

bool xdotool(const std::string& display, const std::vector<std::string>& args) {
  return run_x_tool("xdotool", display, args);
}

bool xrandr(const std::string& display, const std::vector<std::string>& args) {
  return run_x_tool("xrandr", display, args);
}

bool split_into_monitors(const std::string& display) {
  // Builds xrandr's --setmonitor form w/mmw x h/mmh +x+y. Millimetres are px * 25.4 / 96 in
  // integers: 1366 gives 361 and 768 gives 203.
  const auto geometry = [](const Area& a) {
    // Physical sizes at 96 dpi.
    return std::to_string(a.width) + "/" + std::to_string(a.width * 254 / 960) + "x" +
           std::to_string(a.height) + "/" + std::to_string(a.height * 254 / 960) + "+" +
           std::to_string(a.x) + "+" + std::to_string(a.y);
  };
  // && stops after the first failing call. Only the laptop takes the output "screen".
  return xrandr(display, {"--setmonitor", "laptop", geometry(kLaptop), "screen"}) &&
         xrandr(display, {"--setmonitor", "external", geometry(kExternal), "none"});
}

Area above_panel(const Area& monitor) {
  // For kLaptop this gives {0, 0, 1366, 738}.
  return {monitor.x, monitor.y, monitor.width, monitor.height - kPanelHeight};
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
    // Each xwininfo child line begins with the id in hex with a 0x prefix, which stoul in base 16
    // accepts. The first matching line wins.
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
  // owner_all replaces the mode, leaving rwx for the owner alone.
  std::filesystem::permissions(home, std::filesystem::perms::owner_all);
  // No session bus: the tray icon goes the XEmbed way.
  options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
  // vexdesk runs through own_home.sh, which gets the home folder and the vexdesk path. The caller
  // owns the returned process.
  return std::make_unique<tallivex_test::ChildProcess>(
      std::vector<std::string>{(tallivex_test::source_dir() / "tests/support/own_home.sh").string(),
                               home.string(),
                               (tallivex_test::build_dir() / "vexdesk/vexdesk").string()},
      options);
}

// XOpenDisplay yields null when it fails. The error handler is process-wide, so from here on, X
// errors on any connection return 0 instead of ending the test.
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
  // IsViewable needs the window and all its ancestors mapped, not only the window.
  return attributes.map_state == IsViewable;
}

std::vector<Window> XConnection::viewable_popups(Window except) const {
  std::vector<Window> found;
  if (display_ == nullptr) return found;
  // Only direct children of the root count, since popups are override-redirect top-level windows.
  for (const Window child : children_of(display_, DefaultRootWindow(display_))) {
    XWindowAttributes attributes{};
    if (child == except) continue;
    if (XGetWindowAttributes(display_, child, &attributes) == 0) continue;
    if (attributes.override_redirect && attributes.map_state == IsViewable) {
      found.push_back(child);
    }
  }
  return found;
}

bool XConnection::has_focus(Window window) const {
  if (display_ == nullptr) return false;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Walks from the focus window up through its parents. It stops at a direct child of the root, on
  // None (0), or on PointerRoot, and these cases all count as not focused.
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
  // Without the PMinSize flag the min fields mean nothing, so {0, 0}.
  if ((hints.flags & PMinSize) == 0) return {0, 0};
  return {hints.min_width, hints.min_height};
}

Window XConnection::managed_window() const {
  if (display_ == nullptr) return 0;
  const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  std::vector<Window> pending{DefaultRootWindow(display_)};
  // Depth-first from the root. Children are appended bottom first, so the topmost of the last
  // listed ones is popped next.
  while (!pending.empty()) {
    const Window window = pending.back();
    pending.pop_back();
    // WM_STATE is set by the window manager on the client windows it manages, which tells them
    // apart from frames and Qt's leader.
    if (of_vexdesk(display_, window) && viewable(window) &&
        !property_of(display_, window, "WM_STATE", wm_state).empty()) {
      return window;
    }
    const auto children = children_of(display_, window);
    pending.insert(pending.end(), children.begin(), children.end());
  }
  return 0;
}

std::optional<FramedWindow> XConnection::framed(Window window) const {
  if (display_ == nullptr || window == 0) return std::nullopt;
  const auto extents = property_of(display_, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
  XWindowAttributes attributes{};
  if (extents.size() != 4 || XGetWindowAttributes(display_, window, &attributes) == 0) {
    return std::nullopt;
  }
  FramedWindow framed;
  Window child = 0;
  // Attributes give x and y relative to the parent, which is the frame under a reparenting window
  // manager, so the origin is translated to root coordinates.
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &framed.x, &framed.y,
                        &child);
  framed.width = attributes.width;
  framed.height = attributes.height;
  // _NET_FRAME_EXTENTS lists left, right, top, bottom.
  framed.left = static_cast<int>(extents[0]);
  framed.right = static_cast<int>(extents[1]);
  framed.top = static_cast<int>(extents[2]);
  framed.bottom = static_cast<int>(extents[3]);
  return framed;
}

Window XConnection::bottom_panel(const Area& monitor, int height) const {
  if (display_ == nullptr) return 0;
  const Window root = DefaultRootWindow(display_);
  // On kLaptop with height 30, the panel starts at y = 768 - 30 = 738.
  const Window panel = XCreateSimpleWindow(
      display_, root, monitor.x, monitor.y + monitor.height - height,
      static_cast<unsigned>(monitor.width), static_cast<unsigned>(height), 0, 0, 0x303030);
  const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&dock), 1);
  // Struts count from the X screen's edges: a monitor that ends above the screen's bottom
  // reserves down to it.
  const long bottom =
      DisplayHeight(display_, DefaultScreen(display_)) - monitor.y - monitor.height + height;
  // Items 3, 10 and 11 are the bottom strut and its first and last column. On kLaptop this gives
  // bottom = 1080 - 768 + 30 = 342 over columns 0 to 1365. On kExternal it gives 30 over columns
  // 1366 to 3285.
  const long strut[12] = {0, 0, 0, bottom, 0,         0,
                          0, 0, 0, 0,      monitor.x, monitor.x + monitor.width - 1};
  XChangeProperty(display_, panel, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                  XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(strut),
                  12);
  XMapWindow(display_, panel);
  // Waits until the server has processed the window, its properties and the map, so the window
  // manager can see the strut before vexdesk starts.
  XSync(display_, False);
  return panel;
}

std::optional<FramedWindow> settled_window(const XConnection& x, std::chrono::milliseconds still,
                                           std::chrono::milliseconds timeout) {
  std::optional<FramedWindow> last;
  auto since = std::chrono::steady_clock::now();
  const bool settled = wait_until(
      [&] {
        const auto now = x.framed(x.managed_window());
        // A missing frame or any change restarts the clock. Only `still` of identical readings
        // ends the wait.
        if (!now || now != last) {
          last = now;
          since = std::chrono::steady_clock::now();
          return false;
        }
        return std::chrono::steady_clock::now() - since >= still;
      },
      timeout);
  // On timeout nothing is returned, even if a window was seen.
  if (!settled) return std::nullopt;
  return last;
}

}  // namespace menus_test
