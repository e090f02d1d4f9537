// The page's own commands: what the host hands each call to, and which of them wait on the
// network.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "command.hpp"

namespace vexdesk {

struct LogWatchState;

// The page's own commands. Answers the call, or nullopt when the name is none of them.
// `app` emits events to every listener (the application handle of the watcher's callback).
std::optional<host::Answer> dispatch_command(const host::Invocation& call, LogWatchState& state,
                                             const host::Emitter& app);

// The page commands whose body may wait on the maker's web server; the host runs them apart,
// so that they never hold back the others.
std::set<std::string> network_commands();

}  // namespace vexdesk
