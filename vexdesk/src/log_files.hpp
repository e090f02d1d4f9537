// The status logs in "<base>/out/" and the page's commands that read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vexdesk {

// Answer of the log reads when the log exists but cannot be read whole as UTF-8 text.
inline constexpr const char* kNotReadFile = "not read file.";

// The most get_filelog reads, far beyond a training run's log of a few kilobytes: the page
// takes a good part of a second to receive a text of some megabytes.
inline constexpr uint64_t kMostChartedLogBytes = 1024 * 1024;
// Beginning of get_filelog's refusal of a bigger log, which the page shows in its console.
inline constexpr const char* kLogTooBig = "log too big: ";

// base + "/out/".
std::filesystem::path log_folder();

// True when `filename` can name a file directly inside a folder: not empty, not "." or "..",
// no "/", "\" or NUL.
bool is_plain_file_name(std::string_view filename);

// The whole log "<base>/out/<filename>" unchanged, or nullopt when it is missing, unreadable,
// not UTF-8 or bigger than kMostChartedLogBytes.
std::optional<std::string> get_filelog(const std::string& filename);

// The size of the log "<base>/out/<filename>" when it is bigger than get_filelog reads.
std::optional<uint64_t> oversized_log(const std::string& filename);

// get_filelog's refusal of a log of `size` bytes: kLogTooBig + "<size> bytes (at most <bound>)".
std::string log_too_big(uint64_t size);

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

}  // namespace vexdesk
