/*
 * Checks and repairs UTF-8 using ICU's U8_NEXT. to_valid_utf8 returns the text unchanged when it
 * passes the check; otherwise it copies each well-formed sequence and puts U+FFFD in place of each
 * ill-formed one.
 */
#include "utf8_text.hpp"

#include <unicode/utf8.h>

#include <cstdint>
#include <string>

namespace common {

bool is_valid_utf8(std::string_view text) {
  // U8_NEXT indexes with int32_t, so longer text is reported as invalid.
  if (text.size() > static_cast<size_t>(INT32_MAX)) return false;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    if (s[i] < 0x80) {
      ++i;  // ASCII, most of a status log
      continue;
    }
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT sets c negative for an ill-formed sequence.
    if (c < 0) return false;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  int32_t i = 0;
  while (static_cast<size_t>(i) < text.size()) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence, so start..i spans exactly its bytes.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    if (c < 0) {
      // U+FFFD encoded in UTF-8.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace common
