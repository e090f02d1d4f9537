// The status log's columns: their order in a row and their header texts. The writer, the screen
// readers, the tests and the benchmark all go by this one table; the page names the same
// columns in vexdesk/page/src/logColumns.ts, and a test holds the two sides together.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace vexscan {

// In file order.
enum class LogColumn : std::size_t {
  kPeriod,
  kSpeed,
  kStamina,
  kPower,
  kGuts,
  kWisdom,
  kSkillPt,
  kCondition,
};

// Header text of each column, indexed by LogColumn.
inline constexpr std::array<std::string_view, 8> kLogColumnTitles = {
    "時期", "スピード", "スタミナ", "パワー", "根性", "賢さ", "スキルPt", "やる気"};

inline constexpr std::size_t kLogColumnCount = kLogColumnTitles.size();
static_assert(static_cast<std::size_t>(LogColumn::kCondition) + 1 == kLogColumnCount);

// Position of a column in a row.
constexpr std::size_t column_index(LogColumn column) { return static_cast<std::size_t>(column); }

// The five stats, in file order; the training-complete screen lists them in this order too.
inline constexpr std::array<LogColumn, 5> kStatColumns = {LogColumn::kSpeed, LogColumn::kStamina,
                                                          LogColumn::kPower, LogColumn::kGuts,
                                                          LogColumn::kWisdom};

}  // namespace vexscan
