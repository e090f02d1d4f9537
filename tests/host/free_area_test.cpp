/*
 * Tests free_area, which takes one monitor's rectangle, the whole X screen's size and the panels'
 * struts, and gives back the part of that monitor no strut reserves. A strut counts only on a
 * monitor whose columns or rows overlap the strut's inclusive start-to-end range. Its depth is
 * measured from the X screen's edge, not the monitor's.
 */
#include "free_area.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

// Lets gtest print a QRect in failure messages as x,y widthxheight.
static void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace host {
namespace {

// A laptop's screen and an external monitor to its right on one X screen; what panels reserve
// counts from the X screen's edges, so the laptop's bottom panel reaches down past its own rows.
const QSize kScreen(3286, 1080);
const QRect kLaptop(0, 0, 1366, 768);
const QRect kExternal(1366, 0, 1920, 1080);

Strut bottom(int depth, int first_x, int last_x) {
  Strut s;
  s.bottom = depth;
  s.bottom_start_x = first_x;
  s.bottom_end_x = last_x;
  return s;
}

// The panel is 30 rows tall, but its depth counts from the X screen's bottom at row 1080, so it is
// 1080 - 768 + 30 = 342; on the laptop this leaves 1080 - 342 = 738 rows.
const Strut kLaptopPanel = bottom(1080 - 768 + 30, 0, 1365);
// Columns 1366 to 3285 inclusive are exactly the external monitor's columns.
const Strut kExternalPanel = bottom(30, 1366, 3285);

TEST(FreeArea, LeavesOutWhatEachPanelReservesOnThatMonitorOnly) {
  Strut top_bar;  // across both monitors
  top_bar.top = 28;
  top_bar.top_start_x = 0;
  top_bar.top_end_x = 3285;
  Strut laptop_left;
  laptop_left.left = 48;
  laptop_left.left_start_y = 0;
  laptop_left.left_end_y = 767;
  Strut external_right;
  external_right.right = 60;
  external_right.right_start_y = 0;
  external_right.right_end_y = 1079;
  // A 400-deep strut over the external's columns leaves the laptop whole, while a short strut over
  // part of the external's bottom still takes 30 rows off its full width. The top bar and the
  // laptop's panel together leave rows 28 to 737, a height of 710.
  const struct {
    const char* name;
    QRect monitor;
    std::vector<Strut> struts;
    QRect free;
  } cases[] = {
      {"no panel", kExternal, {}, kExternal},
      {"the laptop's panel, on the laptop", kLaptop, {kLaptopPanel}, {0, 0, 1366, 738}},
      {"the laptop's panel, on the external", kExternal, {kLaptopPanel}, kExternal},
      {"the external's panel, on the external", kExternal, {kExternalPanel}, {1366, 0, 1920, 1050}},
      {"the external's panel, on the laptop", kLaptop, {kExternalPanel}, kLaptop},
      {"both panels, on the laptop", kLaptop, {kLaptopPanel, kExternalPanel}, {0, 0, 1366, 738}},
      {"both panels, on the external",
       kExternal,
       {kLaptopPanel, kExternalPanel},
       {1366, 0, 1920, 1050}},
      {"a deep panel below the external's columns only",
       kLaptop,
       {bottom(400, 1366, 3285)},
       kLaptop},
      {"a short panel on part of the external's bottom",
       kExternal,
       {bottom(30, 2000, 2500)},
       {1366, 0, 1920, 1050}},
      {"a bar across the top", kLaptop, {top_bar, kLaptopPanel}, {0, 28, 1366, 710}},
      {"a bar across the top, on the external", kExternal, {top_bar}, {1366, 28, 1920, 1052}},
      {"a dock at the laptop's left", kLaptop, {laptop_left}, {48, 0, 1318, 768}},
      {"a dock at the laptop's left, on the external", kExternal, {laptop_left}, kExternal},
      {"a dock at the external's right", kExternal, {external_right}, {1366, 0, 1860, 1080}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(free_area(c.monitor, kScreen, c.struts), c.free);
  }
}

}  // namespace
}  // namespace host
