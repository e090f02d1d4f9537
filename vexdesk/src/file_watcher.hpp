// A non-recursive watch of one folder that reports each change of its entries, as it happens,
// on a thread of the watcher's own. The neutral side; the backend is file_watcher_inotify.cpp.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace vexdesk {

enum class ChangeKind {
  kCreate,  // an entry was added
  kModify,  // an entry's content changed, or either half of a rename
  kRemove,  // an entry was removed
  kOther,   // anything else (the watched folder itself went away, ...)
};

// One change: its kind and the full paths of the entries it concerns.
struct ChangeEvent {
  ChangeKind kind = ChangeKind::kOther;
  std::vector<std::string> paths;
};

// A failure of the notifier, in a debug form that names its kind and paths.
struct WatchError {
  std::string debug;
};

using ChangeResult = std::variant<ChangeEvent, WatchError>;
using ChangeCallback = std::function<void(const ChangeResult&)>;

// The running watch. Dropping it ends the watch at once without waiting for its thread: the
// thread finishes a callback already running, then ends by itself.
class FileWatcher {
 public:
  struct Shared;
  explicit FileWatcher(std::shared_ptr<Shared> shared);
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

 private:
  std::shared_ptr<Shared> shared_;
};

// Watches `dir` (one level) and calls `callback` on the watcher's thread for every change, one
// at a time. The error when the notifier cannot be made or the folder cannot be watched. When
// the folder itself goes away (removed or moved away) the watch ends, and its last callback is
// an error saying so.
std::variant<std::unique_ptr<FileWatcher>, WatchError> watch_folder(const std::string& dir,
                                                                    ChangeCallback callback);

}  // namespace vexdesk
