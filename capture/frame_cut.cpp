/*
 * Works out which pixels of a drawable one capture reads and where they land in the output image,
 * and how far a window reaches as the user sees it. cut_frame clips a wanted area to a readable
 * rectangle and places it below blank top rows. seen_window grows a client rectangle by announced
 * frame extents and keeps the result within the frame plus its X border. All arithmetic is done in
 * 64 bits, and every clamp keeps the right edge at or past the left edge, so a width is never
 * negative.
 */
#include "frame_cut.hpp"

#include <algorithm>

namespace capture {

FrameCut cut_frame(const PixelRect& area, const PixelRect& readable, uint32_t top_rows) {
  // In 64 bits: a rectangle's far edge may pass the 32-bit range.
  const int64_t width = std::max(area.width, 0);
  const int64_t height = std::max(area.height, 0);
  // Clipping readable into area makes left/top/right/bottom always fall inside area. For example,
  // area {10,20,100,50}, readable {0,0,80,60} and top_rows 5 give left 10, top 20, right 80 and
  // bottom 60. That is read {10,20,70,40}, placed at (0,5) of a 100x55 image.
  const int64_t left = std::clamp<int64_t>(readable.x, area.x, area.x + width);
  const int64_t top = std::clamp<int64_t>(readable.y, area.y, area.y + height);
  // The lower bound is left, not area.x, so a readable rectangle lying wholly outside area gives
  // an empty read rather than a negative width.
  const int64_t right =
      std::clamp<int64_t>(int64_t{readable.x} + std::max(readable.width, 0), left, area.x + width);
  const int64_t bottom =
      std::clamp<int64_t>(int64_t{readable.y} + std::max(readable.height, 0), top, area.y + height);
  FrameCut cut;
  cut.read = {static_cast<int32_t>(left), static_cast<int32_t>(top),
              static_cast<int32_t>(right - left), static_cast<int32_t>(bottom - top)};
  cut.to_x = static_cast<uint32_t>(left - area.x);
  cut.to_y = top_rows + static_cast<uint32_t>(top - area.y);
  cut.image_width = static_cast<uint32_t>(width);
  cut.image_height = top_rows + static_cast<uint32_t>(height);
  return cut;
}

PixelRect seen_window(const PixelRect& client, const PixelRect& frame, uint32_t border,
                      const std::optional<FrameExtents>& extents) {
  // Without announced extents, the frame's inside is what the user sees.
  if (!extents) return frame;
  // In 64 bits: announced extents are any 32-bit values.
  const int64_t outer_left = int64_t{frame.x} - border;
  const int64_t outer_top = int64_t{frame.y} - border;
  const int64_t outer_right = int64_t{frame.x} + std::max(frame.width, 0) + border;
  const int64_t outer_bottom = int64_t{frame.y} + std::max(frame.height, 0) + border;
  // Extents grow the client outward, but never past the frame's outer edge including its border on
  // both sides.
  const int64_t left =
      std::clamp<int64_t>(int64_t{client.x} - extents->left, outer_left, outer_right);
  const int64_t top =
      std::clamp<int64_t>(int64_t{client.y} - extents->top, outer_top, outer_bottom);
  const int64_t right = std::clamp<int64_t>(
      int64_t{client.x} + std::max(client.width, 0) + extents->right, left, outer_right);
  const int64_t bottom = std::clamp<int64_t>(
      int64_t{client.y} + std::max(client.height, 0) + extents->bottom, top, outer_bottom);
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

}  // namespace capture
