#include "xvfb.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace tallivex_test {
namespace {

constexpr auto kStartBound = std::chrono::seconds(20);
constexpr int kApartFirst =
    500;  // DisplayNumber::kApart numbers: kApartFirst + 0 .. kApartSpan - 1
constexpr int kApartSpan = 400;

// One connection attempt; true when the server accepted it.
bool accepts(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

// The server's arguments; `where` is either {"-displayfd", "1"} or {":N"}.
// -noreset: otherwise the server wipes root properties (the DPI) when its last client leaves.
std::vector<std::string> server_argv(const std::vector<std::string>& where,
                                     const std::vector<std::string>& extra_args) {
  std::vector<std::string> argv = {"Xvfb"};
  argv.insert(argv.end(), where.begin(), where.end());
  argv.insert(argv.end(), {"-screen", "0", "2200x2200x24", "-nolisten", "tcp", "-noreset"});
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  return argv;
}

void wait_accepting(const std::string& display, ChildProcess& server) {
  const auto deadline = std::chrono::steady_clock::now() + kStartBound;
  while (!accepts(display)) {
    if (server.wait(std::chrono::milliseconds(0))) {
      throw std::runtime_error("Xvfb on " + display + " ended: " + server.err());
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("Xvfb on " + display + " accepts no connection");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Binds the abstract socket name a server of `display` listens on. A starting server that
// finds it taken picks another number; a client trying it is refused, as by no server at all.
int hold_display(const std::string& display) {
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot hold display " + display);
  }
  return fd;
}

}  // namespace

XvfbServer::XvfbServer(const std::vector<std::string>& extra_args, DisplayNumber number)
    : extra_args_(extra_args) {
  if (number == DisplayNumber::kLowestFree) {
    start({"-displayfd", "1"});
    return;
  }
  // Spread by process id, so tests running side by side rarely try the same numbers first.
  const int offset = static_cast<int>(::getpid() % kApartSpan);
  for (int i = 0; i < kApartSpan; ++i) {
    const std::string display = ":" + std::to_string(kApartFirst + (offset + i) % kApartSpan);
    if (start({display, "-displayfd", "1"})) return;
  }
  throw std::runtime_error("Xvfb found no free display number from " + std::to_string(kApartFirst));
}

bool XvfbServer::start(const std::vector<std::string>& where) {
  // The server writes its display number to its standard output once it listens; with a number
  // given, it ends instead when that number is taken.
  process_ = std::make_unique<ChildProcess>(server_argv(where, extra_args_));
  if (!process_->wait_for_output("\n", kStartBound)) {
    if (where.front() != "-displayfd" && process_->wait(std::chrono::seconds(1))) return false;
    throw std::runtime_error("Xvfb did not start: " + process_->err());
  }
  const std::string out = process_->out();
  display_ = ":" + out.substr(0, out.find('\n'));
  wait_accepting(display_, *process_);
  return true;
}

XvfbServer::~XvfbServer() {
  // A polite end lets Xvfb remove its lock file and socket; the kill is the fallback.
  if (!process_->wait(std::chrono::milliseconds(0))) {
    ::kill(process_->pid(), SIGTERM);
    ::kill(process_->pid(), SIGCONT);  // a stopped server acts on the SIGTERM only once resumed
    process_->wait(std::chrono::seconds(5));
  }
  if (hold_fd_ >= 0) ::close(hold_fd_);
}

void XvfbServer::kill() {
  process_->kill();
  hold_fd_ = hold_display(display_);
}

void XvfbServer::stop() const { ::kill(process_->pid(), SIGSTOP); }

void XvfbServer::resume() const { ::kill(process_->pid(), SIGCONT); }

void XvfbServer::restart() {
  if (hold_fd_ >= 0) ::close(hold_fd_);
  hold_fd_ = -1;
  if (!start({display_, "-displayfd", "1"})) {
    throw std::runtime_error("Xvfb on " + display_ + " cannot start again: " + process_->err());
  }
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
