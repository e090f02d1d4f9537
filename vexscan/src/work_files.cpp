/*
 * Encodes an image to PNG first, then opens the file without following a link and writes it whole.
 * Every failure is returned as a PlatformError naming the step and the path.
 */
#include "work_files.hpp"

#include <system_error>

#include "descriptor_io.hpp"

namespace vexscan {
namespace {

capture::PlatformError failure(int code, const std::string& what, const std::string& path,
                               const std::string& why) {
  return capture::PlatformError{code, what + " " + path + ": " + why};
}

}  // namespace

common::OwnFile open_work_file(const std::string& path) {
  return common::open_own_file(path, common::OwnFileUse::kReplace);
}

capture::Result<bool> write_work_png(const std::string& path, const capture::PngImage& image) {
  // Encoding comes before the open, so a failed encode leaves the old file untouched.
  const auto png = capture::encode_png(image, capture::PngPacking::kFast);
  if (!png) return failure(png.error().code, "cannot encode", path, png.error().message);
  const common::OwnFile file = open_work_file(path);
  // The open's own error code is kept as the PlatformError code.
  if (file.error) return failure(file.error.value(), "cannot open", path, file.error.message());
  if (const std::error_code err =
          common::write_all(file.file.get(), png.value().data(), png.value().size())) {
    return failure(err.value(), "cannot write", path, err.message());
  }
  return true;
}

}  // namespace vexscan
