/*
 * Shrinks a monitor rectangle by every strut that overlaps it. Each reserved strip is built in
 * whole-screen coordinates and clipped to the monitor, then the free area's matching edge is
 * pulled just past the clipped part, so the tightest edge across all struts wins.
 */
#include "free_area.hpp"

#include <algorithm>

namespace host {

QRect free_area(const QRect& monitor, const QSize& screen, const std::vector<Strut>& struts) {
  QRect free = monitor;
  for (const Strut& s : struts) {
    // Each reserved strip as a rectangle of the X screen, then cut off where it meets the monitor.
    if (s.left > 0) {
      const QRect cut =
          monitor & QRect(QPoint(0, s.left_start_y), QPoint(s.left - 1, s.left_end_y));
      if (!cut.isEmpty()) free.setLeft(std::max(free.left(), cut.right() + 1));
    }
    if (s.right > 0) {
      // With a screen 1920 wide and right = 40, the strip spans x 1880 to 1919; where it meets the
      // monitor, the free right edge becomes at most 1879.
      const QRect cut = monitor & QRect(QPoint(screen.width() - s.right, s.right_start_y),
                                        QPoint(screen.width() - 1, s.right_end_y));
      if (!cut.isEmpty()) free.setRight(std::min(free.right(), cut.left() - 1));
    }
    if (s.top > 0) {
      const QRect cut = monitor & QRect(QPoint(s.top_start_x, 0), QPoint(s.top_end_x, s.top - 1));
      if (!cut.isEmpty()) free.setTop(std::max(free.top(), cut.bottom() + 1));
    }
    if (s.bottom > 0) {
      const QRect cut = monitor & QRect(QPoint(s.bottom_start_x, screen.height() - s.bottom),
                                        QPoint(s.bottom_end_x, screen.height() - 1));
      if (!cut.isEmpty()) free.setBottom(std::min(free.bottom(), cut.top() - 1));
    }
  }
  return free;
}

}  // namespace host
