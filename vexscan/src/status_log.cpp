#include "status_log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// The one error of the status log that the system has no code for.
constexpr int kNotRegular = 1;
constexpr char kNotRegularText[] = "not a regular file";

class StatusLogCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "status log"; }
  std::string message(int) const override { return kNotRegularText; }
};

const std::error_category& status_log_category() {
  static const StatusLogCategory category;
  return category;
}

}  // namespace

std::error_code append_row(const std::string& path, const LogRow& row) {
  // No waiting in open: a FIFO without a reader would hold the poll loop for ever. A link put
  // in the log's place would send the rows to whatever it leads to.
  const common::FileDescriptor file(::open(
      path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return last_error();
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return last_error();
  if (!S_ISREG(st.st_mode)) return {kNotRegular, status_log_category()};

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
