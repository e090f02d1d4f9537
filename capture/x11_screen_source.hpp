// The on-screen source, for servers without Composite: what the screen shows of a window.
#pragma once

#include <xcb/xcb.h>

#include "capture.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"
#include "x11_image_read.hpp"

namespace capture {

// Without Composite the screen is all there is: the part of the area on it, as shown there (the
// game window read on its own, the window as the user sees it out of its frame `frame`).
Result<Source> screen_source(const CaptureDevice::Impl& d, xcb_window_t frame,
                             const CaptureArea& area, Clock::time_point deadline);

}  // namespace capture
