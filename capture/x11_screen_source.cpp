#include "x11_screen_source.hpp"

namespace capture {

Result<Source> screen_source(const CaptureDevice::Impl& d, const CaptureArea& area,
                             Clock::time_point deadline) {
  const auto visual = window_visual(d.conn, area.window);
  const auto place = window_place(d.conn, area.window, d.root);
  auto visual_id = visual.await(deadline);
  auto on_screen = place.await(deadline);
  if (!visual_id) return visual_id.error();
  if (!on_screen) return on_screen.error();
  // The window is read in its own coordinates, where the screen lies at minus its position.
  const PixelRect& p = on_screen.value().rect;
  const PixelRect want{0, 0, p.width, p.height};
  const PixelRect screen{-p.x, -p.y, d.screen_width, d.screen_height};
  return Source{area.window, on_screen.value().depth, visual_id.value(),
                cut_frame(want, screen, area.top_rows)};
}

}  // namespace capture
