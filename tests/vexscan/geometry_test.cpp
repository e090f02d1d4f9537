/*
 * Tests the frame geometry helpers: the title bar height scaled from DPI, the frame's client
 * height, and the float-to-integer conversions that the crop tables use. The conversions either
 * saturate at the type's limits or floor or ceil with clamping.
 */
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
  // The expected heights follow 30 × dpi / 96. At 120 DPI that gives 37.5, which must become 38;
  // the other DPIs scale to whole numbers, and 0 DPI gives 0.
  for (const Case c : {Case{96, 30}, Case{120, 38}, Case{144, 45}, Case{0, 0}, Case{192, 60}}) {
    EXPECT_EQ(title_bar_height(c.dpi), c.t) << "dpi " << c.dpi;
  }
}

TEST(Geometry, ClientHeightIsFrameHeightLessTitleBar) {
  const FrameGeometry g = make_geometry(1080, 1950, 120);
  EXPECT_EQ(g.W, 1080.0f);
  EXPECT_EQ(g.H, 1950.0f);
  EXPECT_EQ(g.T, 38.0f);
  // D is the frame height less the title bar: 1950 − 38 = 1912.
  EXPECT_EQ(g.D, 1912.0f);
}

TEST(Geometry, SaturatingConversions) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN maps to 0, a negative value clamps to 0 for the unsigned form, and infinities or
  // out-of-range values stick at the type's limit. For example, 3e9 is above the int32 maximum of
  // about 2.147e9, and 5e9 is above the uint32 maximum of about 4.29e9.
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

// The roundings alone; the tables' own figures are checked through the functions that compute
// the regions, in classify_test.cpp (head) and screen_regions_test.cpp (both screens).
TEST(Geometry, RoundingsOfTheCropTables) {
  struct Case {
    float v;
    int32_t floor_i;
    uint32_t floor_u;
    uint32_t ceil_u;
  };
  const Case cases[] = {
      {18.576f, 18, 18, 19}, {102.9f, 102, 102, 103}, {40.0f, 40, 40, 40},
      {0.0f, 0, 0, 0},       {-0.5f, -1, 0, 0},       {-1.5f, -2, 0, 0},
  };
  for (const Case c : cases) {
    EXPECT_EQ(floor_i32(c.v), c.floor_i) << c.v;
    EXPECT_EQ(floor_u32(c.v), c.floor_u) << c.v;
    EXPECT_EQ(ceil_u32(c.v), c.ceil_u) << c.v;
  }
}

}  // namespace
}  // namespace vexscan
