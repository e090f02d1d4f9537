/*
 * Walks UTF-8 text one code point at a time with ICU's U8_NEXT and judges each code point by its
 * ICU properties. code_points refuses a whole text that holds any malformed byte, while
 * remove_white_space keeps such bytes as they are.
 */
#include "unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vexscan {

std::optional<std::vector<char32_t>> code_points(std::string_view text) {
  std::vector<char32_t> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the whole sequence and sets c negative when the bytes there are
    // malformed.
    U8_NEXT(s, i, length, c);
    if (c < 0) return std::nullopt;
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// Fullwidth digits and Roman numeral signs pass as well as ASCII digits.
bool is_numeric_char(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // Malformed bytes are kept as they are: they are no white space.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    // The original bytes from start to i are copied, so malformed sequences survive unchanged.
    out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

}  // namespace vexscan
