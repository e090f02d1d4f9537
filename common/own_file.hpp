// The files a program of ours writes: each opened without following a link at its name and used
// only when what was opened is a regular file of this user with no second name, so that no
// other user's link (symbolic or hard) can send our bytes to another file, or theirs to us.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <system_error>

#include "file_descriptor.hpp"

namespace common {

// Why a file or the folder it lies in is no place of the user's own, beside the system's errors.
enum class OwnFileError {
  kNotRegular = 1,  // a FIFO, a device or a folder under the name
  kForeignFile,     // a file of another user
  kLinkedFile,      // a file with a second name (a hard link)
  kForeignFolder,   // a folder or link on the way that another user owns
  kOpenFolder,      // a folder on the way that others may write, without the sticky bit
};

const std::error_category& own_file_category();
std::error_code make_error_code(OwnFileError error);

// The refusal as the programs say it: "<what> refused: <why>" for the file, "<what> folder
// refused: <why>" for its folder, "not a regular file" alone.
std::string refusal_text(OwnFileError error, const std::string& what);

// What the file is opened for. kAppend and kReplace create a missing file.
enum class OwnFileUse { kRead, kAppend, kReplace };

struct OwnFile {
  FileDescriptor file;  // holds nothing when `error` is set
  std::error_code error;
  uint64_t size = 0;  // the file's size when it was taken (kReplace: before it was emptied)
};

// Opens `path` (a link at its name is refused with ELOOP, a FIFO never waited for), creating it
// with `mode` less the umask where `use` writes, and keeps it only when the descriptor holds a
// regular file of the effective user with one link; kReplace empties it only then, so a refused
// file keeps every byte. The error is the system's or an OwnFileError.
OwnFile open_own_file(const std::string& path, OwnFileUse use, mode_t mode = 0666);

}  // namespace common

template <>
struct std::is_error_code_enum<common::OwnFileError> : std::true_type {};
