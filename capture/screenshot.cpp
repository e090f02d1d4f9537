// save_screenshot on the capture's neutral calls, the same for every backend.
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture.hpp"
#include "png_file.hpp"

namespace capture {
namespace {

constexpr std::string_view kPngExtension = ".png";

// ".png" in any letter case, as the image codecs match extensions.
bool has_png_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == kPngExtension;
}

}  // namespace

// The desktop program keeps no device: each screenshot opens (and closes) its own connection.
ScreenshotResult save_screenshot(const std::string& path,
                                 const BeforeScreenshotWrite& before_write) {
  // The file's format follows its extension, and PNG is the one format written here.
  if (!has_png_extension(path)) return {};
  auto device = create_d3d_device();
  if (!device) return {};
  const WindowHandle window = find_window(device.value());
  if (!window_exists(device.value(), window)) return {};
  auto image = capture_whole_window(device.value(), window);
  if (!image) return {};
  std::vector<uint8_t>& px = image.value().pixels;
  for (size_t i = 0; i + 3 < px.size(); i += 4) std::swap(px[i], px[i + 2]);
  const PngImage png{image.value().width, image.value().height, PngColor::kRgba, 8, std::move(px)};
  if (before_write) {
    if (std::optional<std::string> refused = before_write()) return {false, std::move(*refused)};
  }
  const auto written = write_png(path, png);
  if (!written) return {false, written.error().message};
  return {written.value(), ""};
}

}  // namespace capture
