#include "utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Utf8Text, WellFormedOnly) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"育成\t1200\n", true},
      {"\xF0\x9F\x8E\xB5 U+1F3B5", true},
      {std::string("a\0b", 3), true},  // NUL is a character like any other
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF, the last code point
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xC0\xAF", false},             // overlong "/"
      {"\xE0\x80\xAF", false},         // overlong, three bytes
      {"\xED\xA0\x80", false},         // a surrogate
      {"\xE8\x82", false},             // cut short at the end
      {"\xE8\x82x", false},            // cut short inside
      {"\x80", false},                 // a continuation byte alone
      {"ok\xFF", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace common
