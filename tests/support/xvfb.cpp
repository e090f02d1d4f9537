#include "xvfb.hpp"

#include <signal.h>
#include <stdlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tallivex_test {
namespace {

constexpr auto kStartBound = std::chrono::seconds(20);

// One connection attempt; true when the server accepted it.
bool accepts(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extra_args) {
  // The server writes its display number to its standard output, which the child's pipe reads.
  // -noreset: otherwise the server wipes root properties (the DPI) when its last client leaves.
  std::vector<std::string> argv = {"Xvfb",         "-displayfd", "1",   "-screen", "0",
                                   "2200x2200x24", "-nolisten",  "tcp", "-noreset"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  process_ = std::make_unique<ChildProcess>(argv);
  if (!process_->wait_for_output("\n", kStartBound)) {
    throw std::runtime_error("Xvfb did not start: " + process_->err());
  }
  const std::string out = process_->out();
  display_ = ":" + out.substr(0, out.find('\n'));
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (!accepts(display_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("Xvfb on " + display_ + " accepts no connection");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

XvfbServer::~XvfbServer() {
  // A polite end lets Xvfb remove its lock file and socket; the kill is the fallback.
  ::kill(process_->pid(), SIGTERM);
  process_->wait(std::chrono::seconds(5));
}

void XvfbServer::set_dpi(int dpi) const {
  const std::string db = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  xcb_connection_t* c = xcb_connect(display_.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    throw std::runtime_error("cannot connect to " + display_);
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(db.size()), db.data());
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

ScopedDisplay::ScopedDisplay(const std::string& display) : ScopedDisplay() {
  ::setenv("DISPLAY", display.c_str(), 1);
}

ScopedDisplay::ScopedDisplay() {
  if (const char* old = std::getenv("DISPLAY")) previous_ = old;
  ::unsetenv("DISPLAY");
}

ScopedDisplay::~ScopedDisplay() {
  if (previous_) {
    ::setenv("DISPLAY", previous_->c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
}

}  // namespace tallivex_test
