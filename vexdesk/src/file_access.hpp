// File reads and file times, behind neutral types (POSIX here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexdesk {

// The whole content of a regular file; nullopt when it is missing, cannot be read or is not a
// regular file (a pipe or a device would block or never end).
std::optional<std::string> read_regular_file(const std::string& path);

// As read_regular_file, but a symbolic link under the name counts as missing, and so does a
// file of more than `limit` bytes, which is not read.
std::optional<std::string> read_regular_file_not_link(const std::string& path,
                                                      uint64_t limit = UINT64_MAX);

// The size in bytes of the regular file at `path`, a symbolic link under the name not
// followed; nullopt when it is missing or no regular file.
std::optional<uint64_t> regular_file_size_not_link(const std::string& path);

// Creation time in whole seconds since 1970 (the birth time where the file system keeps one,
// else the modification time); nullopt when the metadata cannot be read.
std::optional<int64_t> creation_time_seconds(const std::string& path);

// Last modification time in whole seconds since 1970; nullopt when the metadata cannot be read.
std::optional<int64_t> modification_time_seconds(const std::string& path);

}  // namespace vexdesk
