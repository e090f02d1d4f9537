// Placeholder until the X11 backend lands.
#include "capture.hpp"

namespace capture {
std::string PlatformError::description() const { return message; }
struct CaptureDevice::Impl {};
CaptureDevice::CaptureDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptureDevice::CaptureDevice(CaptureDevice&&) noexcept = default;
CaptureDevice& CaptureDevice::operator=(CaptureDevice&&) noexcept = default;
CaptureDevice::~CaptureDevice() = default;
Result<CaptureDevice> create_d3d_device() { return PlatformError{0, "not built"}; }
WindowHandle find_window(const CaptureDevice&, const std::string&) { return 0; }
bool window_exists(const CaptureDevice&, WindowHandle) { return false; }
uint32_t window_dpi(const CaptureDevice&, WindowHandle) { return 96; }
Result<CaptureImage> capture_window(const CaptureDevice&, WindowHandle) {
  return PlatformError{0, "not built"};
}
bool save_screenshot(const std::string&) { return false; }
}  // namespace capture
