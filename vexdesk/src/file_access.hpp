// File reads and file times, behind neutral types (POSIX here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexdesk {

// The whole content of the regular file at `path`, a symbolic link under the name counting as
// missing; nullopt when it is missing, cannot be read, is no regular file (a pipe or a device
// would block or never end) or holds more than `limit` bytes (no more than limit + 1 are read).
std::optional<std::string> read_regular_file_not_link(const std::string& path,
                                                      uint64_t limit = UINT64_MAX);

// A file's content with its last modification time in whole seconds since 1970.
struct DatedText {
  std::string bytes;
  int64_t modified = 0;
};

// As read_regular_file_not_link, but only a file that common::open_own_file takes counts: this
// process's user's own, with one link.
std::optional<DatedText> read_own_file_not_link(const std::string& path, uint64_t limit);

// The size in bytes of the regular file at `path`, a symbolic link under the name not
// followed; nullopt when it is missing or no regular file.
std::optional<uint64_t> regular_file_size_not_link(const std::string& path);

// What tells one file from another put under the same name later; it stays while the file is
// appended to.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Bytes of a regular file from some offset on, with the file's size and identity at that read.
struct FilePiece {
  std::string bytes;
  uint64_t size = 0;
  FileIdentity identity;
};

// Up to `most` bytes of the regular file at `path` from byte `offset` on (none past its end), a
// symbolic link under the name counting as missing; nullopt when it is missing, no regular file
// or cannot be read.
std::optional<FilePiece> read_file_piece_not_link(const std::string& path, uint64_t offset,
                                                  uint64_t most);

// Creation time in whole seconds since 1970 (the birth time where the file system keeps one,
// else the modification time); nullopt when the metadata cannot be read.
std::optional<int64_t> creation_time_seconds(const std::string& path);

}  // namespace vexdesk
