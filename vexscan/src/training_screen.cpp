/*
 * Reads one training-screen frame into a log row. The season and event crops go through the
 * Japanese reader, and the event text file is rewritten at once. The six values go through
 * Tesseract at one shared row, and the condition through read_condition. Any value that fails its
 * check ends the poll with no row. A full reading is appended and echoed only when it differs from
 * last_values, which the caller keeps between polls.
 */
#include "training_screen.hpp"

#include <array>
#include <optional>
#include <utility>

#include "condition.hpp"
#include "console_line.hpp"
#include "japanese_ocr.hpp"
#include "tesseract_digits.hpp"
#include "value_checks.hpp"

namespace vexscan {

namespace {

// x_ratio times the frame width is the crop's left edge; file_name is the crop file saved in the
// work folder, rewritten on each read.
struct ValueColumn {
  const char* name;
  const char* file_name;
  float x_ratio;
  CropSaver saver;
};

// Left edge of each value column and the form its crop is saved in; all share one row.
constexpr std::array<ValueColumn, 6> kValueColumns = {{
    {"spd", "scr_status_spd.png", 0.0962f, CropSaver::kBinarized},
    {"stm", "scr_status_stm.png", 0.2503f, CropSaver::kBinarized},
    {"pow", "scr_status_pow.png", 0.4057f, CropSaver::kPlain},
    {"men", "scr_status_men.png", 0.56263f, CropSaver::kPlain},
    {"int", "scr_status_int.png", 0.7219f, CropSaver::kPlain},
    {"skl", "scr_status_skl.png", 0.8337f, CropSaver::kPlain},
}};

// The column of each value of a reading, in log order; the echo line lists them in this order.
constexpr std::array<std::pair<LogColumn, std::string StatusValues::*>, 7> kValueColumnsOfRow = {{
    {LogColumn::kSpeed, &StatusValues::speed},
    {LogColumn::kStamina, &StatusValues::stamina},
    {LogColumn::kPower, &StatusValues::power},
    {LogColumn::kGuts, &StatusValues::guts},
    {LogColumn::kWisdom, &StatusValues::wisdom},
    {LogColumn::kSkillPt, &StatusValues::skill_pt},
    {LogColumn::kCondition, &StatusValues::condition},
}};

// The path save_crop gives is handed to Tesseract; only the ASCII digits of its text come back, so
// a failed read gives an empty or short string that the checks then reject.
std::string read_value(const capture::CaptureImage& frame, const CropRegion& region,
                       const std::string& work_folder) {
  return ocr_digits_tesseract(save_crop(frame, region, work_folder), work_folder);
}

}  // namespace

// The row is floored after adding g.T, e.g. g.D = 1000 and g.T = 20 give floor(668.86 + 20) = 688,
// and the retry row floor(718.44 + 20) = 738.
int32_t value_row(const FrameGeometry& g) { return floor_i32(0.66886f * g.D + g.T); }
int32_t value_row_retry(const FrameGeometry& g) { return floor_i32(0.71844f * g.D + g.T); }

CropRegion season_region(const FrameGeometry& g) {
  return CropRegion("season", "scr_season.png", floor_i32(0.2229f * g.W),
                    floor_i32(0.03375f * g.D + g.T), floor_u32(0.34482f * g.W),
                    floor_u32(0.022773f * g.H), CropSaver::kBinarized);
}

CropRegion event_region(const FrameGeometry& g) {
  return CropRegion("event", "scr_ikusei_event.png", floor_i32(0.156264f * g.W),
                    floor_i32(0.211465f * g.H), ceil_u32(0.594373f * g.W),
                    floor_u32(0.031437f * g.H), CropSaver::kGray16);
}

// The enum value indexes kValueColumns directly, so the table must list its columns in ValueField
// order.
CropRegion value_region(ValueField field, const FrameGeometry& g, int32_t row) {
  const ValueColumn& column = kValueColumns[static_cast<size_t>(field)];
  CropRegion region{column.name, column.file_name,           floor_i32(column.x_ratio * g.W),
                    row,         ceil_u32(0.0952813f * g.W), floor_u32(0.0227732f * g.H),
                    column.saver};
  // Skill points take a wider and taller box than the five status values, both rounded up.
  if (field == ValueField::kSkill) {
    region.w = ceil_u32(0.1279491f * g.W);
    region.h = ceil_u32(0.03238f * g.H);
  }
  return region;
}

CropRegion condition_region(const FrameGeometry& g) {
  return CropRegion("con", "scr_status_con.png", floor_i32(0.8318f * g.W),
                    floor_i32(0.11211f * g.D + g.T), floor_u32(0.090744f * g.W),
                    floor_u32(0.02834f * g.H), CropSaver::kPlain);
}

LogRow training_row(const std::string& period, const StatusValues& v) {
  // Sized to every log column, so any column not filled here, such as one outside the period and
  // the seven values, stays an empty field.
  LogRow row(kLogColumnCount);
  row[column_index(LogColumn::kPeriod)] = period;
  for (const auto& [column, value] : kValueColumnsOfRow) row[column_index(column)] = v.*value;
  return row;
}

// Values are quoted as they stand, e.g. speed "512" and stamina "300" begin the line as ["512",
// "300", …].
std::string echo_line(const StatusValues& v) {
  std::string line = "[";
  const char* separator = "";
  for (const auto& column : kValueColumnsOfRow) {
    line += separator;
    line += '"' + v.*column.second + '"';
    separator = ", ";
  }
  return line + "]";
}

void read_training_screen(const capture::CaptureImage& frame, const FrameGeometry& g,
                          const std::string& work_folder, const std::string& log_path,
                          std::optional<StatusValues>& last_values) {
  // The period is not checked: whatever text comes back goes into the row.
  const std::string period = ocr_text_windows(save_crop(frame, season_region(g), work_folder));
  // The event file is rewritten on every training poll, whatever the values below do.
  write_event_text(work_folder, ocr_text_windows(save_crop(frame, event_region(g), work_folder)));

  StatusValues values;
  // The row found here is reused for the other five values, so all six come from the same height.
  int32_t row = value_row(g);
  values.speed = read_value(frame, value_region(ValueField::kSpeed, g, row), work_folder);
  if (!is_status_value(values.speed)) {
    // The values sit lower on some training screens; the lower row then holds for the poll.
    row = value_row_retry(g);
    values.speed = read_value(frame, value_region(ValueField::kSpeed, g, row), work_folder);
    if (!is_status_value(values.speed)) return;
  }
  const std::array<std::pair<ValueField, std::string*>, 4> stats = {{
      {ValueField::kStamina, &values.stamina},
      {ValueField::kPower, &values.power},
      {ValueField::kGuts, &values.guts},
      {ValueField::kWisdom, &values.wisdom},
  }};
  // The first value that fails returns at once; the crops already saved stay in the work folder
  // and last_values is left as it was.
  for (const auto& [field, text] : stats) {
    *text = read_value(frame, value_region(field, g, row), work_folder);
    if (!is_status_value(*text)) return;
  }
  values.skill_pt = read_value(frame, value_region(ValueField::kSkill, g, row), work_folder);
  // Skill points take 3 or 4 numeric characters, with no rule on the first one.
  if (!is_skill_value(values.skill_pt)) return;
  values.condition = read_condition(save_crop(frame, condition_region(g), work_folder));
  // An empty condition means it could not be read, and the poll ends here.
  if (values.condition.empty()) return;

  // An empty last_values never equals a reading, so the first full reading is always appended.
  if (last_values == values) return;
  // Replaced before the append: a row that cannot be written is not tried again.
  last_values = values;
  // On failure the message is printed and the echo is skipped, so the console shows only rows that
  // reached the log.
  if (const std::error_code err = append_row(log_path, training_row(period, values))) {
    common::print_line(kErrorPrefix + err.message());
    return;
  }
  common::print_line(echo_line(values));
}

}  // namespace vexscan
