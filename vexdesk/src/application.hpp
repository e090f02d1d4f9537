// What the application hands the host: its command handler, its shared state and the body of
// its event poller. Free of Qt.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "command.hpp"

namespace vexdesk {

// The one piece of state the program's threads share (the log watcher's); defined with the
// watcher.
struct LogWatchState;

// A new state: no watcher, line count 0. setup_app makes exactly one.
std::shared_ptr<LogWatchState> make_log_watch_state();

// The page's own commands. Answers the call, or nullopt when the name is none of them.
// `app` emits events to every listener (the application handle of the watcher's callback).
std::optional<host::Answer> dispatch_command(const host::Invocation& call, LogWatchState& state,
                                             const host::Emitter& app);

// The page commands whose body may wait on the maker's web server; the host runs them apart,
// so that they never hold back the others.
std::set<std::string> network_commands();

// Body of the detached poller thread: looks up the current event every second and emits
// "eventrefresh" with the answer. Never returns.
[[noreturn]] void event_poll_loop(host::Emitter app);

}  // namespace vexdesk
