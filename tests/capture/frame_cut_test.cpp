// The cut of a capture as a table: the area wanted inside what can be read, below the reader's
// title-bar rows.
#include "frame_cut.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace capture {
namespace {

// Each case gives the area wanted, the rectangle that can be read and the rows kept above. The
// read part is where area and readable overlap, and the image is the area's width by its height
// plus top_rows. For a 20-row title bar, area y 20 height 1138 inside a readable height of 1158
// gives read {0,20,640,1138}, placed at row 30 of a 640x1168 image.
TEST(CutFrame, TakesTheAreaInsideWhatCanBeReadBelowTheTopRows) {
  const struct {
    const char* name;
    PixelRect area;
    PixelRect readable;
    // Blank rows above the area in the image; they add to image_height and to to_y but never to
    // the read rectangle.
    uint32_t top_rows;
    // Expected result: the read rectangle, then to_x and to_y (where the read pixels land in the
    // image), then the image width and height.
    FrameCut cut;
  } cases[] = {
      // A frame's pixmap (border included) with the client at its place inside it.
      {"no frame at all: the window is its own pixmap",
       {0, 0, 640, 1138},
       {0, 0, 640, 1138},
       30,
       {{0, 0, 640, 1138}, 0, 30, 640, 1168}},
      {"a title bar of 20 rows above the client",
       {0, 20, 640, 1138},
       {0, 0, 640, 1158},
       30,
       {{0, 20, 640, 1138}, 0, 30, 640, 1168}},
      {"side borders, a title bar and a handle below",
       {1, 21, 640, 1138},
       {0, 0, 642, 1164},
       38,
       {{1, 21, 640, 1138}, 0, 38, 640, 1176}},
      {"a frame with a border of its own",
       {6, 29, 640, 1138},
       {0, 0, 654, 1180},
       30,
       {{6, 29, 640, 1138}, 0, 30, 640, 1168}},
      {"no title-bar rows: the whole window",
       {2, 2, 300, 200},
       {0, 0, 304, 204},
       0,
       {{2, 2, 300, 200}, 0, 0, 300, 200}},
      // The on-screen read: the window in its own coordinates, the screen at minus its place.
      {"on the screen",
       {0, 0, 300, 200},
       {-100, -50, 2200, 2200},
       30,
       {{0, 0, 300, 200}, 0, 30, 300, 230}},
      {"off the left edge",
       {0, 0, 300, 200},
       {60, -50, 2200, 2200},
       30,
       {{60, 0, 240, 200}, 60, 30, 300, 230}},
      {"off the top edge",
       {0, 0, 300, 200},
       {-50, 60, 2200, 2200},
       30,
       {{0, 60, 300, 140}, 0, 90, 300, 230}},
      {"off the right and bottom edges",
       {0, 0, 300, 200},
       {-2000, -2100, 2200, 2200},
       30,
       {{0, 0, 200, 100}, 0, 30, 300, 230}},
      {"wholly off the screen",
       {0, 0, 300, 200},
       {-3000, 0, 2200, 2200},
       30,
       {{0, 0, 0, 200}, 0, 30, 300, 230}},
      {"a client that outgrew its frame",
       {1, 20, 640, 1138},
       {0, 0, 642, 1000},
       30,
       {{1, 20, 640, 980}, 0, 30, 640, 1168}},
      {"an empty window", {0, 0, 0, 0}, {0, 0, 2200, 2200}, 30, {{0, 0, 0, 0}, 0, 30, 0, 30}},
  };
  // When part of the area lies outside what can be read, to_x and to_y grow by the part cut away.
  // Off the left edge by 60 gives read x 60, width 240 and to_x 60. Off the top by 60 gives to_y
  // 30 + 60 = 90. The image stays 300x230 in both.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With no overlap at all, as in "wholly off the screen", the read width drops to 0 but the
    // image keeps its full 300x230. An empty window still gets its 30 top rows, 0x30.
    const FrameCut cut = cut_frame(c.area, c.readable, c.top_rows);
    // The streamed text shows the read rectangle as x,y and size when the comparison fails.
    EXPECT_EQ(cut.read, c.cut.read)
        << cut.read.x << "," << cut.read.y << " " << cut.read.width << "x" << cut.read.height;
    EXPECT_EQ(cut.to_x, c.cut.to_x);
    EXPECT_EQ(cut.to_y, c.cut.to_y);
    EXPECT_EQ(cut.image_width, c.cut.image_width);
    EXPECT_EQ(cut.image_height, c.cut.image_height);
  }
}

