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

namespace {

// Removes Unicode White_Space from the end of valid UTF-8 text.
std::string_view trim_white_space_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Step back to the lead byte of the last code point.
    size_t start = end - 1;
    while (start > 0 && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    int32_t i = static_cast<int32_t>(start);
    if (!is_white_space(next_code_point(text, i)) || static_cast<size_t>(i) != end) break;
    end = start;
  }
  return text.substr(0, end);
}

// Appends the lines of `text` from index `from` on to `out`, each with LF; a CR just before an
// LF goes with it.
void append_lines(std::string& out, std::string_view text, uint64_t from) {
  size_t pos = 0;
  for (uint64_t index = 0;; ++index) {
    const size_t lf = text.find('\n', pos);
    if (index >= from) {
      std::string_view line = text.substr(pos, lf == std::string_view::npos ? lf : lf - pos);
      if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
        line.remove_suffix(1);
      out += line;
      out += '\n';
    }
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
}

uint64_t count_lf(std::string_view text) {
  return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    int32_t i = static_cast<int32_t>(begin);
    if (!is_white_space(next_code_point(text, i))) break;
    begin = static_cast<size_t>(i);
  }
  return trim_white_space_end(text.substr(begin));
}

std::string log_lines_text(std::string_view text, uint64_t from) {
  const std::string_view trimmed = trim_white_space(text);
  const uint64_t count = trimmed.empty() ? 0 : count_lf(trimmed) + 1;
  std::string out = std::to_string(count) + "\n";
  if (from >= count) return out;
  // One allocation for the whole answer: a long log is mostly copied through.
  out.reserve(out.size() + trimmed.size() + 1);
  append_lines(out, trimmed, from);
  return out;
}

std::string take_new_lines(std::string_view text, LogReadPosition& position) {
  const std::string_view trimmed = trim_white_space_end(text);
  const uint64_t added = count_lf(trimmed);
  if (added == 0) return "";
  std::string out;
  out.reserve(trimmed.size());
  append_lines(out, trimmed, 1);
  position.lines += added;
  position.offset += trimmed.size();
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

namespace {

// The bytes the watcher takes in one pass while it counts the lines it passes over.
constexpr uint64_t kPassOverChunk = 1024 * 1024;

// Up to `most` bytes of the log `filename` in the log folder from `offset` on.
std::optional<FilePiece> read_log_piece(const std::string& filename, uint64_t offset,
                                        uint64_t most = kMostChartedLogBytes) {
  return read_file_piece_not_link((log_folder() / filename).native(), offset, most);
}

// Counts the lines of the log between `position` and `end` without sending them, a piece at a
// time so that a log of any size takes little memory: `position` moves to the end of the last
// line that ends there. False when the log cannot be read or is another file meanwhile.
bool pass_over(const std::string& filename, uint64_t end, LogReadPosition& position) {
  // Nothing counted yet: the log's first line begins at its start.
  uint64_t lines = position.lines == 0 ? 1 : position.lines;
  std::optional<uint64_t> last_lf;
  for (uint64_t at = position.offset; at < end;) {
    const std::optional<FilePiece> piece =
        read_log_piece(filename, at, std::min(kPassOverChunk, end - at));
    if (!piece || piece->identity != position.identity) return false;
    if (piece->bytes.empty()) break;
    const std::string_view bytes = piece->bytes;
    for (size_t lf = bytes.find('\n'); lf != std::string_view::npos;
         lf = bytes.find('\n', lf + 1)) {
      // Each LF before the last one ends a counted line; the last one ends the line counted last.
      if (last_lf) ++lines;
      last_lf = at + lf;
    }
    at += bytes.size();
  }
  position.lines = lines;
  // One endless line: its rest, written later, counts as the end of that line.
  position.offset = last_lf.value_or(end);
  return true;
}

}  // namespace

LogReadPosition watch_start_position(const std::string& filename) {
  LogReadPosition position;
  if (!is_plain_file_name(filename)) return position;
  const std::optional<FilePiece> piece = read_log_piece(filename, 0, 0);
  if (!piece) return position;
  position.identity = piece->identity;
  if (piece->size > kMostChartedLogBytes) position.pass_over_to = piece->size;
  return position;
}

std::string read_new_log_lines(const std::string& filename, LogReadPosition& position) {
  if (!is_plain_file_name(filename)) return "";
  std::optional<FilePiece> piece = read_log_piece(filename, position.offset);
  if (!piece) return "";
  LogReadPosition next = position;
  // Lines of an earlier file under the name, not sent again from this one.
  uint64_t sent_before = 0;
  if ((next.identity && *next.identity != piece->identity) || piece->size < next.offset) {
    sent_before = next.lines;
    next = LogReadPosition{};
    piece = read_log_piece(filename, 0);
    if (!piece) return "";
  }
  next.identity = piece->identity;

  uint64_t pass_to = 0;
  if (next.lines == 0) {
    pass_to = std::min(next.pass_over_to, piece->size);
    if (pass_to == 0 && piece->size > kMostChartedLogBytes) pass_to = piece->size;
  } else if (piece->size - next.offset > kMostChartedLogBytes) {
    pass_to = piece->size;
  }
  next.pass_over_to = 0;
  if (pass_to > 0) {
    if (!pass_over(filename, pass_to, next)) return "";
    piece = read_log_piece(filename, next.offset);
    if (!piece || piece->identity != next.identity) return "";
  } else if (next.lines == 0) {
    // The first read of a log of no more than kMostChartedLogBytes sends it whole.
    const std::string_view text = piece->bytes;
    if (!common::is_valid_utf8(text)) return "";
    const std::string_view trimmed = trim_white_space(text);
    if (!trimmed.empty()) {
      next.lines = count_lf(trimmed) + 1;
      next.offset = static_cast<uint64_t>(trimmed.data() + trimmed.size() - text.data());
    }
    position = next;
    return log_lines_text(text, sent_before);
  }
  std::string_view text = piece->bytes;
  // A log that grew past the piece: its whole lines now, the rest with the next change.
  if (next.offset + text.size() < piece->size) text = text.substr(0, text.rfind('\n') + 1);
  if (!common::is_valid_utf8(text)) return "";
  const std::string lines = take_new_lines(text, next);
  position = next;
  return std::to_string(position.lines) + "\n" + lines;
}

}  // namespace vexdesk
