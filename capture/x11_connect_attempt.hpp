// The X connection's set-up, made on a thread of its own so that the caller's wait is bounded.
#pragma once

#include <xcb/xcb.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace capture {

// One xcb_connect on a thread of its own. The library blocks until the server has sent its
// set-up, for ever when the server is stopped, so the caller waits only until its deadline; an
// attempt still running then is taken up by the next wait, so at most one thread ever waits.
struct ConnectAttempt {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;  // nobody waits any more: the thread closes what it opened
  xcb_connection_t* conn = nullptr;
  int screen_number = 0;
};

// Starts connecting to `display` (DISPLAY's value; null or empty for the library's default).
std::shared_ptr<ConnectAttempt> start_connect(const char* display);

// Leaves the attempt to its thread, or closes the connection it has already made.
void abandon(const std::shared_ptr<ConnectAttempt>& attempt);

}  // namespace capture
