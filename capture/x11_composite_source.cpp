#include "x11_composite_source.hpp"

#include <xcb/composite.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>

namespace capture {
namespace {

// Redirecting a window makes the server ask its client to paint what was hidden or off the
// screen; the first capture after it gives the game this long to do so.
constexpr auto kRepaintWait = std::chrono::milliseconds(100);

// Stops this connection's redirection of the frame it redirected last, if any.
void forget_redirect(CaptureDevice::Impl& d) {
  if (d.redirected == XCB_NONE) return;
  xcb_discard_reply(d.conn, xcb_composite_unredirect_window_checked(
                                d.conn, d.redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC)
                                .sequence);
  d.redirected = XCB_NONE;
}

}  // namespace

Result<Source> pixmap_source(CaptureDevice::Impl& d, xcb_window_t frame, const CaptureArea& area,
                             NamedPixmap& pixmap, Clock::time_point deadline) {
  if (d.redirected != frame) {
    forget_redirect(d);
    const auto cookie =
        xcb_composite_redirect_window_checked(d.conn, frame, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (!sync(d.conn, deadline)) {
      xcb_discard_reply(d.conn, cookie.sequence);
      return PlatformError{ETIMEDOUT, std::string("redirect_window: ") + kTimeoutText};
    }
    if (xcb_generic_error_t* error = xcb_request_check(d.conn, cookie)) {
      return request_error(error, "redirect_window");
    }
    d.redirected = frame;
    const auto left = deadline - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(kRepaintWait, left));
  }
  pixmap.conn = d.conn;
  pixmap.id = xcb_generate_id(d.conn);
  const auto name_cookie = xcb_composite_name_window_pixmap_checked(d.conn, frame, pixmap.id);
  const auto geo_cookie = xcb_get_geometry(d.conn, frame);
  const auto visual = window_visual(d.conn, frame);
  const auto place = window_place(d.conn, area.window, frame);
  const auto announced =
      area.whole ? frame_extents(d.conn, d.net_frame_extents, area.window) : ExtentsRequest{};
  auto geo =
      await_typed<xcb_get_geometry_reply_t>(d.conn, geo_cookie.sequence, deadline, "get_geometry");
  auto visual_id = visual.await(deadline);
  auto wanted = place.await(deadline);
  auto extents = announced.await(deadline);
  if (!geo || !visual_id || !wanted || !extents) {
    xcb_discard_reply(d.conn, name_cookie.sequence);
    return !geo         ? geo.error()
           : !visual_id ? visual_id.error()
           : !wanted    ? wanted.error()
                        : extents.error();
  }
  // The replies came after the naming, so this check makes no further round trip.
  if (xcb_generic_error_t* error = xcb_request_check(d.conn, name_cookie)) {
    pixmap.id = XCB_NONE;
    // Not viewable, or a new window under the id of one redirected before: start afresh.
    forget_redirect(d);
    return request_error(error, "name_window_pixmap");
  }
  const auto& g = *geo.value();
  // The frame's pixmap includes its border: the frame's inside starts one border in.
  const int32_t border = g.border_width;
  PixelRect want = wanted.value().rect;
  want.x += border;
  want.y += border;
  if (area.whole) {
    want = seen_window(want, {border, border, g.width, g.height}, g.border_width, extents.value());
  }
  const PixelRect pixmap_bounds{0, 0, g.width + 2 * border, g.height + 2 * border};
  return Source{pixmap.id, g.depth, visual_id.value(),
                cut_frame(want, pixmap_bounds, area.top_rows)};
}

}  // namespace capture
