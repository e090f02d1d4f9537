// The capture module shared by vexscan and vexdesk: find the game window, capture one
// frame of it into memory, or straight into a PNG file. The neutral interface; the X11
// backend lives in capture_x11.cpp and the x11_* files beside it (a Windows backend would be a
// second set behind it), and save_screenshot (screenshot.cpp) is built on the calls below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace capture {

// Title of the game's window, searched by both programs.
inline constexpr const char* kGameWindowTitle = "umamusume";

// A failed platform call: a code (0 when the call "succeeded" but gave nothing) and
// the system's text for it.
struct PlatformError {
  int32_t code = 0;
  std::string message;
  std::string description() const;
};

// The code of the error for a window whose pixels come in a format the capture cannot read
// (ENOTSUP); its message names the format.
inline constexpr int32_t kUnsupportedFormatCode = 95;

// A value or the platform error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}              // NOLINT: implicit by design
  Result(PlatformError error) : error_(std::move(error)) {}  // NOLINT: implicit by design
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const PlatformError& error() const { return error_; }

 private:
  std::optional<T> value_;
  PlatformError error_;
};

// One captured frame: width x height pixels, rows top-down without padding, four bytes a
// pixel stored B, G, R, A (alpha 255). Everything downstream treats the bytes as
// "red, green, blue, alpha" without moving them.
struct CaptureImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// Native window handle (an X11 window id here); 0 names no window.
using WindowHandle = uint32_t;

// The capture device, made once and lent to every capture. On this build it owns the X
// connection (and its shared-memory segment), which find_window opens again after the server
// went away; only the thread that made it uses it.
class CaptureDevice {
 public:
  struct Impl;
  explicit CaptureDevice(std::unique_ptr<Impl> impl);
  CaptureDevice(CaptureDevice&&) noexcept;
  CaptureDevice& operator=(CaptureDevice&&) noexcept;
  ~CaptureDevice();
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// Sets up the capture device (here: opens the X display named by DISPLAY, as every X client
// does). Fails when no display can be opened, or its server does not answer within the wait
// bound (2 s).
Result<CaptureDevice> create_d3d_device();

// FindWindowW(no class, title): the top-most window titled exactly `title`, or 0 (also while
// the display is gone, or its server does not answer).
WindowHandle find_window(const CaptureDevice& device, const std::string& title = kGameWindowTitle);

// GetWindowRect used as an existence test.
bool window_exists(const CaptureDevice& device, WindowHandle window);

// GetDpiForWindow: Xft.dpi of the root window's resources, rounded; 96 when absent.
uint32_t window_dpi(const CaptureDevice& device, WindowHandle window);

// One frame of the window in the shape the reader's crop tables expect, the shape the target
// system's capture gives: `title_bar_rows` rows standing for the window's title bar, above
// exactly the window's own client area (its inside). What a window manager draws around the
// window (its own title bar of any height, borders, a handle) is not in it; the title-bar rows
// are black, since no crop reads them. The client area is read whole even where another window
// covers it or it lies off the screen; true-colour pixels of 16, 24 or 32 bits are scaled to 8
// bits a channel. Fails for a missing, stale or unmapped window, for any other pixel format
// (kUnsupportedFormatCode), and when no frame arrives within the wait bound (2 s).
Result<CaptureImage> capture_window(const CaptureDevice& device, WindowHandle window,
                                    uint32_t title_bar_rows);

// One frame of the whole window as the user sees it, what a screenshot keeps: the game's area and
// the frame (title bar, borders) a window manager announces around it (_NET_FRAME_EXTENTS),
// without the invisible borders some add for resizing; the whole frame where none is announced.
// Otherwise as capture_window.
Result<CaptureImage> capture_whole_window(const CaptureDevice& device, WindowHandle window);

// What save_screenshot came to: the file written, or not; when the picture was taken but its
// file was refused (a link, another user's file or a second name at path) or could not be
// written, `refusal` says why ("cannot open <path>: <why>").
struct ScreenshotResult {
  bool written = false;
  std::string refusal;
};

// Runs once the picture is taken, before its file is opened: a text stops the write and is the
// refusal (the caller's check of the file's folder, made only when there is a picture).
using BeforeScreenshotWrite = std::function<std::optional<std::string>()>;

// Finds the game window, captures it and writes an R, G, B, A PNG (colour type 6) at path, as
// write_png does (a file at path is replaced only when it is a regular file of the user's own
// with one link). Not written for a path not ending in ".png" (any case), no window, a failed
// capture, a text from `before_write` or a refused or failed write. Opens its own connection
// (from DISPLAY) on every call.
ScreenshotResult save_screenshot(const std::string& path,
                                 const BeforeScreenshotWrite& before_write = {});

}  // namespace capture
