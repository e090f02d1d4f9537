// PNG codec on libspng. Files are encoded in memory first and then written with plain POSIX
// calls, so a failed open or write carries the system's own description.
#include "png_file.hpp"

#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "descriptor_io.hpp"
#include "file_descriptor.hpp"
#include "own_file.hpp"

namespace capture {
namespace {

// Lets a unique_ptr release an spng context through the library's own free call on every return
// path.
struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngCtx = std::unique_ptr<spng_ctx, SpngFree>;

// Keeps libspng's return code as the error code and appends the library's text for it.
PlatformError spng_error(const std::string& what, int rc) {
  return PlatformError{rc, what + ": " + spng_strerror(rc)};
}

PlatformError path_error(const std::string& what, const std::string& path, int err) {
  return PlatformError{err, what + " " + path + ": " + std::strerror(err)};
}

// errno must still be the failing call's value here, so this is called straight after that call.
PlatformError errno_error(const std::string& what, const std::string& path) {
  return path_error(what, path, errno);
}

// For example, RGBA at 8 bits gives 4 bytes per pixel, and grey at 16 bits gives 1 * 2 = 2.
size_t bytes_per_pixel(const PngImage& image) {
  const size_t samples = image.color == PngColor::kRgba ? 4 : 1;
  return samples * (image.bit_depth / 8);
}

// Only three forms are accepted: grey at 8 or 16 bits, and RGBA at 8 bits. bytes_per_pixel relies
// on this.
bool supported_form(const PngImage& image) {
  if (image.color == PngColor::kGray) return image.bit_depth == 8 || image.bit_depth == 16;
  return image.color == PngColor::kRgba && image.bit_depth == 8;
}

// A link at the name is not followed, and only a regular file of the user's own alone is
// replaced: no link of another user's sends the picture over a file it leads to.
Result<bool> write_file(const std::string& path, const void* data, size_t len) {
  common::OwnFile opened = common::open_own_file(path, common::OwnFileUse::kReplace, 0644);
  if (opened.error) {
    return PlatformError{opened.error.value(),
                         "cannot open " + path + ": " + opened.error.message()};
  }
  // After a successful open, opened.file owns the descriptor, so an early return here still closes
  // it.
  if (const std::error_code err = common::write_all(opened.file.get(), data, len)) {
    return path_error("cannot write", path, err.value());
  }
  // close() errors are checked here: a file system may report a failed write only then.
  if (::close(opened.file.release()) != 0) return errno_error("cannot close", path);
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_png(const PngImage& image, PngPacking packing) {
  if (!supported_form(image)) return PlatformError{0, "unsupported PNG colour type or depth"};
  // Checked before the size test because a zero side would make an empty data vector look valid.
  if (image.width == 0 || image.height == 0) return PlatformError{0, "empty image"};
  // This is the exact byte count of unpadded rows. For example, a 3x2 grey 16-bit image needs 3 *
  // 2 * 2 = 12 bytes.
  const size_t expected = static_cast<size_t>(image.width) * image.height * bytes_per_pixel(image);
  if (image.data.size() != expected) {
    return PlatformError{0, "image data does not match its size"};
  }

  SpngCtx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) return PlatformError{ENOMEM, "out of memory"};
  // Encoding goes to libspng's internal buffer, which spng_get_png_buffer hands over below.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (packing == PngPacking::kFast) {
    // Choosing row filters and deflating cost more than the bytes they save here.
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING);
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 0);
  }
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = image.bit_depth;
  // The enum's values are the PNG colour type codes, so the cast writes them directly into the
  // header.
  ihdr.color_type = static_cast<uint8_t>(image.color);
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr); rc != 0) return spng_error("PNG header", rc);
  // SPNG_FMT_PNG takes 16-bit samples in host order and stores them big-endian.
  if (int rc = spng_encode_image(ctx.get(), image.data.data(), image.data.size(), SPNG_FMT_PNG,
                                 SPNG_ENCODE_FINALIZE);
      rc != 0) {
    return spng_error("PNG encoding", rc);
  }
  size_t len = 0;
  int rc = 0;
  // The buffer now belongs to the caller and is released with free() once it has been copied into
  // the vector.
  std::unique_ptr<void, decltype(&free)> buffer(spng_get_png_buffer(ctx.get(), &len, &rc), &free);
  if (!buffer) return spng_error("PNG encoding", rc);
  const auto* bytes = static_cast<const uint8_t*>(buffer.get());
  return std::vector<uint8_t>(bytes, bytes + len);
}

Result<bool> write_png(const std::string& path, const PngImage& image, PngPacking packing) {
  const auto png = encode_png(image, packing);
  // Encoding failures keep their code and gain the path as a prefix, matching write_file's
  // messages.
  if (!png)
    return PlatformError{png.error().code, "cannot write " + path + ": " + png.error().message};
  return write_file(path, png.value().data(), png.value().size());
}

Result<PngImage> read_png_rgba8(const std::string& path, const PngLimits& limits) {
  // O_NONBLOCK keeps open() from waiting on a FIFO. The fstat check below then refuses anything
  // that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno_error("cannot open", path);
  std::unique_ptr<FILE, decltype(&fclose)> file(::fdopen(fd, "rb"), &fclose);
  // fdopen failed, so the descriptor is still the caller's to close. The error is built first so
  // that close cannot change errno.
  if (!file) {
    const PlatformError error = errno_error("cannot open", path);
    ::close(fd);
    return error;
  }
  struct stat st {};
  // fstat runs on the opened descriptor, so the check applies to the same file that will be
  // decoded. From here on, file closes it.
  if (::fstat(fd, &st) != 0) return errno_error("cannot read", path);
  if (!S_ISREG(st.st_mode)) return PlatformError{EINVAL, "cannot read " + path + ": not a file"};

  SpngCtx ctx(spng_ctx_new(0));
  if (!ctx) return PlatformError{ENOMEM, "cannot read " + path + ": out of memory"};
  // With max_side at 0, libspng's own default limits stay in place.
  if (limits.max_side != 0) {
    if (int rc = spng_set_image_limits(ctx.get(), limits.max_side, limits.max_side); rc != 0) {
      return spng_error("cannot read " + path, rc);
    }
  }
  if (int rc = spng_set_png_file(ctx.get(), file.get()); rc != 0) {
    return spng_error("cannot read " + path, rc);
  }
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) {
    return spng_error("cannot decode " + path, rc);
  }
  // The product is taken in 64 bits: for example, 70000 x 70000 is 4.9e9, which overflows 32 bits.
  if (limits.max_pixels != 0 && uint64_t{ihdr.width} * ihdr.height > limits.max_pixels) {
    return PlatformError{EFBIG, "cannot decode " + path + ": picture larger than allowed"};
  }
  size_t len = 0;
  // This asks the library for the output size so that the vector can be sized before decoding.
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len); rc != 0) {
    return spng_error("cannot decode " + path, rc);
  }
  PngImage image;
  image.width = ihdr.width;
  image.height = ihdr.height;
  image.color = PngColor::kRgba;
  image.bit_depth = 8;
  image.data.resize(len);
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha, so palette and colour-key transparency survive
  // the RGBA8 output.
  if (int rc =
          spng_decode_image(ctx.get(), image.data.data(), len, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
      rc != 0) {
    return spng_error("cannot decode " + path, rc);
  }
  return image;
}

}  // namespace capture
