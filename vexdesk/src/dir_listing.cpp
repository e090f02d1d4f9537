/*
 * Lists the regular files of one folder. DirListing opens a directory iterator once and records
 * whether that worked. next_file_name then advances it and skips each entry that is not a regular
 * file by its own status, so links are never followed. list_file_names drains it and sorts the
 * names by bytes.
 */
#include "dir_listing.hpp"

#include <algorithm>
#include <system_error>

namespace vexdesk {

DirListing::DirListing(const std::filesystem::path& dir) {
  std::error_code ec;
  it_ = std::filesystem::directory_iterator(dir, ec);
  open_ = !ec;
}

std::optional<std::string> next_file_name(DirListing& listing) {
  if (!listing.open_) return std::nullopt;
  const std::filesystem::directory_iterator end;
  while (listing.it_ != end) {
    std::error_code ec;
    const std::filesystem::file_status status = listing.it_->symlink_status(ec);
    // The name is copied before increment, which moves the iterator off this entry.
    std::string name = listing.it_->path().filename().native();
    listing.it_.increment(ec);
    if (ec) listing.it_ = end;  // a listing that fails part-way ends there
    if (std::filesystem::is_regular_file(status)) return name;
  }
  return std::nullopt;
}

std::vector<std::string> list_file_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  DirListing listing(dir);
  while (std::optional<std::string> name = next_file_name(listing)) names.push_back(*name);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vexdesk
