#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "descriptor_io.hpp"
#include "file_access.hpp"
#include "file_descriptor.hpp"
#include "own_file.hpp"

namespace vexdesk {

namespace {

// Non-blocking open so that a pipe under the name cannot hold the calling thread.
common::FileDescriptor open_for_reading(const std::string& path, int flags) {
  return common::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags));
}

// The size of what `fd` holds open, when it is a regular file.
std::optional<uint64_t> regular_file_size(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

// Reads the regular file `st` describes, open at `fd`, when it holds no more than `limit` bytes.
std::optional<std::string> read_bounded(int fd, const struct stat& st, uint64_t limit) {
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > limit) return std::nullopt;
  std::string content;
  content.reserve(static_cast<size_t>(st.st_size));
  // One byte past the limit tells a file that grew while it was read.
  const size_t most = limit < SIZE_MAX ? static_cast<size_t>(limit) + 1 : SIZE_MAX;
  if (common::read_to_end(fd, content, most)) return std::nullopt;
  if (content.size() > limit) return std::nullopt;
  return content;
}

}  // namespace

std::optional<std::string> read_regular_file_not_link(const std::string& path, uint64_t limit) {
  const common::FileDescriptor file = open_for_reading(path, O_NOFOLLOW);
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) return std::nullopt;
  return read_bounded(file.get(), st, limit);
}

std::optional<DatedText> read_own_file_not_link(const std::string& path, uint64_t limit) {
  const common::OwnFile file = common::open_own_file(path, common::OwnFileUse::kRead);
  struct stat st {};
  if (file.error || ::fstat(file.file.get(), &st) != 0) return std::nullopt;
  std::optional<std::string> bytes = read_bounded(file.file.get(), st, limit);
  if (!bytes) return std::nullopt;
  return DatedText{std::move(*bytes), st.st_mtim.tv_sec};
}

std::optional<uint64_t> regular_file_size_not_link(const std::string& path) {
  const common::FileDescriptor file = open_for_reading(path, O_NOFOLLOW);
  return regular_file_size(file.get());
}

std::optional<FilePiece> read_file_piece_not_link(const std::string& path, uint64_t offset,
                                                  uint64_t most) {
  const common::FileDescriptor file = open_for_reading(path, O_NOFOLLOW);
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FilePiece piece;
  piece.size = static_cast<uint64_t>(st.st_size);
  piece.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  // What was there at the fstat: a writer appending meanwhile is read at the next change.
  const uint64_t wanted = offset < piece.size ? std::min(most, piece.size - offset) : 0;
  piece.bytes.resize(static_cast<size_t>(wanted));
  size_t got = 0;
  while (got < piece.bytes.size()) {
    const ssize_t n = ::pread(file.get(), piece.bytes.data() + got, piece.bytes.size() - got,
                              static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;  // cut short meanwhile
    got += static_cast<size_t>(n);
  }
  piece.bytes.resize(got);
  return piece;
}

std::optional<int64_t> creation_time_seconds(const std::string& path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return std::nullopt;
  if ((sx.stx_mask & STATX_BTIME) != 0) return sx.stx_btime.tv_sec;
  return sx.stx_mtime.tv_sec;
}

}  // namespace vexdesk
