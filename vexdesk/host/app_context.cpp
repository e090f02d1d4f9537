/*
 * Parses and prints the three-number version in SemVer; parse_semver reads each part with
 * std::from_chars and throws std::invalid_argument on any other text.
 */
#include "app_context.hpp"

#include <charconv>
#include <stdexcept>

namespace host {

std::string SemVer::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

SemVer parse_semver(const std::string& text) {
  uint64_t parts[3] = {};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at == end || *at != '.') throw std::invalid_argument("invalid version: " + text);
      ++at;
    }
    const char* start = at;
    const auto [next, ec] = std::from_chars(at, end, parts[i]);
    // A part longer than one digit may not start with 0, so "1.02.3" throws while "1.0.3" passes;
    // a part too big for 64 bits also throws.
    if (ec != std::errc() || (next - start > 1 && *start == '0')) {
      throw std::invalid_argument("invalid version: " + text);
    }
    at = next;
  }
  if (at != end) throw std::invalid_argument("invalid version: " + text);
  return SemVer{parts[0], parts[1], parts[2]};
}

}  // namespace host
