// What a vexscan run under test needs around it: a base folder laid out like the installed
// one, and game screens drawn by tools/screens/draw_screen.py.
#pragma once

#include <filesystem>
#include <string>

namespace tallivex_test {

// Fills `base` as the install does: bin/templates with the shipped templates, and
// bin/Tesseract-OCR/tesseract linked to `tesseract`.
void lay_out_scanner_base(const std::filesystem::path& base,
                          const std::filesystem::path& tesseract = "/usr/bin/tesseract");

// Writes `description` (draw_screen.py's JSON) to `json_file` and draws the screens it names.
// Throws when the script fails.
void draw_screens(const std::filesystem::path& json_file, const std::string& description);

}  // namespace tallivex_test
