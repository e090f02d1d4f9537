/*
 * Runs xcb_connect on a detached thread and shares its result through a ConnectAttempt held by
 * both sides. Under the mutex, exactly one of the thread or abandon closes the connection,
 * depending on whether the thread finished first.
 */
#include "x11_connect_attempt.hpp"

#include <string>
#include <thread>

namespace capture {

std::shared_ptr<ConnectAttempt> start_connect(const char* display) {
  auto attempt = std::make_shared<ConnectAttempt>();
  // DISPLAY is read here, not on the thread, which must not race with setenv.
  std::string name = display != nullptr ? display : "";
  // The lambda holds its own shared_ptr, so the attempt outlives a caller that has given up.
  std::thread([attempt, name = std::move(name)] {
    int screen_number = 0;
    xcb_connection_t* conn = xcb_connect(name.empty() ? nullptr : name.c_str(), &screen_number);
    // The lock orders this with abandon: either abandoned is seen here, or done is seen there.
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
      xcb_disconnect(conn);
      return;
    }
    attempt->conn = conn;
    attempt->screen_number = screen_number;
    attempt->done = true;
    attempt->finished.notify_all();
  }).detach();
  return attempt;
}

void abandon(const std::shared_ptr<ConnectAttempt>& attempt) {
  const std::lock_guard lock(attempt->mutex);
  if (attempt->done) {
    xcb_disconnect(attempt->conn);
  } else {
    attempt->abandoned = true;
  }
}

}  // namespace capture
