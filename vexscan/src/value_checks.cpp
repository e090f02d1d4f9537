/*
 * Checks the length and the numeric category of a read value in code points, then adds rules on
 * the first character for status values.
 */
#include "value_checks.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "unicode_text.hpp"

namespace vexscan {
namespace {

bool is_numeric_text(std::string_view text, size_t min_len, size_t max_len,
                     std::vector<char32_t>* chars) {
  auto cps = code_points(text);
  // Malformed UTF-8 fails here before any length rule.
  if (!cps || cps->size() < min_len || cps->size() > max_len) return false;
  if (!std::all_of(cps->begin(), cps->end(), is_numeric_char)) return false;
  if (chars != nullptr) *chars = std::move(*cps);
  return true;
}

}  // namespace

bool is_status_value(std::string_view text) {
  std::vector<char32_t> chars;
  if (!is_numeric_text(text, 2, 4, &chars)) return false;
  // Example: "57" passes and "42" fails; "1234" passes and "3456" fails; any three numeric
  // characters pass.
  if (chars.size() == 2) return chars[0] >= U'5' && chars[0] <= U'9';
  if (chars.size() == 4) return chars[0] == U'1' || chars[0] == U'2';
  return true;
}

bool is_skill_value(std::string_view text) { return is_numeric_text(text, 3, 4, nullptr); }

}  // namespace vexscan
