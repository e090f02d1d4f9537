// The training screen: its crop table, and the pieces of a row and of its echo line.
#pragma once

#include <cstdint>
#include <string>

#include "crop.hpp"
#include "geometry.hpp"
#include "screen.hpp"
#include "status_log.hpp"

namespace vexscan {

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

}  // namespace vexscan
