// The training screen: its crop table, the pieces of a row and of its echo line, and its reading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "capture.hpp"
#include "crop.hpp"
#include "geometry.hpp"
#include "status_log.hpp"

namespace vexscan {

// The seven values of a training row, in log order; the period is not part of them.
struct StatusValues {
  std::string speed;
  std::string stamina;
  std::string power;
  std::string guts;
  std::string wisdom;
  std::string skill_pt;
  std::string condition;
  bool operator==(const StatusValues&) const = default;
};

// The six values read by Tesseract, in reading order.
enum class ValueField { kSpeed, kStamina, kPower, kGuts, kWisdom, kSkill };

// Row of the five status values and the skill points, and the lower row tried when speed
// cannot be read in the first.
int32_t value_row(const FrameGeometry& g);
int32_t value_row_retry(const FrameGeometry& g);

CropRegion season_region(const FrameGeometry& g);
CropRegion event_region(const FrameGeometry& g);
CropRegion value_region(ValueField field, const FrameGeometry& g, int32_t row);
CropRegion condition_region(const FrameGeometry& g);

// The log row of a reading: the period text, then the seven values.
LogRow training_row(const std::string& period, const StatusValues& values);

// The console echo of a written row: ["…", "…", …] with the seven values, no period.
std::string echo_line(const StatusValues& values);

// Reads the training screen; appends a row and replaces last_values when the values changed.
void read_training_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                          const std::string& work_folder, const std::string& log_path,
                          std::optional<StatusValues>& last_values);

}  // namespace vexscan
