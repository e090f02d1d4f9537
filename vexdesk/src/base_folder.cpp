#include "base_folder.hpp"

#include <system_error>

#include "utf8_text.hpp"

namespace vexdesk {

std::filesystem::path base_folder() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  // A current folder that cannot be reported (removed, no access): "." keeps every path
  // relative to it instead of falling back to the file system's root.
  if (ec) return ".";
  return cwd;
}

std::string current_dir_string() { return common::to_valid_utf8(base_folder().native()); }

}  // namespace vexdesk
