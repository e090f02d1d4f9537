// The status logs in "<base>/out/" and the page's commands that read them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "file_access.hpp"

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

// How far the log watcher has read its log: what get_filelog_lastline reads whole on every
// change, the watcher reads on from here.
struct LogReadPosition {
  uint64_t lines = 0;   // the log's line count at the last read: lines sent or passed over
  uint64_t offset = 0;  // in bytes, where the text of the last counted line ends
  // A log already bigger than kMostChartedLogBytes when the watch started: its bytes up to here
  // are counted but never sent.
  uint64_t pass_over_to = 0;
  std::optional<FileIdentity> identity;  // the file read, once there was one
};

// Where a watch of the log starts: nothing read; a log already bigger than kMostChartedLogBytes
// is passed over up to its present end.
LogReadPosition watch_start_position(const std::string& filename);

// LogLinesText of what the log holds beyond `position`, which moves past it: the log's line
// count, then each line added since (the first read of a log sends it whole). What would make
// more than kMostChartedLogBytes at once (the log as it was when the watch started, or a burst
// bigger than that since the last read) is counted but not sent, so the count shows the page the
// lines it did not get. Another file under the name, or a log shorter than what was read, is
// read anew from its start, sending its lines from the old count on as get_filelog_lastline does.
// The empty text, and `position` kept, when the log is missing, unreadable or not UTF-8.
std::string read_new_log_lines(const std::string& filename, LogReadPosition& position);

// Pure parts of the above, on text.
// An optional "+" then one or more ASCII digits, at most 2^64 - 1; nothing else.
std::optional<uint64_t> parse_unsigned_decimal(std::string_view text);
// Removes Unicode White_Space from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Count of lines of the trimmed text, LF, then each line from index `from` on, each with LF.
std::string log_lines_text(std::string_view text, uint64_t from);
// The lines of valid UTF-8 `text` that follows the end of the last counted line of a log (the
// part before its first LF still belongs to that line), each with LF; `position` counts them and
// moves to the end of the last one's text. White space at the end is trimmed as in
// log_lines_text.
std::string take_new_lines(std::string_view text, LogReadPosition& position);

}  // namespace vexdesk
