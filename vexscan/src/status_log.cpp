#include "status_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "descriptor_io.hpp"
#include "fatal_stop.hpp"
#include "file_descriptor.hpp"
#include "work_files.hpp"
#include "work_folder.hpp"

namespace vexscan {

namespace {

constexpr char kEventReplaced = ')';
constexpr char kEventReplacement[] = "♪";

std::error_code last_error() { return {errno, std::system_category()}; }

// The errors of the status log that the system has no code for.
enum StatusLogError {
  kNotRegular = 1,
  kForeignFile,
  kLinkedFile,
  kForeignFolder,
  kOpenFolder,
};
constexpr char kNotRegularText[] = "not a regular file";
constexpr char kForeignFileText[] = "log refused: another user's file";
constexpr char kLinkedFileText[] = "log refused: a file with more than one link";
constexpr char kForeignFolderText[] =
    "log folder refused: another user's folder or link on the way";
constexpr char kOpenFolderText[] = "log folder refused: a folder on the way that others may write";

class StatusLogCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "status log"; }
  std::string message(int code) const override {
    switch (code) {
      case kForeignFile:
        return kForeignFileText;
      case kLinkedFile:
        return kLinkedFileText;
      case kForeignFolder:
        return kForeignFolderText;
      case kOpenFolder:
        return kOpenFolderText;
      default:
        return kNotRegularText;
    }
  }
};

std::error_code status_log_error(StatusLogError code) {
  static const StatusLogCategory category;
  return {code, category};
}

// Why the folder of the log at `path` is no place for our rows: another user could swap it, a
// folder above it or a link on the way, and so reach the log. A folder that cannot be reached
// gives the system's error, as the open would.
std::error_code log_folder_refused(const std::string& path) {
  const std::filesystem::path named = std::filesystem::path(path).parent_path();
  std::error_code err;
  const std::filesystem::path folder = std::filesystem::absolute(named.empty() ? "." : named, err);
  if (err) return err;
  const std::optional<workfolder::SwappablePlace> place =
      workfolder::swappable_on_the_way(folder, ::geteuid());
  if (!place) return {};
  switch (place->why) {
    case workfolder::Swappable::kOwnedByAnother:
      return status_log_error(kForeignFolder);
    case workfolder::Swappable::kWritableByOthers:
      return status_log_error(kOpenFolder);
    case workfolder::Swappable::kUnreadable:
      break;
  }
  return {place->error, std::system_category()};
}

}  // namespace

std::error_code append_row(const std::string& path, const LogRow& row) {
  // Checked before the open, which may create the file: nothing is made in another's folder.
  if (const std::error_code err = log_folder_refused(path)) return err;
  // No waiting in open: a FIFO without a reader would hold the poll loop for ever. A link put
  // in the log's place would send the rows to whatever it leads to.
  const common::FileDescriptor file(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return last_error();
  // What was opened, not what the name showed before: a hard link put at the log's name is
  // another name of someone's file, which our rows must not reach.
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return status_log_error(kNotRegular);
  if (st.st_uid != ::geteuid()) return status_log_error(kForeignFile);
  if (st.st_nlink != 1) return status_log_error(kLinkedFile);

  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += '\t';
    line += row[i];
  }
  line += '\n';
  // The whole line goes out in one append, so a reader never sees half of a row; a write that
  // falls short is taken back, so the next row never lands glued to a part of this one.
  const off_t before = st.st_size;
  ssize_t written = -1;
  do {
    written = ::write(file.get(), line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(line.size())) return {};
  // A regular file takes fewer bytes than asked only when the room for them ran out.
  const std::error_code err =
      written < 0 ? last_error() : std::error_code(ENOSPC, std::system_category());
  if (written > 0 && ::ftruncate(file.get(), before) != 0) return last_error();
  return err;
}

void write_event_text(const std::string& work_folder, const std::string& text) {
  std::string content;
  content.reserve(text.size());
  // UTF-8 never uses the byte 0x29 inside another character, so a byte scan is exact.
  for (char c : text) {
    if (c == kEventReplaced) {
      content += kEventReplacement;
    } else {
      content += c;
    }
  }
  const std::string path = workfolder::event_text_path(work_folder);
  const common::FileDescriptor file = open_work_file(path);
  if (file.get() < 0) fatal_stop("cannot create " + path, std::strerror(errno));
  if (const std::error_code err = common::write_all(file.get(), content.data(), content.size())) {
    fatal_stop("cannot write " + path, err.message());
  }
}

}  // namespace vexscan
