// Builds the application context on a thread of its own with a large stack, as start-up does.
#pragma once

#include <functional>

#include "app_context.hpp"

namespace host {

inline constexpr const char* kContextThreadName = "generated quorin context creation";
inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;
inline constexpr const char* kContextPanicked =
    "the generated Quorin `Context` panicked during creation";
inline constexpr const char* kThreadStartFailed = "unable to create thread with 8MiB stack";
inline constexpr int kFatalExitCode = 101;

// Runs `build` on the context thread and waits for it. A throw there, or a thread that cannot
// be started, is a fatal stop: the message on standard error, exit code 101.
AppContext build_on_context_thread(std::function<AppContext()> build);

}  // namespace host
