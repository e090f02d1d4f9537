// Screenshots of the game window in "<base>/screenshot/": taking one and listing them.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vexdesk {

// Names shown per page of the gallery.
inline constexpr uint64_t kImagePageSize = 20;

// base + "/screenshot/".
std::filesystem::path screenshot_folder();

// "%Y%m%d%H%M%S" of `t` in UTC.
std::string screenshot_stamp(std::time_t t);

// Captures the game window into "<stamp>.png"; the file name, or the empty text when nothing
// was written (no window, no screenshot folder).
std::string take_screenshot();

// JSON array text of {filename} over the plain files of the screenshot folder, newest first:
// the first `num` names, or page `page` (from 1) of 20 when `num` is 0.
std::string get_imagelist(uint64_t page, uint64_t num);

// The same over a given listing (ascending order), for the paging rule alone.
std::string image_list_text(const std::vector<std::string>& listed, uint64_t page, uint64_t num);

}  // namespace vexdesk
