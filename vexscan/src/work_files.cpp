#include "work_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexscan {
namespace {

capture::PlatformError failure(int code, const std::string& what, const std::string& path,
                               const std::string& why) {
  return capture::PlatformError{code, what + " " + path + ": " + why};
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor open_work_file(const std::string& path) {
  return FileDescriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
}

std::error_code write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

capture::Result<bool> write_work_png(const std::string& path, const capture::PngImage& image) {
  const auto png = capture::encode_png(image, capture::PngPacking::kFast);
  if (!png) return failure(png.error().code, "cannot encode", path, png.error().message);
  const FileDescriptor file = open_work_file(path);
  if (file.get() < 0) return failure(errno, "cannot open", path, std::strerror(errno));
  if (const std::error_code err = write_all(file.get(), png.value().data(), png.value().size())) {
    return failure(err.value(), "cannot write", path, err.message());
  }
  return true;
}

}  // namespace vexscan
