#include "work_files.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "descriptor_io.hpp"

namespace vexscan {
namespace {

capture::PlatformError failure(int code, const std::string& what, const std::string& path,
                               const std::string& why) {
  return capture::PlatformError{code, what + " " + path + ": " + why};
}

}  // namespace

common::FileDescriptor open_work_file(const std::string& path) {
  return common::FileDescriptor(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
}

capture::Result<bool> write_work_png(const std::string& path, const capture::PngImage& image) {
  const auto png = capture::encode_png(image, capture::PngPacking::kFast);
  if (!png) return failure(png.error().code, "cannot encode", path, png.error().message);
  const common::FileDescriptor file = open_work_file(path);
  if (file.get() < 0) return failure(errno, "cannot open", path, std::strerror(errno));
  if (const std::error_code err =
          common::write_all(file.get(), png.value().data(), png.value().size())) {
    return failure(err.value(), "cannot write", path, err.message());
  }
  return true;
}

}  // namespace vexscan
