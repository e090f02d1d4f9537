// What every X request of the capture shares: reply handles, error texts, and the bounded waits
// (every wait for the server has a deadline, so a server that stops answering ends a call with
// an error instead of hanging the poll loop).
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include "capture.hpp"
#include "frame_cut.hpp"

namespace capture {

using Clock = std::chrono::steady_clock;

// The end of a wait that reached its deadline.
inline constexpr const char* kTimeoutText = "the X server did not answer in time";

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// Takes the error (and frees it): its code and name for the request `what`.
PlatformError request_error(xcb_generic_error_t* error, const char* what);

// The error that broke the connection, for the request `what`.
PlatformError connection_error(xcb_connection_t* c, const char* what);

// Waits for the reply to one request until the deadline, reading the connection without
// blocking (xcb_wait_for_reply would wait forever on a stalled server).
Result<XPtr<void>> await_reply(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline,
                               const char* what);

// await_reply for a reply of a known type.
template <class Reply>
Result<XPtr<Reply>> await_typed(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline,
                                const char* what) {
  auto raw = await_reply(c, sequence, deadline, what);
  if (!raw) return raw.error();
  return XPtr<Reply>(static_cast<Reply*>(raw.value().release()));
}

// Waits until every request sent so far has been handled: one round trip.
bool sync(xcb_connection_t* c, Clock::time_point deadline);

// The visual of a window, asked for beside other requests and awaited after them.
struct VisualRequest {
  xcb_connection_t* conn;
  unsigned sequence;
  Result<xcb_visualid_t> await(Clock::time_point deadline) const {
    auto reply =
        await_typed<xcb_get_window_attributes_reply_t>(conn, sequence, deadline, "window_visual");
    if (!reply) return reply.error();
    return reply.value()->visual;
  }
};

// Asks for the visual of `window`; the reply is awaited through the request.
VisualRequest window_visual(xcb_connection_t* conn, xcb_window_t window);

// Where a window's inside lies in another window's coordinates (its origin there, and its
// size), and its depth: asked for beside other requests and awaited after them.
struct WindowPlace {
  PixelRect rect;
  uint8_t depth = 0;
  uint16_t border = 0;  // its X border's width, outside the rectangle
};
struct PlaceRequest {
  xcb_connection_t* conn;
  unsigned geometry;
  unsigned translate;
  Result<WindowPlace> await(Clock::time_point deadline) const;
};

// Asks where `window` lies in `in`'s coordinates.
PlaceRequest window_place(xcb_connection_t* conn, xcb_window_t window, xcb_window_t in);

// The frame extents a window manager announced on a window (none when it announced none, or
// not as four cardinals): asked for beside other requests and awaited after them. One never
// asked for (default made) is none.
struct ExtentsRequest {
  xcb_connection_t* conn = nullptr;
  std::optional<unsigned> sequence;
  Result<std::optional<FrameExtents>> await(Clock::time_point deadline) const;
};

// Asks for the window's property `atom` (_NET_FRAME_EXTENTS).
ExtentsRequest frame_extents(xcb_connection_t* conn, xcb_atom_t atom, xcb_window_t window);

}  // namespace capture
