#include "work_files.hpp"

#include <fcntl.h>
#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vexscan {
namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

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
  const std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return failure(ENOMEM, "cannot write", path, std::strerror(ENOMEM));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
  spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 0);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = image.bit_depth;
  ihdr.color_type = static_cast<uint8_t>(image.color);
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  // SPNG_FMT_PNG takes 16-bit samples in host order and stores them big-endian.
  if (rc == 0) {
    rc = spng_encode_image(ctx.get(), image.data.data(), image.data.size(), SPNG_FMT_PNG,
                           SPNG_ENCODE_FINALIZE);
  }
  if (rc != 0) return failure(rc, "cannot encode", path, spng_strerror(rc));
  size_t size = 0;
  const std::unique_ptr<void, decltype(&free)> png(spng_get_png_buffer(ctx.get(), &size, &rc),
                                                   &free);
  if (!png) return failure(rc, "cannot encode", path, spng_strerror(rc));

  const FileDescriptor file = open_work_file(path);
  if (file.get() < 0) return failure(errno, "cannot open", path, std::strerror(errno));
  if (const std::error_code err = write_all(file.get(), png.get(), size)) {
    return failure(err.value(), "cannot write", path, err.message());
  }
  return true;
}

}  // namespace vexscan
