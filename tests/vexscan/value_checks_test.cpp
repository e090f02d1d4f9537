/*
 * Checks is_status_value and is_skill_value against tables of accepted and refused texts, printing
 * the quoted input on each failure.
 */
#include "value_checks.hpp"

#include <gtest/gtest.h>

namespace vexscan {
namespace {

// Covers the edges 49/50 and 2999/3000, one- and five-character texts, letters, a space, a
// newline, non-ASCII number forms and bytes that are not UTF-8.
TEST(ValueChecks, StatusValueCheck) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"49", false},       {"50", true},      {"99", true},    {"100", true},
      {"012", true},       {"999", true},     {"1000", true},  {"2999", true},
      {"3000", false},     {"12345", false},  {"7", false},    {"", false},
      {"5a", false},       {"０５", false},   {"５５", false}, {"１２３", true},
      {"１２３４", false}, {"1２３４", true}, {"²³⁴", true},   {"½¾", false},
      {"Ⅻ56", true},       {"1 2", false},    {"12\n", false}, {"\xff\xfe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_status_value(c.text), c.ok) << '"' << c.text << '"';
}

// Here 99 and 10000 fail while 000, 100 and 9999 pass, so a leading zero is not refused.
TEST(ValueChecks, SkillValueCheck) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"99", false},    {"100", true}, {"000", true},  {"9999", true}, {"10000", false},
      {"１２３", true}, {"", false},   {"12a", false}, {"Ⅳ½7", true},  {"\xc3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_skill_value(c.text), c.ok) << '"' << c.text << '"';
}

}  // namespace
}  // namespace vexscan
