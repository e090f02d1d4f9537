// The base folder, the status logs in "<base>/out/" and folder listings of plain files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexdesk {

// Answer of the log reads when the log exists but cannot be read whole as UTF-8 text.
inline constexpr const char* kNotReadFile = "not read file.";

// The process's current folder as the file system names it, in its own bytes (which need not
// be UTF-8): every file path is built from it.
std::filesystem::path base_folder();
// The base folder as UTF-8 text for the page (bytes that are not UTF-8 become U+FFFD).
std::string current_dir_string();
// base + "/out/".
std::filesystem::path log_folder();

// True when `filename` can name a file directly inside a folder: not empty, not "." or "..",
// no "/", "\" or NUL.
bool is_plain_file_name(std::string_view filename);

// The whole log "<base>/out/<filename>" unchanged, or nullopt when it is missing, unreadable
// or not UTF-8.
std::optional<std::string> get_filelog(const std::string& filename);

// JSON array text of {filename, create_timestamp} for the plain files in the log folder.
std::string get_loglists();

// LogLinesText of the log from line index `logno_str` on; the empty text when the log is
// missing, unreadable or not UTF-8, or when `logno_str` is not an unsigned decimal number.
std::string get_filelog_lastline(const std::string& logno_str, const std::string& filename);

// Pure parts of the above, on text.
// An optional "+" then one or more ASCII digits, at most 2^64 - 1; nothing else.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);
// Removes Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Count of lines of the trimmed text, LF, then each line from index `from` on, each with LF.
std::string log_lines_text(std::string_view text, uint64_t from);
// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// An open folder listing; closed when dropped.
class DirListing {
 public:
  explicit DirListing(const std::filesystem::path& dir);
  DirListing(const DirListing&) = delete;
  DirListing& operator=(const DirListing&) = delete;
  bool is_open() const { return open_; }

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
