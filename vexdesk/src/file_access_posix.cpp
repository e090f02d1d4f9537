#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_access.hpp"

namespace vexdesk {

namespace {

// Closes the descriptor on every return path.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::optional<std::string> read_opened(const std::string& path, int flags) {
  // Non-blocking open so that a pipe under the name cannot hold the calling thread.
  const Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags)};
  if (file.fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

}  // namespace

std::optional<std::string> read_regular_file(const std::string& path) {
  return read_opened(path, 0);
}

std::optional<std::string> read_regular_file_not_link(const std::string& path) {
  return read_opened(path, O_NOFOLLOW);
}

std::optional<int64_t> creation_time_seconds(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
  if ((sx.stx_mask & STATX_BTIME) != 0) return sx.stx_btime.tv_sec;
  return sx.stx_mtime.tv_sec;
}

std::optional<int64_t> modification_time_seconds(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim.tv_sec;
}

}  // namespace vexdesk
