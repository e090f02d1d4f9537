// The character's condition, read from the colour of one pixel of the condition crop.
#pragma once

#include <cstdint>
#include <string>

namespace vexscan {

// Condition words, best to worst; the empty text when no colour matches.
inline constexpr char kConditionBest[] = "絶好調";
inline constexpr char kConditionGood[] = "好調";
inline constexpr char kConditionNormal[] = "普通";
inline constexpr char kConditionBad[] = "不調";
inline constexpr char kConditionWorst[] = "絶不調";

// The word whose colour box holds the three stored bytes (c0 is the screen's blue).
std::string condition_of(uint8_t c0, uint8_t c1, uint8_t c2);

// Decodes the PNG at path and answers the condition of its pixel (5, 5); the empty text for
// an image smaller than 6 x 6. A file that cannot be decoded is a fatal stop.
std::string read_condition(std::string path);

}  // namespace vexscan
