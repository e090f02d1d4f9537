#include "condition.hpp"

#include "fatal_stop.hpp"
#include "png_file.hpp"

namespace vexscan {
namespace {

constexpr char kUnreadable[] = "cannot read condition image";

// Each box is its reference colour plus or minus 15, on the bytes in stored order.
struct ColourBox {
  const char* word;
  uint8_t lo[3];
  uint8_t hi[3];
};

constexpr ColourBox kBoxes[] = {
    {kConditionBest, {143, 112, 230}, {173, 142, 255}},
    {kConditionGood, {50, 155, 230}, {80, 185, 255}},
    {kConditionNormal, {9, 199, 230}, {39, 229, 255}},
    {kConditionBad, {230, 156, 0}, {255, 186, 30}},
    {kConditionWorst, {230, 113, 185}, {255, 143, 215}},
};

constexpr uint32_t kProbeX = 5;
constexpr uint32_t kProbeY = 5;

}  // namespace

std::string condition_of(uint8_t c0, uint8_t c1, uint8_t c2) {
  const uint8_t c[3] = {c0, c1, c2};
  for (const ColourBox& box : kBoxes) {
    bool inside = true;
    for (int i = 0; i < 3; ++i) inside = inside && c[i] >= box.lo[i] && c[i] <= box.hi[i];
    if (inside) return box.word;
  }
  return {};
}

std::string read_condition(std::string path) {
  const auto image = capture::read_png_rgba8(path);
  if (!image.ok()) fatal_stop(kUnreadable, image.error().description());
  const capture::PngImage& png = image.value();
  // A crop that small has no pixel (5, 5): no colour, so no condition.
  if (png.width <= kProbeX || png.height <= kProbeY) return {};
  const uint8_t* p = png.data.data() + (size_t{kProbeY} * png.width + kProbeX) * 4;
  return condition_of(p[0], p[1], p[2]);
}

}  // namespace vexscan
