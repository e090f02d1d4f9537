#include "x11_screen_source.hpp"

namespace capture {

Result<Source> screen_source(const CaptureDevice::Impl& d, xcb_window_t frame,
                             const CaptureArea& area, Clock::time_point deadline) {
  // The game window is read on its own; the window as the user sees it out of the frame.
  const xcb_window_t drawable = area.whole ? frame : area.window;
  const auto visual = window_visual(d.conn, drawable);
  const auto place = window_place(d.conn, drawable, d.root);
  const auto client = area.whole ? window_place(d.conn, area.window, frame) : PlaceRequest{};
  const auto announced =
      area.whole ? frame_extents(d.conn, d.net_frame_extents, area.window) : ExtentsRequest{};
  auto visual_id = visual.await(deadline);
  auto on_screen = place.await(deadline);
  auto in_frame = area.whole ? client.await(deadline) : Result<WindowPlace>(WindowPlace{});
  auto extents = announced.await(deadline);
  if (!visual_id) return visual_id.error();
  if (!on_screen) return on_screen.error();
  if (!in_frame) return in_frame.error();
  if (!extents) return extents.error();
  // The drawable is read in its own coordinates, where the screen lies at minus its position.
  const WindowPlace& p = on_screen.value();
  PixelRect want{0, 0, p.rect.width, p.rect.height};
  if (area.whole) want = seen_window(in_frame.value().rect, want, p.border, extents.value());
  const PixelRect screen{-p.rect.x, -p.rect.y, d.screen_width, d.screen_height};
  return Source{drawable, p.depth, visual_id.value(), cut_frame(want, screen, area.top_rows)};
}

}  // namespace capture
