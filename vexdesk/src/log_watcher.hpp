// The log watcher: pushes the rows appended to the watched status log to every listener as
// "logrefresh", or, for a log vexscan would refuse to write, why as "logrefused".
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "command.hpp"
#include "file_watcher.hpp"
#include "log_files.hpp"

namespace vexdesk {

inline constexpr const char* kLogRefreshEvent = "logrefresh";
inline constexpr const char* kLogRefusedEvent = "logrefused";

// How far the watched log has been read (its `lines` the number of log lines already
// reported); shared by the state and every callback of a start.
struct SharedReadPosition {
  std::mutex lock;
  LogReadPosition value;
};

// The one piece of state the program's threads share. Lock order: `watcher_lock` before
// `logno->lock`.
struct LogWatchState {
  std::mutex watcher_lock;
  std::unique_ptr<FileWatcher> watcher;  // guarded by watcher_lock; null when idle
  const std::shared_ptr<SharedReadPosition> logno = std::make_shared<SharedReadPosition>();
};

// A new state: no watcher, line count 0. setup_app makes exactly one.
std::shared_ptr<LogWatchState> make_log_watch_state();

// Ends any running watch, starts the count anew and watches "<base>/out" for `filename`; a log
// that is already big then is read on from its present end.
void start_logwatch(const std::string& filename, LogWatchState& state, const host::Emitter& app);

// Ends any running watch and resets the count.
void stop_logwatch(LogWatchState& state);

// The change callback of one start: reads the lines not yet reported and emits them as one
// "logrefresh" when the log passes the rule vexscan writes it by (workfolder::open_status_log);
// else emits the refusal's text as "logrefused", reads nothing and keeps the count.
void on_log_change(const ChangeResult& result, const std::string& filename,
                   SharedReadPosition& logno, const host::Emitter& app);

}  // namespace vexdesk
