// Finding windows on the X server: the window titled so, and the frame a window manager put
// around a window.
#pragma once

#include <xcb/xcb.h>

#include <string>

#include "capture.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"

namespace capture {

// The top-level ancestor of `window` (itself when it is a child of the root).
Result<xcb_window_t> outermost_frame(const CaptureDevice::Impl& d, xcb_window_t window,
                                     Clock::time_point deadline);

// The window titled exactly `title` below `parent` (by _NET_WM_NAME, else WM_NAME), or 0.
// Depth first, top-most window first (the server lists children bottom to top); the names and
// children of one level are asked for together.
xcb_window_t search_tree(const CaptureDevice::Impl& d, const xcb_query_tree_reply_t& parent,
                         const std::string& title, Clock::time_point deadline);

}  // namespace capture
