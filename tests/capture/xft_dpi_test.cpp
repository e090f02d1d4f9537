/*
 * Checks dpi_from_resources against resource-database text: the result is the value of the last
 * Xft.dpi entry holding a usable number, or nullopt.
 */
#include "xft_dpi.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace capture {
namespace {

// The name must match exactly, case included, and be followed by a colon, with blanks allowed
// around it. A later entry that is no number leaves the earlier value in place. Text after a
// number is ignored. Empty, zero, negative or far too large values give nothing.
TEST(DpiFromResources, TakesTheLastUsableXftDpiEntry) {
  const struct {
    std::string_view db;
    std::optional<double> dpi;
  } cases[] = {
      {"", std::nullopt},
      {"Xft.dpi:\t120\n", 120},
      {"Xft.dpi: 96", 96},                                           // no final line end
      {"  Xft.dpi \t: 144.5\n", 144.5},                              // blanks around the name
      {"Xft.antialias:\t1\nXft.dpi:\t110\nXft.hinting:\t1\n", 110},  // among other resources
      {"Xft.dpi:\t96\nXft.dpi:\t192\n", 192},                        // the last entry wins
      {"Xft.dpi:\t192\nXft.dpi:\tlarge\n", 192},                     // ... when it holds a number
      {"Xft.dpi:\t120 dots\n", 120},
      {"Xft.dpi:\n", std::nullopt},
      {"Xft.dpi:\t0\n", std::nullopt},
      {"Xft.dpi:\t-120\n", std::nullopt},
      {"Xft.dpi:\t100000\n", std::nullopt},
      {"Xft.dpix:\t120\n", std::nullopt},
      {"xft.dpi:\t120\n", std::nullopt},
      {"Xft.dpi\t120\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.db << '"');
    EXPECT_EQ(dpi_from_resources(c.db), c.dpi);
  }
}

}  // namespace
}  // namespace capture
