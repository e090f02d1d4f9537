// What one poll hands to the screen readers: the kinds of screen, the status values read
// from the training screen, and the fatal stop that every reader may raise.
#pragma once

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "capture.hpp"
#include "geometry.hpp"

namespace vexscan {

// ScreenKind: the classifier's answer, kept as the system's own texts.
inline constexpr char kScreenTraining[] = "育成";
inline constexpr char kScreenComplete[] = "育成完了";
inline constexpr char kScreenOther[] = "other";

// The seven values of a training row, in log order; the period is not part of them.
struct StatusValues {
  std::string speed;
  std::string stamina;
  std::string power;
  std::string guts;
  std::string wisdom;
  std::string skill_pt;
  std::string condition;
  bool operator==(const StatusValues&) const = default;
};

// A fatal stop. Thrown wherever the run cannot go on and caught only at the edge of main,
// which writes what() to standard error and ends the process with kFatalExitCode. Files
// already written stay as they are.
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

// One console line on standard output, flushed at once: the desktop program reads it
// through a pipe.
inline void print_line(const std::string& line) { std::cout << line << '\n' << std::flush; }

// Answers kScreenTraining, kScreenComplete or kScreenOther for the frame.
std::string classify_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                            const std::string& work_folder);

// Reads the training screen; appends a row and replaces last_values when the values changed.
void read_training_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                          const std::string& work_folder, const std::string& log_path,
                          std::optional<StatusValues>& last_values);

// Reads the training-complete screen; after its row is appended the process ends with 0.
void read_complete_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                          const std::string& work_folder, const std::string& log_path);

}  // namespace vexscan
