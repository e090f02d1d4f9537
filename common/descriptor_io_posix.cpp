/*
 * Loops raw read and write until done, retrying on EINTR and stopping at the first other failure.
 */
#include "descriptor_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace common {

std::error_code read_to_end(int fd, std::string& out, size_t most) {
  char buffer[65536];
  // Each read asks at most what remains of `most`: 70000 reads 65536, then 4464.
  while (most > 0) {
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most));
    // End of file ends the read with success.
    if (n == 0) return {};
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::system_category()};
    }
    out.append(buffer, static_cast<size_t>(n));
    most -= static_cast<size_t>(n);
  }
  return {};
}

std::error_code write_all(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    // A short write advances p by what was accepted, and the loop writes the rest.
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

}  // namespace common
