/*
 * Fetches the version file from the maker's server, turns its body into UTF-8 text and picks which
 * of three dialog texts ends the check. fetch_latest_version runs http_get and passes the response
 * to fetched_text, which gives "0" when no response arrived, "" when the body is incomplete, and
 * otherwise the body through decode_body. decode_body finds the charset parameter with charset_of
 * and converts with ICU, falling back to to_valid_utf8 on any failure. choose_update_outcome
 * compares the current version with the fetched text as bytes, and update_dialog_text maps the
 * outcome to its message.
 */
#include "update_check.hpp"

#include "utf8_text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace vexdesk {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot be npos once a non-blank exists; for " a b\t" first is 1 and last is
  // 3, giving length 3 and "a b".
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The charset parameter of a Content-Type value, without quotes; empty when there is none.
std::string charset_of(std::string_view content_type) {
  // Each parameter is the text between one ';' and the next; when next is npos the length wraps to
  // a huge value and substr takes the rest. The first charset parameter wins.
  size_t at = content_type.find(';');
  while (at != std::string_view::npos) {
    const size_t next = content_type.find(';', at + 1);
    const std::string_view param = trim(content_type.substr(at + 1, next - at - 1));
    const size_t eq = param.find('=');
    if (eq != std::string_view::npos && lower(trim(param.substr(0, eq))) == "charset") {
      std::string_view value = trim(param.substr(eq + 1));
      // A lone '"' of size 1 is kept as it is.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return std::string(value);
    }
    at = next;
  }
  return {};
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

std::string maker_server() { return TALLIVEX_MAKER_SERVER; }

std::string decode_body(std::string_view body, std::string_view content_type) {
  const std::string label = charset_of(content_type);
  if (label.empty()) return common::to_valid_utf8(body);
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(label.c_str(), &status));
  // An unknown label fails ucnv_open; a label ICU names UTF-8 needs no conversion. Both go through
  // to_valid_utf8.
  if (U_FAILURE(status) || !converter ||
      std::string_view(ucnv_getName(converter.get(), &status)) == "UTF-8") {
    return common::to_valid_utf8(body);
  }
  // If this buffer is too small, ICU reports an overflow failure and the body falls back to
  // to_valid_utf8.
  std::vector<UChar> wide(body.size() * 2 + 1);
  status = U_ZERO_ERROR;
  const int32_t units =
      ucnv_toUChars(converter.get(), wide.data(), static_cast<int32_t>(wide.size()), body.data(),
                    static_cast<int32_t>(body.size()), &status);
  if (U_FAILURE(status)) return common::to_valid_utf8(body);
  // Three bytes per UTF-16 unit is enough: one unit encodes in at most three UTF-8 bytes, and a
  // surrogate pair of two units in four.
  std::string out(static_cast<size_t>(units) * 3, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  // Unpaired surrogates are written as U+FFFD instead of failing.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, wide.data(), units,
                     0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return common::to_valid_utf8(body);
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string fetched_text(const HttpResponse& response) {
  if (!response.head_received) return kNoResponseText;
  // An empty text sorts before any nonempty version, so a cut-off body ends as up to date, not as
  // a failure.
  if (!response.completed()) return "";
  return decode_body(response.body, response.content_type);
}

std::string fetch_latest_version(const std::string& server, const HttpTimeouts& timeouts) {
  return fetched_text(http_get(server + kVersionFilePath, kMaxVersionFileBytes, timeouts));
}

UpdateOutcome choose_update_outcome(std::string_view current, std::string_view fetched) {
  // A server body that is exactly "0" also counts as failure.
  if (fetched == kNoResponseText) return UpdateOutcome::kFailure;
  // string_view compares char_traits<char>, which orders bytes as unsigned char.
  if (current < fetched) return UpdateOutcome::kNewer;
  return UpdateOutcome::kUpToDate;
}

const char* update_dialog_text(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::kFailure:
      return kUpdateFailedText;
    case UpdateOutcome::kNewer:
      return kNewerVersionText;
    case UpdateOutcome::kUpToDate:
      // Breaks out to the shared return below.
      break;
  }
  return kUpToDateText;
}

std::string download_page_url(const std::string& server) { return server + kDownloadPagePath; }

}  // namespace vexdesk
