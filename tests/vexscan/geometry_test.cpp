#include "geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexscan {
namespace {

TEST(Geometry, TitleBarHeightRoundsHalvesAwayFromZero) {
  struct Case {
    uint32_t dpi;
    float t;
  };
  for (const Case c : {Case{96, 30}, Case{120, 38}, Case{144, 45}, Case{0, 0}, Case{192, 60}}) {
    EXPECT_EQ(title_bar_height(c.dpi), c.t) << "dpi " << c.dpi;
  }
}

TEST(Geometry, ClientHeightIsFrameHeightLessTitleBar) {
  const FrameGeometry g = make_geometry(1080, 1950, 120);
  EXPECT_EQ(g.W, 1080.0f);
  EXPECT_EQ(g.H, 1950.0f);
  EXPECT_EQ(g.T, 38.0f);
  EXPECT_EQ(g.D, 1912.0f);
}

TEST(Geometry, SaturatingConversions) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(to_i32(-5.0f), -5);
  EXPECT_EQ(to_u32(-5.0f), 0u);
  EXPECT_EQ(to_i32(nan), 0);
  EXPECT_EQ(to_u32(nan), 0u);
  EXPECT_EQ(to_i32(inf), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(to_i32(-inf), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(to_u32(inf), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(to_i32(3e9f), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(to_u32(5e9f), std::numeric_limits<uint32_t>::max());
}

TEST(Geometry, RoundingsOfTheCropTables) {
  // The head region of a 1080 x 1950 frame at 96 DPI, computed in single precision.
  const FrameGeometry g = make_geometry(1080, 1950, 96);
  EXPECT_EQ(floor_i32(0.0172f * g.W), 18);                       // x
  EXPECT_EQ(to_i32(g.T) + floor_i32(0.00978f * g.D), 30 + 18);   // y: T + floor(...)
  EXPECT_EQ(floor_u32(0.25f * g.W), 270u);                       // w
  EXPECT_EQ(floor_u32(0.021f * g.H), 40u);                       // h
  EXPECT_EQ(ceil_u32(0.0952813f * g.W), 103u);                   // 102.9 rounds up
  EXPECT_EQ(floor_i32(0.66886f * g.D + g.T), 1314);               // row of the values
  EXPECT_EQ(ceil_u32(-0.5f), 0u);
}

}  // namespace
}  // namespace vexscan
