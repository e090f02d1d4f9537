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

// What a poll of the training-complete screen came to: its row written (the run is over) or not
// (a reading failed or the row could not be written; the next poll tries again).
enum class CompleteOutcome { kNotWritten, kWritten };

// Reads the training-complete screen and appends its row, printing "Complete!" once written.
CompleteOutcome read_complete_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                                     const std::string& work_folder, const std::string& log_path);

}  // namespace vexscan
