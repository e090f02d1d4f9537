// What a vexscan run under test needs around it: a base folder laid out like the installed
// one, and game screens drawn by tools/screens/draw_screen.py.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "log_columns.hpp"

namespace tallivex_test {

class ChildProcess;

// The status log's header row, as vexscan writes it: its column titles joined by TAB.
inline const std::string kLogHeader = [] {
  std::string line;
  for (const std::string_view title : vexscan::kLogColumnTitles) {
    line += (line.empty() ? "" : "\t") + std::string(title);
  }
  return line + "\n";
}();

// How long one step of a run may take: a training poll runs tesseract up to nine times.
inline constexpr std::chrono::milliseconds kScanStepBound = std::chrono::seconds(90);

// Waits while `vexscan` runs, at most `bound`, until `pred` holds; then pred's last answer.
bool wait_while_running(ChildProcess& vexscan, const std::function<bool()>& pred,
                        std::chrono::milliseconds bound = kScanStepBound);

// Fills `base` as the install does: bin/templates with the shipped templates, and
// bin/Tesseract-OCR/tesseract linked to `tesseract`.
void lay_out_scanner_base(const std::filesystem::path& base,
                          const std::filesystem::path& tesseract = "/usr/bin/tesseract");

// Writes `description` (draw_screen.py's JSON) to `json_file` and draws the screens it names.
// Throws when the script fails.
void draw_screens(const std::filesystem::path& json_file, const std::string& description);

}  // namespace tallivex_test
