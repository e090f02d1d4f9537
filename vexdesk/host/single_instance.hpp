// One running program per user: the first start holds a lock in a folder only the user can
// reach and listens on a local socket beside it; a later start knocks there, the first brings
// its window back, and the later one ends without having started anything. Only a program of
// the same user is trusted with the knock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace host {

// An open descriptor, closed when dropped.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd();
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The running program's claim; held for the life of the process (the system drops it with
// the process, however the process ends).
struct InstanceClaim {
  OwnedFd lock;
  OwnedFd listener;
};

enum class InstanceOutcome {
  kClaimed,      // this is the user's one program
  kWokeOther,    // the running one brings its window back: this start ends
  kOtherSilent,  // one runs but did not answer in time: this start ends too
  kUnclaimed,    // nothing could be claimed (see problem): run without a claim
};

struct InstanceStart {
  InstanceOutcome outcome = InstanceOutcome::kUnclaimed;
  std::optional<InstanceClaim> claim;  // with kClaimed
  std::string problem;                 // with kOtherSilent and kUnclaimed
};

// How long a later start waits for the running one to answer: it answers from its event
// loop, which a dialog or a slow update check may hold for some seconds.
inline constexpr std::chrono::seconds kWakeAnswerWait{20};

// The user's runtime folder as Qt takes it: XDG_RUNTIME_DIR when set, else
// <temp folder>/runtime-<user name>. Without a trailing "/".
std::string runtime_folder();

// Claims the first of `folders` that is safely the user's (made with mode 0700 when missing;
// refused as the work folder is: another user owns it or a folder or link above it, or others
// may write one without the sticky bit) for this process, or, when a program of the user holds
// one of them, asks that one to show its window and waits up to `wait` in all for its answer. A
// folder where a program of another user answers counts as refused. kUnclaimed when every
// folder is refused, with each one's problem.
InstanceStart claim_or_wake(const std::vector<std::string>& folders,
                            std::chrono::milliseconds wait);

// Serves the knocks of later starts on the window's thread: `wake` runs for each, then the
// knocking start is told it may end. Lives as long as `owner`.
void serve_wakeups(const InstanceClaim& claim, QObject* owner, std::function<void()> wake);

}  // namespace host
