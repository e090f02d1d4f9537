#include "file_descriptor.hpp"

#include <unistd.h>

namespace common {

FileDescriptor::~FileDescriptor() {
  // Released or moved-from objects hold -1 and close nothing.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace common
