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

// What a capture came to: the file's name once it is written; else, where the screenshot folder
// or the file was refused (or could not be made or written), why, for the user to see.
struct Screenshot {
  std::string name;
  std::string refusal;
};

// Captures the game window into "<stamp>.png" in the screenshot folder, which is made (as the
// log folder is, once there is a picture) and written in only when no other user could swap it
// or a folder or link on the way to it; the file itself as capture::save_screenshot writes it.
// Nothing is written for a refusal, nor without a game window (then both texts are empty).
Screenshot take_screenshot();

// JSON array text of {filename} over the plain files of the screenshot folder, newest first:
// the first `num` names, or page `page` (from 1) of 20 when `num` is 0.
std::string get_imagelist(uint64_t page, uint64_t num);

// The same over a given listing (ascending order), for the paging rule alone.
std::string image_list_text(const std::vector<std::string>& listed, uint64_t page, uint64_t num);

}  // namespace vexdesk
