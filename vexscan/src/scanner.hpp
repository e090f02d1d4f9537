// vexscan's entry: start-up (capture device, work folder, status log) and the poll loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "fatal_stop.hpp"
#include "training_screen.hpp"
#include "work_folder.hpp"

namespace vexscan {

// Least time from the start of one poll to the start of the next.
inline constexpr std::chrono::milliseconds kScanInterval{750};

// The texts every poll is given: the work folder (ends with "/"; working files are named by
// appending their name) and the status log path.
struct ScannerPaths {
  std::string work_folder;
  std::string log_path;
};

// "out/" + the local time `now` as "%Y%m%d%H%M%S" + ".tsv".
std::string default_log_path(std::chrono::system_clock::time_point now);

// Exactly one argument is the log path; any other count is ignored as a whole.
std::string choose_log_path(const std::vector<std::string>& args,
                            std::chrono::system_clock::time_point now);

// Start-up after the capture device and the work folder's choice (made there): picks the log
// path (a choice without a folder is a fatal stop naming each place's refusal, "; " between
// them) and writes the header row to a log that does not exist yet, printing "Logging init. {}",
// "Append file for {}" or "Error: {}" on `out`.
ScannerPaths start_up(const std::vector<std::string>& args,
                      std::chrono::system_clock::time_point now,
                      const workfolder::WorkFolderChoice& work, std::ostream& out);

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
using Sleeper = std::function<void(std::chrono::steady_clock::duration)>;

// What one poll came to: the run goes on, or the training-complete row is written and it is over.
enum class PollOutcome { kGoOn, kComplete };

// Runs `poll` until it reports kComplete, starting polls no more often than every kScanInterval;
// a slow poll is followed at once by the next, and no time is made up later.
void poll_until_complete(const std::function<PollOutcome()>& poll, const MonotonicClock& now,
                         const Sleeper& sleep);

// One poll: find and capture the game window, work out the geometry, classify the frame and
// hand it to the matching reader. A missing window or a failed capture ends it silently, but
// for a pixel format the capture cannot read, named on standard output the first time.
PollOutcome read_screen(std::string work_folder, std::string log_path,
                        std::optional<StatusValues>& last_values,
                        const capture::CaptureDevice& device);

// The program: device, start-up, then the poll loop until the training-complete row is written.
// Fatal stops leave as FatalError.
void scanner_main(const std::vector<std::string>& args);

}  // namespace vexscan
