// The one program per user on a Unix system: an flock()ed file decides who runs, a Unix
// domain socket beside it carries the knock.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "single_instance.hpp"
#include "user_database.hpp"
#include "work_folder.hpp"

namespace host {

namespace {

constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
constexpr char kTempVariable[] = "TMPDIR";
constexpr char kDefaultTempFolder[] = "/tmp";
constexpr char kRuntimePrefix[] = "/runtime-";
constexpr char kNotAbsolute[] = ": not an absolute path";
constexpr char kStranger[] = ": answered by a program of another user";
constexpr char kPlacesApart[] = "; ";
constexpr char kLockFile[] = "instance.lock";
constexpr char kSocketFile[] = "instance.socket";
constexpr std::string_view kShown = "shown\n";
constexpr int kBacklog = 8;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

std::string system_error_text() { return std::strerror(errno); }

std::string user_name(uid_t uid) {
  std::vector<char> buffer;
  passwd entry{};
  if (common::user_entry(uid, entry, buffer) != nullptr) return entry.pw_name;
  return std::to_string(uid);
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

enum class Knock {
  kShown,     // the running program of this user brings its window back
  kStranger,  // a program of another user listens there: nothing it says counts
  kNoAnswer,  // nobody listens, or no answer came before the deadline
};

// Connects to the running program and waits for its answer.
Knock knock(const sockaddr_un& address, std::chrono::steady_clock::time_point deadline) {
  const OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return Knock::kNoAnswer;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return Knock::kNoAnswer;
  }
  ucred peer{};
  socklen_t peer_size = sizeof(peer);
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 ||
      peer.uid != ::geteuid()) {
    return Knock::kStranger;
  }
  std::string answer;
  while (answer.size() < kShown.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Knock::kNoAnswer;
    pollfd wanted{fd.get(), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Knock::kNoAnswer;
    std::array<char, 16> buffer{};
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Knock::kNoAnswer;
    answer.append(buffer.data(), static_cast<size_t>(got));
  }
  return answer.compare(0, kShown.size(), kShown) == 0 ? Knock::kShown : Knock::kNoAnswer;
}

// Listens at `address`; a socket file left by a program that ended without clean-up is
// replaced (only the lock holder gets here).
std::optional<OwnedFd> listen_at(const sockaddr_un& address) {
  ::unlink(address.sun_path);
  OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return std::nullopt;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return std::nullopt;
  }
  if (::listen(fd.get(), kBacklog) != 0) return std::nullopt;
  return fd;
}

InstanceStart unclaimed(InstanceOutcome outcome, std::string problem) {
  InstanceStart start;
  start.outcome = outcome;
  start.problem = std::move(problem);
  return start;
}

// What one folder holds for this start: kClaimed when its lock is now this process's (nobody
// listens there yet); kUnclaimed with the problem when the folder is not to be used, or with no
// problem when nothing runs in a folder only looked at.
struct Place {
  InstanceOutcome outcome = InstanceOutcome::kUnclaimed;
  OwnedFd lock;
  sockaddr_un address{};
  std::string problem;
};

Place refused_place(std::string problem, InstanceOutcome outcome = InstanceOutcome::kUnclaimed) {
  Place place;
  place.outcome = outcome;
  place.problem = std::move(problem);
  return place;
}

// True when both descriptors hold the same file open.
bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Claims `folder` when it is free and no other is claimed yet (`claimed` null), or knocks on the
// program that holds it; once one is claimed, a folder is only looked at: nothing is made there.
Place look_at(const std::string& folder, const Place* claimed,
              std::chrono::steady_clock::time_point deadline) {
  const bool claimable = claimed == nullptr;
  // A relative folder would put the claim into whatever folder the program starts in.
  if (!std::filesystem::path(folder).is_absolute()) return refused_place(folder + kNotAbsolute);
  // A folder that cannot be searched (another user's, or root's kept by su) holds no claim of ours.
  std::error_code looked;
  if (!claimable && !std::filesystem::exists(folder, looked)) {
    return refused_place(looked ? folder + ": " + looked.message() : std::string());
  }
  if (auto why = workfolder::prepare_private_folder(folder, folder)) return refused_place(*why);
  const std::string socket_path = folder + "/" + kSocketFile;
  const auto address = socket_address(socket_path);
  if (!address) return refused_place(socket_path + ": name too long");
  const std::string lock_path = folder + "/" + kLockFile;
  OwnedFd lock(
      ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (claimable ? O_CREAT : 0), 0600));
  if (!lock.valid() && !claimable && errno == ENOENT) return refused_place({});
  if (!lock.valid()) return refused_place(lock_path + ": " + system_error_text());
  // The folder claimed already, under another name: this process holds its lock.
  if (!claimable && same_file(lock.get(), claimed->lock.get())) return refused_place({});

  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      if (!claimable) return refused_place({});
      Place place;
      place.outcome = InstanceOutcome::kClaimed;
      place.lock = std::move(lock);
      place.address = *address;
      return place;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return refused_place(lock_path + ": " + system_error_text());
    }
    // The holder may still be starting, or just ending: knock until it answers or lets go.
    switch (knock(*address, deadline)) {
      case Knock::kShown:
        return refused_place({}, InstanceOutcome::kWokeOther);
      case Knock::kStranger:
        return refused_place(socket_path + kStranger);
      case Knock::kNoAnswer:
        break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return refused_place(socket_path, InstanceOutcome::kOtherSilent);
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string runtime_folder() {
  const char* runtime = std::getenv(kRuntimeVariable);
  if (runtime != nullptr && *runtime != '\0') return runtime;
  // Qt's temporary folder, by its bytes: TMPDIR, else /tmp.
  const char* temp = std::getenv(kTempVariable);
  const std::string temp_folder = temp != nullptr && *temp != '\0' ? temp : kDefaultTempFolder;
  return temp_folder + kRuntimePrefix + user_name(::geteuid());
}

InstanceStart claim_or_wake(const std::vector<std::string>& folders,
                            std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::string problems;
  // Every folder is looked at before one is claimed: the user's program may run in a later one,
  // claimed while an earlier one was not to be used.
  std::optional<Place> free;
  for (const std::string& folder : folders) {
    Place place = look_at(folder, free ? &*free : nullptr, deadline);
    switch (place.outcome) {
      case InstanceOutcome::kClaimed:
        if (!free) free = std::move(place);
        break;
      case InstanceOutcome::kWokeOther:
      case InstanceOutcome::kOtherSilent:
        return unclaimed(place.outcome, place.problem);
      case InstanceOutcome::kUnclaimed:
        if (place.problem.empty()) break;
        problems += (problems.empty() ? "" : kPlacesApart) + place.problem;
        break;
    }
  }
  if (!free) return unclaimed(InstanceOutcome::kUnclaimed, problems);
  auto listener = listen_at(free->address);
  if (!listener) {
    return unclaimed(InstanceOutcome::kUnclaimed,
                     std::string(free->address.sun_path) + ": " + system_error_text());
  }
  InstanceStart start;
  start.outcome = InstanceOutcome::kClaimed;
  start.claim = InstanceClaim{std::move(free->lock), std::move(*listener)};
  return start;
}

void serve_wakeups(const InstanceClaim& claim, QObject* owner, std::function<void()> wake) {
  auto* notifier = new QSocketNotifier(claim.listener.get(), QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner,
                   [listener = claim.listener.get(), wake = std::move(wake)] {
                     for (;;) {
                       const OwnedFd knocked(
                           ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                       if (!knocked.valid()) return;
                       wake();
                       ::send(knocked.get(), kShown.data(), kShown.size(),
                              MSG_NOSIGNAL | MSG_DONTWAIT);
                     }
                   });
}

}  // namespace host
