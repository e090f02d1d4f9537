// What the X11 backend keeps behind a CaptureDevice: the connection, what the server offers,
// and the shared segment frames are read into.
#pragma once

#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "capture.hpp"
#include "x11_connect_attempt.hpp"

namespace capture {

// A System V shared-memory segment that the X server writes frames into.
struct ShmSegment {
  void* addr = nullptr;
  size_t size = 0;
  xcb_shm_seg_t seg = 0;
};

struct CaptureDevice::Impl {
  xcb_connection_t* conn = nullptr;
  const xcb_setup_t* setup = nullptr;
  xcb_window_t root = 0;
  uint16_t screen_width = 0;
  uint16_t screen_height = 0;
  xcb_atom_t net_wm_name = XCB_NONE;
  xcb_atom_t net_frame_extents = XCB_NONE;
  bool shm = false;        // the server offers MIT-SHM and attaching works
  bool composite = false;  // the server offers Composite: windows are read from their pixmaps
  xcb_window_t redirected = XCB_NONE;  // the frame this connection keeps redirected
  ShmSegment segment;
  std::shared_ptr<ConnectAttempt> pending;  // a connection the server has not yet answered

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    close();
    if (pending) abandon(pending);
  }

  // Open and not broken: requests may be sent.
  bool live() const { return conn != nullptr && xcb_connection_has_error(conn) == 0; }

  // Back to the state before the display was opened (the server holds nothing after it).
  void close() {
    drop_segment();
    if (conn != nullptr) xcb_disconnect(conn);
    conn = nullptr;
    setup = nullptr;
    root = 0;
    shm = false;
    composite = false;
    redirected = XCB_NONE;
  }

  void drop_segment() {
    if (segment.addr == nullptr) return;
    if (conn != nullptr && xcb_connection_has_error(conn) == 0) {
      xcb_shm_detach(conn, segment.seg);
      xcb_flush(conn);
    }
    shmdt(segment.addr);
    segment = {};
  }
};

}  // namespace capture
