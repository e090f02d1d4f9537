#include "scene_graph.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

// GL_RENDERER as drivers report it: Mesa names its rasterisers first, while hardware drivers
// built on LLVM name it too, further on.
TEST(SoftwareRasterizer, MesasRasterisersOnly) {
  const struct {
    const char* renderer;
    bool software;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2", false},
      {"virgl (llvmpipe (LLVM 15.0.6, 256 bits))", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(is_software_rasterizer(c.renderer), c.software);
  }
}

}  // namespace
}  // namespace host
