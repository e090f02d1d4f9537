/*
 * Table test for fit_into, which takes a client rectangle, frame margins and an available area. It
 * returns a client rectangle whose frame lies inside that area. Each case expects the window to
 * stay where it already fits and otherwise to move or shrink only as far as the frame requires.
 */
#include "window_fit.hpp"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print QRect in failure messages as "x,y wxh"; it sits beside QRect so lookup finds
// it.
void PrintTo(const QRect& r, std::ostream* out) {
  *out << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace host {
namespace {

// An xfwm4-like frame: a border of 5 and a title bar of 29.
const QMargins kFrame(5, 29, 5, 5);

TEST(FitInto, ShrinksAndMovesNoMoreThanTheFrameNeeds) {
  const struct {
    const char* name;
    QRect client;
    QRect available;
    // Worked numbers with frame 5/29/5/5. For height 768, 768 - 29 - 5 = 734. At the bottom, y =
    // 768 - 5 - 600 = 163. At the right edge, x = 1366 - 5 - 800 = 561. Under a panel at y 30, 30
    // + 29 = 59 and 738 - 34 = 704. On the second screen, 3286 - 5 - 800 = 2481. When narrower,
    // 640 - 10 = 630.
    QRect fitted;
  } cases[] = {
      {"room to spare", {100, 50, 800, 1003}, {0, 0, 2200, 2200}, {100, 50, 800, 1003}},
      {"too tall for a laptop", {5, 29, 800, 1003}, {0, 0, 1366, 768}, {5, 29, 800, 734}},
      {"low on the screen", {305, 329, 800, 600}, {0, 0, 1366, 768}, {305, 163, 800, 600}},
      {"past the right edge", {900, 29, 800, 700}, {0, 0, 1366, 768}, {561, 29, 800, 700}},
      {"above and left of the screen", {-100, -10, 800, 600}, {0, 0, 1366, 768}, {5, 29, 800, 600}},
      {"below a panel", {5, 29, 800, 1003}, {0, 30, 1366, 738}, {5, 59, 800, 704}},
      {"past a second screen's right edge",
       {3000, 29, 800, 1003},
       {1366, 0, 1920, 1080},
       {2481, 29, 800, 1003}},
      {"narrower than the window", {5, 29, 800, 600}, {0, 0, 640, 768}, {5, 29, 630, 600}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the output.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_into(c.client, kFrame, c.available), c.fitted);
  }
}

}  // namespace
}  // namespace host
