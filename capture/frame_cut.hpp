// Which pixels of a drawable one capture reads, and where they land in the captured image: the
// area wanted (the game window's client area, or the window as the user sees it) clipped to what
// can be read (a pixmap's bounds, or the screen), below a number of empty rows. Pure arithmetic, so
// every shape a desktop gives the window is a table test.
#pragma once

#include <cstdint>
#include <optional>

namespace capture {

// A rectangle in a drawable's pixel coordinates.
struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PixelRect&) const = default;
};

// `read` (in the drawable's coordinates, possibly empty) is copied to (to_x, to_y) of an image
// of image_width x image_height pixels; every other pixel of the image is black.
struct FrameCut {
  PixelRect read;
  uint32_t to_x = 0;
  uint32_t to_y = 0;
  uint32_t image_width = 0;
  uint32_t image_height = 0;
  bool operator==(const FrameCut&) const = default;
};

// The image of `area` below `top_rows` rows, reading only the part of it inside `readable`.
// The image is always area's size plus the top rows, whatever of it can be read.
FrameCut cut_frame(const PixelRect& area, const PixelRect& readable, uint32_t top_rows);

// How far the frame a window manager shows reaches beyond the client on each side, as it
// announces them (_NET_FRAME_EXTENTS).
struct FrameExtents {
  uint32_t left = 0;
  uint32_t right = 0;
  uint32_t top = 0;
  uint32_t bottom = 0;
};

// The window as the user sees it, in the coordinates of `client` and `frame` (the frame's inside,
// inside its X border of `border` pixels): the client grown by the announced extents, kept within
// the frame and its border; the frame's inside when none are announced. Some window managers
// make their frame larger than what they show, for invisible borders to resize by.
PixelRect seen_window(const PixelRect& client, const PixelRect& frame, uint32_t border,
                      const std::optional<FrameExtents>& extents);

}  // namespace capture
