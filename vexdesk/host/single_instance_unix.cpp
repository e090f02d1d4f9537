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
#include <thread>

#include "single_instance.hpp"
#include "work_folder.hpp"

namespace host {

namespace {

constexpr char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
constexpr char kTempVariable[] = "TMPDIR";
constexpr char kDefaultTempFolder[] = "/tmp";
constexpr char kRuntimePrefix[] = "/runtime-";
constexpr char kLockFile[] = "instance.lock";
constexpr char kSocketFile[] = "instance.socket";
constexpr std::string_view kShown = "shown\n";
constexpr mode_t kPrivateMode = 0700;
constexpr int kBacklog = 8;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

std::string system_error_text() { return std::strerror(errno); }

std::string user_name(uid_t uid) {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return found->pw_name;
  }
  return std::to_string(uid);
}

// Makes `folder` when missing and takes it only when it is a private folder of this user.
std::optional<std::string> private_folder(const std::string& folder, bool follow_link) {
  if (::mkdir(folder.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
    return "cannot create " + folder + ": " + system_error_text();
  }
  if (const auto why = workfolder::not_private_because(folder, ::geteuid(), follow_link)) {
    return folder + " refused: " + *why;
  }
  return std::nullopt;
}

std::optional<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Connects to the running program and waits for its answer; false when nobody listens or the
// answer does not come before `deadline`.
bool knock(const sockaddr_un& address, std::chrono::steady_clock::time_point deadline) {
  const OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return false;
  }
  std::string answer;
  while (answer.size() < kShown.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wanted{fd.get(), POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    std::array<char, 16> buffer{};
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    answer.append(buffer.data(), static_cast<size_t>(got));
  }
  return answer.compare(0, kShown.size(), kShown) == 0;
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

InstanceStart claim_or_wake(const std::string& folder, std::chrono::milliseconds wait) {
  // A relative runtime folder would put the claim into whatever folder the program starts in.
  if (!std::filesystem::path(folder).is_absolute()) {
    return unclaimed(InstanceOutcome::kUnclaimed, folder + ": not an absolute path");
  }
  const std::string parent = std::filesystem::path(folder).parent_path().string();
  if (auto why = private_folder(parent, true)) {
    return unclaimed(InstanceOutcome::kUnclaimed, *why);
  }
  if (auto why = private_folder(folder, false)) return unclaimed(InstanceOutcome::kUnclaimed, *why);
  const std::string socket_path = folder + "/" + kSocketFile;
  const auto address = socket_address(socket_path);
  if (!address) return unclaimed(InstanceOutcome::kUnclaimed, socket_path + ": name too long");
  const std::string lock_path = folder + "/" + kLockFile;
  OwnedFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) {
    return unclaimed(InstanceOutcome::kUnclaimed, lock_path + ": " + system_error_text());
  }

  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto listener = listen_at(*address);
      if (!listener) {
        return unclaimed(InstanceOutcome::kUnclaimed, socket_path + ": " + system_error_text());
      }
      InstanceStart start;
      start.outcome = InstanceOutcome::kClaimed;
      start.claim = InstanceClaim{std::move(lock), std::move(*listener)};
      return start;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return unclaimed(InstanceOutcome::kUnclaimed, lock_path + ": " + system_error_text());
    }
    // The holder may still be starting, or just ending: knock until it answers or lets go.
    if (knock(*address, deadline)) return InstanceStart{InstanceOutcome::kWokeOther, {}, {}};
    if (std::chrono::steady_clock::now() >= deadline) {
      return unclaimed(InstanceOutcome::kOtherSilent, socket_path);
    }
    std::this_thread::sleep_for(kRetryPause);
  }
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
