// Writing the files of the work folder: each is opened without following a link, so a link
// left at one of their names can never redirect a write to another file.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

#include "capture.hpp"
#include "png_file.hpp"

namespace vexscan {

// An open descriptor, closed when dropped.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens path for writing, created or emptied; a link at path is refused (ELOOP), not followed.
// A descriptor below 0 means failure, with errno set.
FileDescriptor open_work_file(const std::string& path);

// Repeats write() until every byte is out; an interrupted call is simply tried again.
std::error_code write_all(int fd, const void* data, size_t size);

// Writes image at path as a stored PNG (no row filters, no deflate: read back at once),
// replacing the file through open_work_file. The error describes what failed.
capture::Result<bool> write_work_png(const std::string& path, const capture::PngImage& image);

}  // namespace vexscan
