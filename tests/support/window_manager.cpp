#include "window_manager.hpp"

#include <signal.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tallivex_test {
namespace {

constexpr auto kBound = std::chrono::seconds(20);
constexpr auto kStartAgainAfter = std::chrono::seconds(5);
constexpr const char* kGameTitle = "umamusume";

// The desktops' own window managers talk to their settings and session over D-Bus; each gets
// a session bus of its own, which ends with it (every child of the tests has a process group of
// its own, ended as a whole by stop()).
std::vector<std::string> command_for(const std::string& program) {
  if (program == "xfwm4" || program == "metacity") return {"dbus-run-session", "--", program};
  return {program};
}

using Connection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

Connection connect(const std::string& display) {
  Connection c(xcb_connect(display.c_str(), nullptr), xcb_disconnect);
  if (xcb_connection_has_error(c.get()) != 0) {
    throw std::runtime_error("cannot connect to " + display);
  }
  return c;
}

xcb_window_t root_of(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

xcb_window_t parent_of(xcb_connection_t* c, xcb_window_t w) {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  const xcb_window_t parent = tree != nullptr ? tree->parent : XCB_NONE;
  std::free(tree);
  return parent;
}

// Whether the window manager frames a window mapped now within `bound`. A window mapped while
// it is still starting can be left unmapped for good (openbox does so at times), so readiness
// is a window of ours that it framed.
bool frames_a_probe(xcb_connection_t* c, std::chrono::milliseconds bound) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t probe = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 64, 64, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(c, probe);
  const auto deadline = std::chrono::steady_clock::now() + bound;
  bool framed = false;
  while (!framed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    framed = parent_of(c, probe) != screen->root;
  }
  xcb_destroy_window(c, probe);
  xcb_flush(c);
  return framed;
}

bool titled(xcb_connection_t* c, xcb_window_t w) {
  auto* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 16), nullptr);
  const bool match =
      reply != nullptr && xcb_get_property_value_length(reply) == std::strlen(kGameTitle) &&
      std::memcmp(xcb_get_property_value(reply), kGameTitle, std::strlen(kGameTitle)) == 0;
  std::free(reply);
  return match;
}

// The window titled "umamusume" below `parent`, with the parent it stands in.
std::optional<std::pair<xcb_window_t, xcb_window_t>> find_game(xcb_connection_t* c,
                                                               xcb_window_t parent) {
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
  if (tree == nullptr) return std::nullopt;
  std::optional<std::pair<xcb_window_t, xcb_window_t>> found;
  const xcb_window_t* children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    if (titled(c, children[i])) {
      found = std::make_pair(children[i], parent);
    } else {
      found = find_game(c, children[i]);
    }
  }
  std::free(tree);
  return found;
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
  auto* reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
  const bool shown = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
  std::free(reply);
  return shown;
}

}  // namespace

WindowManager::WindowManager(const XvfbServer& server, const std::string& program)
    : display_(server.display()), program_(program) {
  options_.env["DISPLAY"] = display_;
  options_.env["HOME"] = home_.path().string();
  options_.env["XDG_CONFIG_HOME"] = (home_ / ".config").string();
  options_.env["XDG_CACHE_HOME"] = (home_ / ".cache").string();
  // No accessibility bus: nothing here reads it, and it only slows the start.
  options_.env["NO_AT_BRIDGE"] = "1";
  start();
}

void WindowManager::start() const {
  process_ = std::make_unique<ChildProcess>(command_for(program_), options_);
  const Connection c = connect(display_);
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (!frames_a_probe(c.get(), std::chrono::seconds(2))) {
    if (process_->wait(std::chrono::milliseconds(0))) {
      throw std::runtime_error(program_ + " ended: " + process_->err());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(program_ + " did not take over the screen: " + process_->err());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

WindowManager::~WindowManager() {
  try {
    stop();
  } catch (...) {
  }
}

void WindowManager::wait_framed() const {
  const Connection c = connect(display_);
  const xcb_window_t root = root_of(c.get());
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  auto start_again_at = std::chrono::steady_clock::now() + kStartAgainAfter;
  for (;;) {
    const auto game = find_game(c.get(), root);
    if (game && game->second != root && viewable(c.get(), game->first)) return;
    // fluxbox, new on its screen, now and then leaves the game's window unmapped at the root for
    // good, however often it is mapped again; a second start of it takes the window at once.
    if (game && game->second == root && !viewable(c.get(), game->first) &&
        std::chrono::steady_clock::now() > start_again_at) {
      stop();
      start();
      xcb_map_window(c.get(), game->first);
      xcb_flush(c.get());
      start_again_at = deadline;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error(
          !game ? std::string("no game window")
                : "the game window " + std::to_string(game->first) + " was not framed: parent " +
                      std::to_string(game->second) + ", root " + std::to_string(root) +
                      (viewable(c.get(), game->first) ? ", shown" : ", not shown") + "; " +
                      process_->err());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void WindowManager::stop() const {
  if (!process_) return;
  // Asked to end, a window manager hands its windows back to the root window.
  ::kill(-process_->pid(), SIGTERM);
  if (!process_->wait(kBound)) ::kill(-process_->pid(), SIGKILL);
  process_.reset();
}

}  // namespace tallivex_test
