// Stand-ins until the screen readers arrive: every frame is some other screen.
#include "screen.hpp"

namespace vexscan {

std::string classify_screen(const capture::CaptureImage&, const FrameGeometry&,
                            const std::string&) {
  return kScreenOther;
}

void read_training_screen(const capture::CaptureImage&, const FrameGeometry&, const std::string&,
                          const std::string&, std::optional<StatusValues>&) {}

void read_complete_screen(const capture::CaptureImage&, const FrameGeometry&, const std::string&,
                          const std::string&) {}

}  // namespace vexscan
