// Frame geometry of one poll and the integer rules of the crop tables.
#pragma once

#include <cstdint>

namespace vexscan {

// W and H: the frame's size; T: title-bar height (DPI x 30 / 96, halves away from zero);
// D: client height H - T. All single precision, as every crop formula computes in it.
struct FrameGeometry {
  float W = 0;
  float H = 0;
  float T = 0;
  float D = 0;
};

float title_bar_height(uint32_t dpi);
FrameGeometry make_geometry(uint32_t width, uint32_t height, uint32_t dpi);

// Conversions of a single-precision result to the crop tables' integer types, saturating:
// below the range gives the minimum, above it the maximum, NaN gives 0.
int32_t to_i32(float v);
uint32_t to_u32(float v);

// The crop tables' roundings: floor or ceil in single precision, then the conversion.
int32_t floor_i32(float v);
uint32_t floor_u32(float v);
uint32_t ceil_u32(float v);

}  // namespace vexscan
