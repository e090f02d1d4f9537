// Placeholder bodies until the page commands land.
#include <chrono>
#include <thread>

#include "application.hpp"

namespace vexdesk {

// Holds no data, so make_log_watch_state hands out an empty object that callers pass by reference.
struct LogWatchState {};

std::shared_ptr<LogWatchState> make_log_watch_state() { return std::make_shared<LogWatchState>(); }

std::optional<host::Answer> dispatch_command(const host::Invocation&, LogWatchState&,
                                             const host::Emitter&) {
  // Every call yields nullopt, so no name counts as one of the page's commands.
  return std::nullopt;
}

void event_poll_loop(host::Emitter app) {
  for (;;) {
    // Sends an empty payload at once and then every second; nothing here catches an exception from
    // the emitter.
    app("eventrefresh", "");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace vexdesk
