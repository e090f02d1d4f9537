#include "log_files.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base_folder.hpp"
#include "dir_listing.hpp"
#include "file_access.hpp"
#include "utf8_text.hpp"

namespace vexdesk {

namespace {

constexpr const char* kLogFolder = "/out/";

// Decodes one code point at `i`; negative for an ill-formed sequence.
UChar32 next_code_point(std::string_view text, int32_t& i) {
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// The list hides symbolic links; a read through one would reach past the log folder.
std::optional<std::string> read_log_file(const std::string& filename, uint64_t limit = UINT64_MAX) {
  return read_regular_file_not_link((log_folder() / filename).native(), limit);
}

}  // namespace

std::filesystem::path log_folder() { return base_folder().native() + kLogFolder; }

bool is_plain_file_name(std::string_view filename) {
  return !filename.empty() && filename != "." && filename != ".." &&
         filename.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> get_filelog(const std::string& filename) {
  if (!is_plain_file_name(filename)) return std::nullopt;
  std::optional<std::string> text = read_log_file(filename, kMostChartedLogBytes);
  if (!text || !common::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<uint64_t> oversized_log(const std::string& filename) {
  if (!is_plain_file_name(filename)) return std::nullopt;
  const std::optional<uint64_t> size =
      regular_file_size_not_link((log_folder() / filename).native());
  if (!size || *size <= kMostChartedLogBytes) return std::nullopt;
  return size;
}

std::string log_too_big(uint64_t size) {
  return kLogTooBig + std::to_string(size) + " bytes (at most " +
         std::to_string(kMostChartedLogBytes) + ")";
}

std::string get_loglists() {
  const std::filesystem::path dir = log_folder();
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& name : list_file_names(dir)) {
    const std::optional<int64_t> created = creation_time_seconds((dir / name).native());
    if (!created) continue;  // removed since it was listed
    list.push_back(
        {{"filename", name}, {"create_timestamp", std::to_string(std::max<int64_t>(*created, 0))}});
  }
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    int32_t i = static_cast<int32_t>(begin);
    if (!is_white_space(next_code_point(text, i))) break;
    begin = static_cast<size_t>(i);
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last code point.
    size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    int32_t i = static_cast<int32_t>(start);
    if (!is_white_space(next_code_point(text, i)) || static_cast<size_t>(i) != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string log_lines_text(std::string_view text, uint64_t from) {
  const std::string_view trimmed = trim_white_space(text);
  const uint64_t count =
      trimmed.empty() ? 0
                      : static_cast<uint64_t>(std::count(trimmed.begin(), trimmed.end(), '\n')) + 1;
  std::string out = std::to_string(count) + "\n";
  if (from >= count) return out;
  // One allocation for the whole answer: a long log is mostly copied through.
  out.reserve(out.size() + trimmed.size() + 1);
  size_t pos = 0;
  for (uint64_t index = 0;; ++index) {
    const size_t lf = trimmed.find('\n', pos);
    if (index >= from) {
      std::string_view line = trimmed.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
      if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      out += line;
      out += '\n';
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

std::string get_filelog_lastline(const std::string& logno_str, const std::string& filename) {
  if (!is_plain_file_name(filename)) return "";
  const std::optional<std::string> text = read_log_file(filename);
  if (!text || !common::is_valid_utf8(*text)) return "";
  const std::optional<uint64_t> from = parse_unsigned_decimal(logno_str);
  if (!from) return "";
  return log_lines_text(*text, *from);
}

}  // namespace vexdesk
