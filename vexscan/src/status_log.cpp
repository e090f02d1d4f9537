#include "status_log.hpp"

#include <unistd.h>

#include <cerrno>

#include "descriptor_io.hpp"
#include "fatal_stop.hpp"
#include "file_descriptor.hpp"
#include "log_file.hpp"
#include "own_file.hpp"
#include "work_files.hpp"
#include "work_folder.hpp"

namespace vexscan {

namespace {

constexpr char kEventReplaced = ')';
constexpr char kEventReplacement[] = "♪";

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code append_row(const std::string& path, const LogRow& row) {
  // A link put in the log's place would send the rows to whatever it leads to.
  const common::OwnFile log = workfolder::open_status_log(path, common::OwnFileUse::kAppend);
  if (log.error) return log.error;
  const common::FileDescriptor& file = log.file;

  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += '\t';
    line += row[i];
  }
  line += '\n';
  // The whole line goes out in one append, so a reader never sees half of a row; a write that
  // falls short is taken back, so the next row never lands glued to a part of this one.
  const auto before = static_cast<off_t>(log.size);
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
  const common::OwnFile file = open_work_file(path);
  if (file.error) fatal_stop("cannot create " + path, file.error.message());
  if (const std::error_code err =
          common::write_all(file.file.get(), content.data(), content.size())) {
    fatal_stop("cannot write " + path, err.message());
  }
}

}  // namespace vexscan
