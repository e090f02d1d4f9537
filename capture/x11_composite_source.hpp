// The Composite source: a window's own pixmap, whole even where it is covered or off the screen.
#pragma once

#include <xcb/xcb.h>

#include "capture.hpp"
#include "x11_device.hpp"
#include "x11_helpers.hpp"
#include "x11_image_read.hpp"

namespace capture {

// A pixmap named for one capture, freed when the capture is done.
struct NamedPixmap {
  xcb_connection_t* conn = nullptr;
  xcb_pixmap_t id = XCB_NONE;
  NamedPixmap() = default;
  NamedPixmap(const NamedPixmap&) = delete;
  NamedPixmap& operator=(const NamedPixmap&) = delete;
  ~NamedPixmap() {
    if (id == XCB_NONE || xcb_connection_has_error(conn) != 0) return;
    // Checked and discarded: a pixmap the server never made must not leave an error behind.
    xcb_discard_reply(conn, xcb_free_pixmap_checked(conn, id).sequence);
    xcb_flush(conn);
  }
};

// The frame's own pixmap through Composite: whole, whatever covers it and wherever it is; the
// area is cut out of it. The redirection is automatic, so the server still shows the window; it
// lasts while the connection does, and only the first capture of a frame waits for the game to
// repaint.
Result<Source> pixmap_source(CaptureDevice::Impl& d, xcb_window_t frame, const CaptureArea& area,
                             NamedPixmap& pixmap, Clock::time_point deadline);

}  // namespace capture
