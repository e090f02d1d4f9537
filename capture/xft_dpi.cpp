/*
 * Scans a resource database line by line for Xft.dpi, skipping blanks before the name and before
 * the colon, and parses the value with strtod.
 */
#include "xft_dpi.hpp"

#include <cstdlib>
#include <string>

namespace capture {
namespace {

constexpr std::string_view kDpiResource = "Xft.dpi";

}  // namespace

std::optional<double> dpi_from_resources(std::string_view db) {
  std::optional<double> dpi;
  while (!db.empty()) {
    const size_t end = db.find('\n');
    std::string_view line = db.substr(0, end);
    db = end == std::string_view::npos ? std::string_view() : db.substr(end + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // This is a prefix test: a longer name such as Xft.dpiX fails only at the colon check below.
    if (line.substr(0, kDpiResource.size()) != kDpiResource) continue;
    line.remove_prefix(kDpiResource.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() != ':') continue;
    const std::string value(line.substr(1));
    char* stop = nullptr;
    const double v = std::strtod(value.c_str(), &stop);
    // strtod skips blanks after the colon and ignores trailing text, so "96 dpi" gives 96.
    if (stop != value.c_str() && v > 0 && v < 100000) dpi = v;  // the last entry wins, as in Xrm
  }
  return dpi;
}

}  // namespace capture
