/*
 * Turns a frame's size and DPI into the single-precision geometry the crop formulas use, and
 * converts float results to the tables' integers by saturating, so NaN or an out-of-range value
 * gives 0, the minimum or the maximum instead of an undefined cast.
 */
#include "geometry.hpp"

#include <cmath>
#include <limits>

namespace vexscan {

float title_bar_height(uint32_t dpi) {
  // For example, dpi 120 gives 37.5, rounded to 38, and dpi 96 gives 30.
  return std::round(static_cast<float>(dpi) * 30.0f / 96.0f);  // std::round: halves away from 0
}

FrameGeometry make_geometry(uint32_t width, uint32_t height, uint32_t dpi) {
  FrameGeometry g;
  g.W = static_cast<float>(static_cast<int32_t>(width));
  g.H = static_cast<float>(static_cast<int32_t>(height));
  g.T = title_bar_height(dpi);
  g.D = g.H - g.T;
  return g;
}

namespace {
template <class I>
I saturate(float v) {
  if (std::isnan(v)) return 0;
  // Compare in double: the float nearest to the maximum can lie above it.
  const double d = v;
  if (d <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (d >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(d);
}
}  // namespace

int32_t to_i32(float v) { return saturate<int32_t>(v); }
uint32_t to_u32(float v) { return saturate<uint32_t>(v); }
int32_t floor_i32(float v) { return to_i32(std::floor(v)); }
uint32_t floor_u32(float v) { return to_u32(std::floor(v)); }
uint32_t ceil_u32(float v) { return to_u32(std::ceil(v)); }

}  // namespace vexscan
