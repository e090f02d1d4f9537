// The folder watch on Linux inotify.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "file_watcher.hpp"

namespace vexdesk {

// What the watcher's thread uses; it holds its own reference, so nothing it touches is freed
// before it ends.
struct FileWatcher::Shared {
  // Both descriptors are closed only in ~Shared, which runs once the watcher and the thread have
  // both let go; -1 marks one never opened, as after an early return from watch_folder.
  int inotify_fd = -1;
  int wake_fd = -1;  // signalled when the watcher is dropped
  std::string dir;
  ChangeCallback callback;
  // The destructor sets this before it signals wake_fd; it is checked after each wake and before
  // each callback.
  std::atomic<bool> stopped{false};

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

namespace {

// IN_DELETE_SELF and IN_MOVE_SELF report the folder itself; a removal is followed by IN_IGNORED,
// which ends the loop.
constexpr uint32_t kWatchMask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr const char* kWatchEnded = "the watch ended: the watched folder is gone";

// The order of tests decides a mask with several bits: IN_CREATE wins over IN_MODIFY.
// IN_DELETE_SELF falls through to kOther.
ChangeKind kind_of(uint32_t mask) {
  if ((mask & IN_CREATE) != 0) return ChangeKind::kCreate;
  if ((mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO)) != 0)
    return ChangeKind::kModify;
  if ((mask & IN_DELETE) != 0) return ChangeKind::kRemove;
  return ChangeKind::kOther;
}

// Escapes only '"' and '\\', so a"b becomes "a\"b".
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// An empty path gives "paths: []", as in the failures before any folder is watched.
WatchError io_error(int code, const std::string& path) {
  return {"Error { kind: Io(Os { code: " + std::to_string(code) +
          ", message: " + quoted(std::strerror(code)) + " }), paths: [" +
          (path.empty() ? std::string() : quoted(path)) + "] }"};
}

WatchError watch_ended(const std::string& dir) {
  return {"Error { kind: Generic(" + quoted(kWatchEnded) + "), paths: [" + quoted(dir) + "] }"};
}

// A callback already started before the drop still runs to its end.
void deliver(FileWatcher::Shared& shared, const ChangeResult& result) {
  // A watcher dropped meanwhile starts no new callback.
  if (!shared.stopped.load()) shared.callback(result);
}

void run_watch(const std::shared_ptr<FileWatcher::Shared>& shared) {
  // Aligned so that each record can be read in place as an inotify_event.
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    pollfd fds[2] = {{shared->inotify_fd, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      deliver(*shared, io_error(errno, shared->dir));
      return;
    }
    // Checked before the read, so events queued after the drop are not delivered.
    if (shared->stopped.load() || (fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = ::read(shared->inotify_fd, buffer, sizeof buffer);
    if (n < 0) {
      // EAGAIN comes from the non-blocking descriptor when another wake found the queue empty.
      if (errno == EINTR || errno == EAGAIN) continue;
      deliver(*shared, io_error(errno, shared->dir));
      return;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      // Each record is its header plus len name bytes; the step is taken before any continue or
      // return, so the loop never reads a record twice.
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        deliver(*shared, WatchError{"Error { kind: Generic(\"event queue overflowed\"), paths: "
                                    "[] }"});
        continue;
      }
      // The kernel dropped the watch (the folder was removed or its file system unmounted), or
      // the folder was moved away and is no longer `dir`: the end is reported, not followed.
      if ((event->mask & (IN_IGNORED | IN_MOVE_SELF)) != 0) {
        deliver(*shared, watch_ended(shared->dir));
        return;
      }
      ChangeEvent change{kind_of(event->mask), {}};
      // A record with len 0 concerns the folder itself; otherwise name is NUL-terminated within
      // len.
      change.paths.push_back(event->len > 0 ? shared->dir + "/" + event->name : shared->dir);
      deliver(*shared, change);
    }
  }
}

}  // namespace

FileWatcher::FileWatcher(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

// If the write fails, the thread stays in poll until the next inotify event, then returns on the
// flag.
FileWatcher::~FileWatcher() {
  shared_->stopped.store(true);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(shared_->wake_fd, &one, sizeof one);
}

std::variant<std::unique_ptr<FileWatcher>, WatchError> watch_folder(const std::string& dir,
                                                                    ChangeCallback callback) {
  // Made first so that every early return frees the descriptors through ~Shared.
  auto shared = std::make_shared<FileWatcher::Shared>();
  shared->dir = dir;
  shared->callback = std::move(callback);
  shared->inotify_fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (shared->inotify_fd < 0) return io_error(errno, "");
  shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (shared->wake_fd < 0) return io_error(errno, "");
  // IN_ONLYDIR makes a path that is no folder fail here.
  if (::inotify_add_watch(shared->inotify_fd, dir.c_str(), kWatchMask | IN_ONLYDIR) < 0)
    return io_error(errno, dir);
  try {
    // The thread takes its own copy of the shared_ptr and is detached, so the destructor never
    // waits for it.
    std::thread(run_watch, shared).detach();
  } catch (const std::system_error& e) {
    return io_error(e.code().value(), dir);
  }
  return std::make_unique<FileWatcher>(std::move(shared));
}

}  // namespace vexdesk
