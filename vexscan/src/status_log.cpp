#include "status_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "screen.hpp"
#include "work_files.hpp"
#include "work_folder.hpp"

namespace vexscan {

namespace {

constexpr char kEventReplaced = ')';
constexpr char kEventReplacement[] = "♪";

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::error_code append_row(const std::string& path, const LogRow& row) {
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (file.get() < 0) return last_error();
  // The whole line goes out in one append, so a reader never sees half of a row.
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += '\t';
    line += row[i];
  }
  line += '\n';
  return write_all(file.get(), line.data(), line.size());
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
  const FileDescriptor file = open_work_file(path);
  if (file.get() < 0) fatal_stop("cannot create " + path, std::strerror(errno));
  if (const std::error_code err = write_all(file.get(), content.data(), content.size())) {
    fatal_stop("cannot write " + path, err.message());
  }
}

}  // namespace vexscan
