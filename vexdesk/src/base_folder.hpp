// The base folder: the process's current folder, from which every file path is built.
#pragma once

#include <filesystem>
#include <string>

namespace vexdesk {

// The process's current folder as the file system names it, in its own bytes (which need not
// be UTF-8): every file path is built from it.
std::filesystem::path base_folder();
// The base folder as UTF-8 text for the page (bytes that are not UTF-8 become U+FFFD).
std::string current_dir_string();

}  // namespace vexdesk
