#include "status_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "screen.hpp"

namespace vexscan {

namespace {

constexpr char kEventReplaced = ')';
constexpr char kEventReplacement[] = "♪";

// Closes the descriptor on every path out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::error_code last_error() { return {errno, std::system_category()}; }

// Repeats write() until every byte is out; an interrupted call is simply tried again.
std::error_code write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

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
  return write_all(file.get(), line);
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
  const std::string path = work_folder + kEventTextFile;
  const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) fatal_stop("cannot create " + path, std::strerror(errno));
  if (const std::error_code err = write_all(file.get(), content)) {
    fatal_stop("cannot write " + path, err.message());
  }
}

}  // namespace vexscan
