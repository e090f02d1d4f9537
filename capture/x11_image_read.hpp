// Reading a rectangle of a drawable into a CaptureImage: through the shared segment where the
// server can use it, the pixel format checked against the window's visual, the rows copied.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

#include "capture.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"

namespace capture {

// Where one capture reads: a rectangle of a drawable, and where it lands in the image of the
// frame's full size. What the rectangle does not cover stays black.
struct Source {
  xcb_drawable_t drawable = 0;
  uint8_t depth = 0;
  xcb_visualid_t visual = 0;  // the window's: a pixmap's image comes without one
  int16_t x = 0;
  int16_t y = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint32_t to_x = 0;
  uint32_t to_y = 0;
  uint32_t frame_width = 0;
  uint32_t frame_height = 0;
};

// Reads the source's rectangle (shared memory where it serves) into the frame's image.
Result<CaptureImage> read_source(CaptureDevice::Impl& d, const Source& s,
                                 Clock::time_point deadline);

}  // namespace capture
