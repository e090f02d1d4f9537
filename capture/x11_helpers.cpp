/*
 * Turns X request and connection failures into PlatformError and waits for replies against a
 * deadline without blocking past it. Request helpers send their requests at once and return only
 * sequence numbers, so several round trips overlap. Their await methods later collect the replies
 * through await_reply, which flushes, polls and gives up at the deadline. Callers send all
 * requests first and await afterwards.
 */
#include "x11_helpers.hpp"

#include <poll.h>
#include <xcb/xcbext.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>

namespace capture {
namespace {

constexpr const char* kNoReplyText = "the X server gave no reply";

// The index is the core protocol error code. Codes beyond this table come from extensions and get
// a generic name.
const char* x_error_name(int code) {
  static constexpr const char* kNames[] = {
      "Success",   "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  if (code >= 0 && code < static_cast<int>(std::size(kNames))) return kNames[code];
  return "X error";
}

}  // namespace

// Takes ownership of the xcb error and frees it, so callers must not use it afterwards.
PlatformError request_error(xcb_generic_error_t* error, const char* what) {
  const int code = error->error_code;
  std::free(error);
  return PlatformError{code, std::string(what) + ": " + x_error_name(code)};
}

namespace {

const char* connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "connection failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "extension not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "bad display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "no such screen";
    default:
      return "connection closed";
  }
}

}  // namespace

PlatformError connection_error(xcb_connection_t* c, const char* what) {
  const int code = xcb_connection_has_error(c);
  return {code, std::string(what) + ": " + connection_error_text(code)};
}

Result<XPtr<void>> await_reply(xcb_connection_t* c, unsigned sequence, Clock::time_point deadline,
                               const char* what) {
  // Without a flush, the request may still sit in xcb's output buffer and the reply would never
  // come.
  xcb_flush(c);
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The non-blocking poll returns nonzero once the outcome of this sequence is known. That
    // outcome is a reply, an error, or neither when the connection broke.
    if (xcb_poll_for_reply(c, sequence, &reply, &error) != 0) {
      if (reply != nullptr) return XPtr<void>(reply);
      if (error != nullptr) return request_error(error, what);
      if (xcb_connection_has_error(c) != 0) return connection_error(c, what);
      return PlatformError{0, std::string(what) + ": " + kNoReplyText};
    }
    if (xcb_connection_has_error(c) != 0) return connection_error(c, what);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The duration is truncated to milliseconds, so less than 1 ms remaining counts as expired.
    if (left.count() <= 0) {
      // The reply may still arrive later. Discarding tells xcb to drop it instead of keeping it
      // queued.
      xcb_discard_reply(c, sequence);
      return PlatformError{ETIMEDOUT, std::string(what) + ": " + kTimeoutText};
    }
    // The +1 makes the poll sleep until at least the truncated deadline rather than up to 1 ms
    // short of it.
    pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
    ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
  }
}

bool sync(xcb_connection_t* c, Clock::time_point deadline) {
  // Any reply to this cheap request means the server has handled every earlier request.
  // Afterwards, xcb_request_check on those requests does not block.
  const auto cookie = xcb_get_input_focus(c);
  return await_reply(c, cookie.sequence, deadline, "sync").ok();
}

VisualRequest window_visual(xcb_connection_t* conn, xcb_window_t window) {
  return {conn, xcb_get_window_attributes(conn, window).sequence};
}

// Translating (0,0) of window into in gives window's origin in in's coordinates.
PlaceRequest window_place(xcb_connection_t* conn, xcb_window_t window, xcb_window_t in) {
  return {conn, xcb_get_geometry(conn, window).sequence,
          xcb_translate_coordinates(conn, window, in, 0, 0).sequence};
}

Result<WindowPlace> PlaceRequest::await(Clock::time_point deadline) const {
  // Both replies are awaited before either is checked, so an error in the first does not leave the
  // second one pending.
  auto geo = await_typed<xcb_get_geometry_reply_t>(conn, geometry, deadline, "get_geometry");
  auto origin =
      await_typed<xcb_translate_coordinates_reply_t>(conn, translate, deadline, "translate");
  if (!geo) return geo.error();
  if (!origin) return origin.error();
  const auto& g = *geo.value();
  const auto& o = *origin.value();
  return WindowPlace{{o.dst_x, o.dst_y, g.width, g.height}, g.depth, g.border_width};
}

ExtentsRequest frame_extents(xcb_connection_t* conn, xcb_atom_t atom, xcb_window_t window) {
  // The property is read as four 32-bit CARDINAL values, starting at offset 0.
  return {conn, xcb_get_property(conn, 0, window, atom, XCB_ATOM_CARDINAL, 0, 4).sequence};
}

Result<std::optional<FrameExtents>> ExtentsRequest::await(Clock::time_point deadline) const {
  // No sequence means nothing was requested, which is treated as no extents announced.
  if (!sequence) return std::optional<FrameExtents>();
  auto reply = await_typed<xcb_get_property_reply_t>(conn, *sequence, deadline, "frame_extents");
  if (!reply) return reply.error();
  const auto* r = reply.value().get();
  uint32_t values[4] = {};
  // Anything other than exactly four 32-bit values counts as unannounced rather than as an error.
  if (r->format != 32 || static_cast<size_t>(xcb_get_property_value_length(r)) != sizeof values) {
    return std::optional<FrameExtents>();
  }
  std::memcpy(values, xcb_get_property_value(r), sizeof values);
  // The values are in _NET_FRAME_EXTENTS order: left, right, top, bottom.
  return std::optional<FrameExtents>(FrameExtents{values[0], values[1], values[2], values[3]});
}

}  // namespace capture
