// What of a monitor the panels leave free, from what each reserves along the X screen's edges.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

namespace host {

// A window's reservation (_NET_WM_STRUT_PARTIAL), in device pixels: how deep it reaches in from
// each edge of the whole X screen, and the span of that edge it covers (first and last pixel).
struct Strut {
  int left = 0, right = 0, top = 0, bottom = 0;
  int left_start_y = 0, left_end_y = 0;
  int right_start_y = 0, right_end_y = 0;
  int top_start_x = 0, top_end_x = 0;
  int bottom_start_x = 0, bottom_end_x = 0;
};

// The part of `monitor` that none of `struts` reserves, on an X screen of `screen` size: a
// reservation counts on the monitors it overlaps only.
QRect free_area(const QRect& monitor, const QSize& screen, const std::vector<Strut>& struts);

}  // namespace host
