// The log watcher: pushes the rows appended to the watched status log to every listener as
// "logrefresh".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "command.hpp"
#include "file_watcher.hpp"

namespace vexdesk {

inline constexpr const char* kLogRefreshEvent = "logrefresh";

// Number of log lines already reported; shared by the state and every callback of a start.
struct LineCount {
  std::mutex lock;
  uint64_t value = 0;
};

// The one piece of state the program's threads share. Lock order: `watcher_lock` before
// `logno->lock`.
struct LogWatchState {
  std::mutex watcher_lock;
  std::unique_ptr<FileWatcher> watcher;  // guarded by watcher_lock; null when idle
  const std::shared_ptr<LineCount> logno = std::make_shared<LineCount>();
};

// A new state: no watcher, line count 0. setup_app makes exactly one.
std::shared_ptr<LogWatchState> make_log_watch_state();

// Ends any running watch, resets the count and watches "<base>/out" for `filename`.
void start_logwatch(const std::string& filename, LogWatchState& state, const host::Emitter& app);

// Ends any running watch and resets the count.
void stop_logwatch(LogWatchState& state);

// The change callback of one start: reads the lines not yet reported and emits them.
void on_log_change(const ChangeResult& result, const std::string& filename, LineCount& logno,
                   const host::Emitter& app);

}  // namespace vexdesk
