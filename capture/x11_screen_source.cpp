#include "x11_screen_source.hpp"

#include <algorithm>
#include <cstdint>

namespace capture {

Result<Source> screen_source(const CaptureDevice::Impl& d, xcb_window_t frame,
                             Clock::time_point deadline) {
  const auto cookie = xcb_get_geometry(d.conn, frame);
  const auto visual = window_visual(d.conn, frame);
  auto geo =
      await_typed<xcb_get_geometry_reply_t>(d.conn, cookie.sequence, deadline, "get_geometry");
  auto visual_id = visual.await(deadline);
  if (!geo) return geo.error();
  if (!visual_id) return visual_id.error();
  const auto& g = *geo.value();
  // The frame is a child of the root, so its position is in screen coordinates.
  const int32_t left = g.x + g.border_width;
  const int32_t top = g.y + g.border_width;
  const int32_t x0 = std::clamp<int32_t>(-left, 0, g.width);
  const int32_t y0 = std::clamp<int32_t>(-top, 0, g.height);
  const int32_t x1 = std::clamp<int32_t>(d.screen_width - left, x0, g.width);
  const int32_t y1 = std::clamp<int32_t>(d.screen_height - top, y0, g.height);
  return Source{frame,
                g.depth,
                visual_id.value(),
                static_cast<int16_t>(x0),
                static_cast<int16_t>(y0),
                static_cast<uint16_t>(x1 - x0),
                static_cast<uint16_t>(y1 - y0),
                static_cast<uint32_t>(x0),
                static_cast<uint32_t>(y0),
                g.width,
                g.height};
}

}  // namespace capture
