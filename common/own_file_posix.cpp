#include "own_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace common {
namespace {

constexpr char kNotRegularText[] = "not a regular file";
constexpr char kForeignFileText[] = "another user's file";
constexpr char kLinkedFileText[] = "a file with more than one link";
constexpr char kForeignFolderText[] = "another user's folder or link on the way";
constexpr char kOpenFolderText[] = "a folder on the way that others may write";
constexpr char kRefused[] = " refused: ";
constexpr char kFolderRefused[] = " folder refused: ";

const char* text_of(int code) {
  switch (static_cast<OwnFileError>(code)) {
    case OwnFileError::kForeignFile:
      return kForeignFileText;
    case OwnFileError::kLinkedFile:
      return kLinkedFileText;
    case OwnFileError::kForeignFolder:
      return kForeignFolderText;
    case OwnFileError::kOpenFolder:
      return kOpenFolderText;
    case OwnFileError::kNotRegular:
      break;
  }
  return kNotRegularText;
}

class OwnFileCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "own file"; }
  std::string message(int code) const override { return text_of(code); }
};

std::error_code last_error() { return {errno, std::system_category()}; }

int open_flags(OwnFileUse use) {
  // No waiting in open: a FIFO without a reader would hold the caller for ever.
  constexpr int kAlways = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  switch (use) {
    case OwnFileUse::kAppend:
      return kAlways | O_WRONLY | O_APPEND | O_CREAT;
    case OwnFileUse::kReplace:
      return kAlways | O_WRONLY | O_CREAT;  // emptied once it is known to be ours
    case OwnFileUse::kRead:
      break;
  }
  return kAlways | O_RDONLY;
}

}  // namespace

const std::error_category& own_file_category() {
  static const OwnFileCategory category;
  return category;
}

std::error_code make_error_code(OwnFileError error) {
  return {static_cast<int>(error), own_file_category()};
}

std::string refusal_text(OwnFileError error, const std::string& what) {
  switch (error) {
    case OwnFileError::kForeignFile:
    case OwnFileError::kLinkedFile:
      return what + kRefused + text_of(static_cast<int>(error));
    case OwnFileError::kForeignFolder:
    case OwnFileError::kOpenFolder:
      return what + kFolderRefused + text_of(static_cast<int>(error));
    case OwnFileError::kNotRegular:
      break;
  }
  return kNotRegularText;
}

OwnFile open_own_file(const std::string& path, OwnFileUse use, mode_t mode) {
  OwnFile opened;
  FileDescriptor file(::open(path.c_str(), open_flags(use), mode));
  if (file.get() < 0) {
    opened.error = last_error();
    return opened;
  }
  // What was opened, not what the name showed before: a hard link put at the name is another
  // name of someone's file, which our bytes must not reach.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    opened.error = last_error();
  } else if (!S_ISREG(st.st_mode)) {
    opened.error = OwnFileError::kNotRegular;
  } else if (st.st_uid != ::geteuid()) {
    opened.error = OwnFileError::kForeignFile;
  } else if (st.st_nlink != 1) {
    opened.error = OwnFileError::kLinkedFile;
  }
  if (opened.error) return opened;
  // Emptied even when empty: its time then tells a rewrite, as an open that empties it would.
  if (use == OwnFileUse::kReplace && ::ftruncate(file.get(), 0) != 0) {
    opened.error = last_error();
    return opened;
  }
  opened.size = static_cast<uint64_t>(st.st_size);
  opened.file = std::move(file);
  return opened;
}

}  // namespace common
