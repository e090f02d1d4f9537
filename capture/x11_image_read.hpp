// Reading a rectangle of a drawable into a CaptureImage: through the shared segment where the
// server can use it, the pixel format checked against the window's visual, the rows copied.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "capture.hpp"
#include "frame_cut.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"

namespace capture {

// What a capture takes of the game window `window`: its client area, or (whole) the window as
// the user sees it in the frame a window manager put around it; below `top_rows` black rows.
struct CaptureArea {
  xcb_window_t window = 0;
  uint32_t top_rows = 0;
  bool whole = false;
};

// What one capture reads: a drawable, the format of its pixels, and its cut.
struct Source {
  xcb_drawable_t drawable = 0;
  uint8_t depth = 0;
  xcb_visualid_t visual = 0;  // the window's: a pixmap's image comes without one
  FrameCut cut;
};

// Reads the cut's rectangle (shared memory where it serves) into an image of the cut's size.
Result<CaptureImage> read_source(CaptureDevice::Impl& d, const Source& s,
                                 Clock::time_point deadline);

}  // namespace capture
