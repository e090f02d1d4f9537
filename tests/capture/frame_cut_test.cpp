// The cut of a capture as a table: the area wanted inside what can be read, below the reader's
// title-bar rows.
#include "frame_cut.hpp"

#include <gtest/gtest.h>

namespace capture {
namespace {

TEST(CutFrame, TakesTheAreaInsideWhatCanBeReadBelowTheTopRows) {
  const struct {
    const char* name;
    PixelRect area;
    PixelRect readable;
    uint32_t top_rows;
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameCut cut = cut_frame(c.area, c.readable, c.top_rows);
    EXPECT_EQ(cut.read, c.cut.read)
        << cut.read.x << "," << cut.read.y << " " << cut.read.width << "x" << cut.read.height;
    EXPECT_EQ(cut.to_x, c.cut.to_x);
    EXPECT_EQ(cut.to_y, c.cut.to_y);
    EXPECT_EQ(cut.image_width, c.cut.image_width);
    EXPECT_EQ(cut.image_height, c.cut.image_height);
  }
}

}  // namespace
}  // namespace capture
