// Folder listings of plain files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexdesk {

// An open folder listing; closed when dropped.
class DirListing {
 public:
  explicit DirListing(const std::filesystem::path& dir);
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;

 private:
  friend std::optional<std::string> next_file_name(DirListing& listing);
  std::filesystem::directory_iterator it_;
  bool open_ = false;
};

// The name of the next regular file of the listing (folders and symbolic links are skipped),
// or nullopt at the end.
std::optional<std::string> next_file_name(DirListing& listing);

// Every plain file name of `dir`, ascending by bytes (empty when it cannot be listed). The
// callers show the reverse as "newest first", which needs names in ascending order.
std::vector<std::string> list_file_names(const std::filesystem::path& dir);

}  // namespace vexdesk