// A screenshot: the part of the frame the user sees, from the extents the window manager
// announces, cut out of what can be read (the frame's pixmap, or the screen) like any area.
TEST(SeenWindow, IsTheClientWithTheAnnouncedExtentsWithinTheFrame) {
  // Extents this large must not wrap when added to the client; the case using them expects the
  // frame with its border, the largest a seen window reaches.
  constexpr uint32_t kAll = UINT32_MAX;
  const struct {
    const char* name;
    PixelRect client;
    // Border pixels lie outside this, so readable is the frame grown by the border on each side,
    // e.g. 300x225 with border 2 gives 304x229.
    PixelRect frame;  // its inside
    uint32_t border;
    // Extents in left, right, top, bottom order. With nullopt the seen window is the frame's
    // inside alone, without its border.
    std::optional<FrameExtents> extents;
    PixelRect readable;
    // The client grown by the extents, then held within the frame plus its border. For client
    // {5,29,300,200} with extents 5,5,29,60, the grown height 289 is cut to the frame's 234.
    PixelRect seen;
    // Off-screen parts shift the placement: seen x 26 with the screen starting at 100 gives read x
    // 100, width 226 and to_x 74.
    FrameCut cut;
  } cases[] = {
      {"none announced: the whole frame",
       {0, 20, 300, 200},
       {0, 0, 300, 225},
       0,
       std::nullopt,
       {0, 0, 300, 225},
       {0, 0, 300, 225},
       {{0, 0, 300, 225}, 0, 0, 300, 225}},
      {"none announced, a frame with a border: its inside",
       {2, 22, 300, 200},
       {2, 2, 300, 225},
       2,
       std::nullopt,
       {0, 0, 304, 229},
       {2, 2, 300, 225},
       {{2, 2, 300, 225}, 0, 0, 300, 225}},
      {"a frame the size of the extents",
       {1, 20, 300, 200},
       {0, 0, 302, 225},
       0,
       FrameExtents{1, 1, 20, 5},
       {0, 0, 302, 225},
       {0, 0, 302, 225},
       {{0, 0, 302, 225}, 0, 0, 302, 225}},
      {"invisible borders around a title bar",
       {26, 60, 300, 200},
       {0, 0, 352, 289},
       0,
       FrameExtents{0, 0, 37, 0},
       {0, 0, 352, 289},
       {26, 23, 300, 237},
       {{26, 23, 300, 237}, 0, 0, 300, 237}},
      {"the visible border is the frame's X border",
       {1, 20, 300, 200},
       {1, 1, 300, 222},
       1,
       FrameExtents{1, 1, 20, 4},
       {0, 0, 302, 224},
       {0, 0, 302, 224},
       {{0, 0, 302, 224}, 0, 0, 302, 224}},
      {"extents past the frame's bottom",
       {5, 29, 300, 200},
       {0, 0, 310, 234},
       0,
       FrameExtents{5, 5, 29, 60},
       {0, 0, 310, 234},
       {0, 0, 310, 234},
       {{0, 0, 310, 234}, 0, 0, 310, 234}},
      {"extents of the whole 32-bit range: the frame and its border",
       {7, 31, 300, 200},
       {2, 2, 310, 234},
       2,
       FrameExtents{kAll, kAll, kAll, kAll},
       {0, 0, 314, 238},
       {0, 0, 314, 238},
       {{0, 0, 314, 238}, 0, 0, 314, 238}},
      // The on-screen read: the frame in its own coordinates, the screen at minus its place.
      {"a frame off the left edge of the screen",
       {26, 60, 300, 200},
       {0, 0, 352, 289},
       0,
       FrameExtents{0, 0, 37, 0},
       {100, -50, 2200, 2200},
       {26, 23, 300, 237},
       {{100, 23, 226, 237}, 74, 0, 300, 237}},
      {"none announced, a frame off the left edge of the screen",
       {26, 60, 300, 200},
       {0, 0, 352, 289},
       0,
       std::nullopt,
       {100, -50, 2200, 2200},
       {0, 0, 352, 289},
       {{100, 0, 252, 289}, 100, 0, 352, 289}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelRect seen = seen_window(c.client, c.frame, c.border, c.extents);
    EXPECT_EQ(seen, c.seen) << seen.x << "," << seen.y << " " << seen.width << "x" << seen.height;
    // No rows are added above a screenshot, so the image is exactly the seen window's size.
    const FrameCut cut = cut_frame(seen, c.readable, 0);
    EXPECT_EQ(cut, c.cut) << cut.read.x << "," << cut.read.y << " " << cut.read.width << "x"
                          << cut.read.height << " to " << cut.to_x << "," << cut.to_y;
  }
}

}  // namespace
}  // namespace capture
