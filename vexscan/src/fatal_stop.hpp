// The fatal stop: thrown wherever the run cannot go on and caught only at the edge of main,
// which writes what() to standard error and ends the process with kFatalExitCode. Files
// already written stay as they are.
#pragma once

#include <stdexcept>
#include <string>

namespace vexscan {

class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr int kFatalExitCode = 1;

// Raises a fatal stop; `description` is the failing error's text, appended after ": ".
[[noreturn]] inline void fatal_stop(const std::string& message,
                                    const std::string& description = {}) {
  throw FatalError(description.empty() ? message : message + ": " + description);
}

}  // namespace vexscan
