/*
 * Runs vexscan: makes the capture device, settles the work folder and status log in start_up, then
 * polls the game window until the training-complete row is written. Each poll captures the window,
 * checks the frame's size, derives the geometry and hands the frame to the reader its
 * classification picks. last_values belongs to scanner_main and goes by reference through
 * read_screen, carrying the training values from one poll to the next. Any failure the run cannot
 * pass leaves as FatalError.
 */
#include "scanner.hpp"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <limits>
#include <set>
#include <thread>

#include "classify.hpp"
#include "complete_screen.hpp"
#include "console_line.hpp"
#include "fatal_stop.hpp"
#include "geometry.hpp"
#include "status_log.hpp"
#include "work_folder.hpp"

namespace vexscan {

namespace {

constexpr char kD3dInitFailed[] = "D3D初期化失敗";
constexpr char kDefaultLogFolder[] = "out/";
constexpr char kLogTimeFormat[] = "%Y%m%d%H%M%S";
constexpr char kLogExtension[] = ".tsv";
constexpr char kLoggingInit[] = "Logging init. ";
constexpr char kAppendFileFor[] = "Append file for ";
constexpr char kRefusalsApart[] = "; ";

// A window whose pixel format the capture cannot read is named once in a run, not at each poll.
void name_unreadable_format(const capture::PlatformError& error) {
  // Kept for the whole process, so each distinct unsupported-format message is printed once;
  // errors with any other code are never printed.
  static std::set<std::string> named;
  if (error.code == capture::kUnsupportedFormatCode && named.insert(error.message).second) {
    common::print_line(error.message);
  }
}

}  // namespace

std::string default_log_path(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  // strftime returns 0 when the stamp does not fit, and the name is then "out/.tsv"; a 14-digit
  // stamp fits in 32 bytes.
  const size_t n = std::strftime(stamp, sizeof stamp, kLogTimeFormat, &local);
  return std::string(kDefaultLogFolder) + std::string(stamp, n) + kLogExtension;
}

std::string choose_log_path(const std::vector<std::string>& args,
                            std::chrono::system_clock::time_point now) {
  // No argument and two arguments both give the time-stamped default.
  return args.size() == 1 ? args.front() : default_log_path(now);
}

ScannerPaths start_up(const std::vector<std::string>& args,
                      std::chrono::system_clock::time_point now,
                      const workfolder::WorkFolderChoice& work, std::ostream& out) {
  // With no folder, the refusals are joined as "a; b" and the run stops.
  if (!work.folder) {
    std::string refusals;
    for (const std::string& why : work.refusals) {
      refusals += (refusals.empty() ? "" : kRefusalsApart) + why;
    }
    fatal_stop(refusals);
  }
  ScannerPaths paths{*work.folder, choose_log_path(args, now)};

  std::error_code err;
  // A log that already exists, even empty, is continued without a second header.
  if (std::filesystem::exists(paths.log_path, err)) {
    common::print_line(out, kAppendFileFor + paths.log_path);
  } else if (const std::error_code append_err = append_row(paths.log_path, kHeaderRow)) {
    common::print_line(out, kErrorPrefix + append_err.message());
  } else {
    common::print_line(out, kLoggingInit + paths.log_path);
  }
  return paths;
}

void poll_until_complete(const std::function<PollOutcome()>& poll, const MonotonicClock& now,
                         const Sleeper& sleep) {
  for (;;) {
    const auto started = now();
    if (poll() == PollOutcome::kComplete) return;
    // For example, a 200 ms poll is followed by a 550 ms sleep, and a 900 ms poll by no sleep.
    const auto elapsed = now() - started;
    if (elapsed < kScanInterval) sleep(kScanInterval - elapsed);
  }
}

PollOutcome read_screen(std::string work_folder, std::string log_path,
                        std::optional<StatusValues>& last_values,
                        const capture::CaptureDevice& device) {
  const capture::WindowHandle window = capture::find_window(device);
  if (!capture::window_exists(device, window)) return PollOutcome::kGoOn;
  // The frame has the title bar's rows above the game's own pixels, as the crop tables expect.
  const uint32_t dpi = capture::window_dpi(device, window);
  capture::Result<capture::CaptureImage> captured =
      capture::capture_window(device, window, static_cast<uint32_t>(title_bar_height(dpi)));
  if (!captured) {
    name_unreadable_format(captured.error());
    return PollOutcome::kGoOn;
  }
  const capture::CaptureImage& frame = captured.value();

  // make_geometry converts each side through int32_t, so a larger side is stopped here instead of
  // being wrapped.
  constexpr uint32_t kMaxSide = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
  if (frame.width > kMaxSide || frame.height > kMaxSide) {
    fatal_stop("frame too large", std::to_string(frame.width) + "x" + std::to_string(frame.height));
  }
  const FrameGeometry geometry = make_geometry(frame.width, frame.height, dpi);

  const std::string kind = classify_screen(frame, geometry, work_folder);
  // A training screen never ends the run, and a complete screen ends it only when its row is
  // written; otherwise the next poll tries again.
  if (kind == kScreenTraining) {
    read_training_screen(frame, geometry, work_folder, log_path, last_values);
  } else if (kind == kScreenComplete &&
             read_complete_screen(frame, geometry, work_folder, log_path) ==
                 CompleteOutcome::kWritten) {
    return PollOutcome::kComplete;
  }
  return PollOutcome::kGoOn;
}

void scanner_main(const std::vector<std::string>& args) {
  capture::Result<capture::CaptureDevice> device = capture::create_d3d_device();
  // Without a capture device nothing can be read, so the run stops before the work folder or the
  // log is touched.
  if (!device) fatal_stop(kD3dInitFailed, device.error().description());

  const ScannerPaths paths =
      start_up(args, std::chrono::system_clock::now(),
               workfolder::find_work_folder(workfolder::FolderUse::kMake), std::cout);

  std::optional<StatusValues> last_values;
  // The real clock and sleep are passed in here; poll_until_complete only sees them as functions.
  poll_until_complete(
      [&] { return read_screen(paths.work_folder, paths.log_path, last_values, device.value()); },
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); });
}

}  // namespace vexscan
