// Placeholder until the PNG codec lands.
#include "png_file.hpp"

namespace capture {
Result<bool> write_png(const std::string&, const PngImage&) { return PlatformError{0, "not built"}; }
Result<PngImage> read_png_rgba8(const std::string&) { return PlatformError{0, "not built"}; }
}  // namespace capture
