// The training-complete screen: its crop table, the block reading of the five final values and
// the reading of the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "capture.hpp"
#include "crop.hpp"
#include "geometry.hpp"

namespace vexscan {

CropRegion comp_region(const FrameGeometry& g);
CropRegion comp_skill_region(const FrameGeometry& g);
CropRegion comp_skill_alt_region(const FrameGeometry& g);

// The words of text (split at Unicode white space) that pass is_status_value, in order. No
// character is fixed up here: a word with anything but numerals in it is dropped.
std::vector<std::string> accepted_status_words(std::string_view text);

// Reads the training-complete screen; after its row is appended the process ends with 0.
void read_complete_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                          const std::string& work_folder, const std::string& log_path);

}  // namespace vexscan
