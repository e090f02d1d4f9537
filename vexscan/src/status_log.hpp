// The two files vexscan leaves for the desktop program: the tab-separated status log and
// the event text file.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "log_columns.hpp"
#include "work_folder.hpp"

namespace vexscan {

// One status log row: a text per column (log_columns.hpp), written as they are (no field holds
// a TAB or a line break).
using LogRow = std::vector<std::string>;

// First line of a log that vexscan created: the column titles.
inline const LogRow kHeaderRow(kLogColumnTitles.begin(), kLogColumnTitles.end());

// Name of the event text file inside the work folder, shared with the desktop program.
using workfolder::kEventTextFile;

// Console line of a status log that cannot be written: kErrorPrefix + the error's message().
inline constexpr char kErrorPrefix[] = "Error: ";

// Appends the row (fields joined by TAB, ended by LF) to the file at path in one write, creating
// the file but never its folder. A write that fails or falls short is cut back off the file, so
// it holds whole rows only. Opening never waits, and a path that is not a regular file (a FIFO,
// a device, a link at its last part) is refused. So is a log that another user could reach: a
// file not of this user or with a second name (a hard link), or a folder on the way to it, the
// log's own included, that they own or may write without the sticky bit, as the work folder is
// checked; nothing is then written or made. Empty on success, else the error; the caller prints
// kErrorPrefix + message().
[[nodiscard]] std::error_code append_row(const std::string& path, const LogRow& row);

// Rewrites work_folder + kEventTextFile with text, every ")" turned into "♪", no line end,
// through open_work_file (no link followed, only a file of the user's own alone). A failure is a
// fatal stop (FatalError).
void write_event_text(const std::string& work_folder, const std::string& text);

}  // namespace vexscan
