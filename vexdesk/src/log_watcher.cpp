#include "log_watcher.hpp"

#include <filesystem>
#include <variant>

#include "console_line.hpp"
#include "emit.hpp"
#include "log_file.hpp"
#include "utf8_text.hpp"
#include "work_folder.hpp"

namespace vexdesk {

namespace {

constexpr const char* kWatching = "logwatch: watching ";
constexpr const char* kWatchFailed = "logwatch: watch failed ";
constexpr const char* kStopped = "logwatch: stopped";
constexpr const char* kFileChanged = "logwatch: file changed, current logno=";
constexpr const char* kWatchError = "logwatch error: ";
constexpr const char* kLogRefusedLine = "logwatch: ";

// The text after the final "/", or nullopt when there is none.
std::optional<std::string_view> final_component(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

void reset(SharedReadPosition& logno, LogReadPosition start = {}) {
  const std::lock_guard lock(logno.lock);
  logno.value = start;
}

}  // namespace

std::shared_ptr<LogWatchState> make_log_watch_state() { return std::make_shared<LogWatchState>(); }

void on_log_change(const ChangeResult& result, const std::string& filename,
                   SharedReadPosition& logno, const host::Emitter& app) {
  if (const auto* error = std::get_if<WatchError>(&result)) {
    common::print_line(kWatchError + error->debug);
    return;
  }
  const auto& change = std::get<ChangeEvent>(result);
  for (const std::string& path : change.paths) {
    const std::optional<std::string_view> name = final_component(path);
    if (!name || !common::is_valid_utf8(*name) || *name != filename) continue;
    if (change.kind != ChangeKind::kCreate && change.kind != ChangeKind::kModify) return;

    // Shown only under the rule vexscan writes it by: another user's file laid at the name, or a
    // log another user could reach, is no row of this run. With the folder and the file safe no
    // one else can put another file under the name before the read below.
    const common::OwnFile log = workfolder::open_status_log(
        (log_folder() / std::string(*name)).native(), common::OwnFileUse::kRead);
    // A log gone meanwhile is read as before: the empty text, the count kept.
    if (log.error && log.error != std::errc::no_such_file_or_directory) {
      const std::string why = common::to_valid_utf8(log.error.message());
      common::print_line(kLogRefusedLine + why);
      emit_ignoring_failure(app, kLogRefusedEvent, why);
      return;
    }

    LogReadPosition position;
    {
      const std::lock_guard lock(logno.lock);
      position = logno.value;
    }
    common::print_line(kFileChanged + std::to_string(position.lines));
    // Read on from where the last change left off: only what was added, never the whole log.
    const std::string text = read_new_log_lines(filename, position);
    {
      const std::lock_guard lock(logno.lock);
      logno.value = position;
    }
    emit_ignoring_failure(app, kLogRefreshEvent, text);
    return;
  }
}

void start_logwatch(const std::string& filename, LogWatchState& state, const host::Emitter& app) {
  const std::lock_guard lock(state.watcher_lock);
  state.watcher.reset();
  reset(*state.logno, watch_start_position(filename));

  // The log folder without its final "/", as the console line names it.
  const std::string dir = log_folder().parent_path().native();
  // Made and watched only where no other user could swap it: the rows vexscan writes there.
  if (const std::optional<std::string> refused = workfolder::prepare_log_folder(dir)) {
    common::print_line(kWatchFailed + common::to_valid_utf8(*refused));
    return;
  }

  // The callback owns copies of what it uses, so a dropped watcher's thread never reaches
  // back into the state or the caller.
  ChangeCallback callback = [app, filename, logno = state.logno](const ChangeResult& result) {
    on_log_change(result, filename, *logno, app);
  };
  auto watched = watch_folder(dir, std::move(callback));
  if (auto* error = std::get_if<WatchError>(&watched)) {
    common::print_line(kWatchFailed + error->debug);
    return;
  }
  common::print_line(kWatching + common::to_valid_utf8(dir));
  state.watcher = std::move(std::get<std::unique_ptr<FileWatcher>>(watched));
}

void stop_logwatch(LogWatchState& state) {
  const std::lock_guard lock(state.watcher_lock);
  state.watcher.reset();
  reset(*state.logno);
  common::print_line(kStopped);
}

}  // namespace vexdesk
