// The backend-neutral part of PlatformError.
#include <string>

#include "capture.hpp"

namespace capture {

std::string PlatformError::description() const {
  return "error " + std::to_string(code) + ": " + message;
}

}  // namespace capture
