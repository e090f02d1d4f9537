#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptor_io.hpp"
#include "file_access.hpp"
#include "file_descriptor.hpp"

namespace vexdesk {

namespace {

std::optional<std::string> read_opened(const std::string& path, int flags) {
  // Non-blocking open so that a pipe under the name cannot hold the calling thread.
  const common::FileDescriptor file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
  if (file.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  if (common::read_to_end(file.get(), content)) return std::nullopt;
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
