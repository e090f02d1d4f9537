#include "screenshots.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "base_folder.hpp"
#include "capture.hpp"
#include "dir_listing.hpp"
#include "utf8_text.hpp"
#include "work_folder.hpp"

namespace vexdesk {

namespace {

constexpr const char* kScreenshotFolder = "/screenshot/";
constexpr const char* kScreenshotExtension = ".png";
constexpr const char* kStampFormat = "%Y%m%d%H%M%S";
constexpr const char* kScreenshotFolderNamed = "screenshot folder ";

}  // namespace

std::filesystem::path screenshot_folder() { return base_folder().native() + kScreenshotFolder; }

std::string screenshot_stamp(std::time_t t) {
  std::tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) return "";
  char text[32];
  const size_t n = std::strftime(text, sizeof text, kStampFormat, &utc);
  return std::string(text, n);
}

Screenshot take_screenshot() {
  // The stamp is the moment of the request, taken before the capture starts.
  const std::string name = screenshot_stamp(std::time(nullptr)) + kScreenshotExtension;
  const std::filesystem::path folder = screenshot_folder().parent_path();
  // Made, or refused, only once there is a picture to keep.
  const capture::ScreenshotResult shot = capture::save_screenshot((folder / name).native(), [&] {
    return workfolder::prepare_shared_folder(folder, kScreenshotFolderNamed + folder.native());
  });
  if (!shot.written) return {"", common::to_valid_utf8(shot.refusal)};
  return {name, ""};
}

std::string image_list_text(const std::vector<std::string>& listed, uint64_t page, uint64_t num) {
  const uint64_t count = listed.size();
  uint64_t first = 0;
  uint64_t last = 0;  // one past the final index
  if (num != 0) {
    last = std::min(num, count);
  } else if (page != 0 && page - 1 < (count + kImagePageSize - 1) / kImagePageSize) {
    // Compared before multiplying, so that a huge page cannot wrap around.
    first = (page - 1) * kImagePageSize;
    last = std::min(first + kImagePageSize, count);
  }
  nlohmann::json list = nlohmann::json::array();
  for (uint64_t i = first; i < last; ++i) list.push_back({{"filename", listed[count - 1 - i]}});
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string get_imagelist(uint64_t page, uint64_t num) {
  return image_list_text(list_file_names(screenshot_folder()), page, num);
}

}  // namespace vexdesk
