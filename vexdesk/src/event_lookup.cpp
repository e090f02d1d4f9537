#include "event_lookup.hpp"

#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "emit.hpp"
#include "file_access.hpp"
#include "http_get.hpp"
#include "utf8_text.hpp"
#include "work_folder.hpp"

namespace vexdesk {

namespace {

constexpr const char* kEventPath = "/archives/tallivex/api/event.php";
constexpr const char* kKeywordKey = "?kwd=";
constexpr const char* kNameKey = "&musumename=";
constexpr long kStatusOk = 200;
constexpr auto kPollInterval = std::chrono::seconds(1);

// The keyword to ask for, or nullopt when no request is to be made.
std::optional<std::string> choose_keyword(const std::optional<std::string>& event_file,
                                          const std::string& eventname, bool force) {
  // Only the scanner's own file counts: not another user's, nor one reached through a link.
  const std::optional<DatedText> file =
      event_file ? read_own_file_not_link(*event_file, kMaxEventTextBytes) : std::nullopt;
  if (!file) {
    if (force && !eventname.empty()) return eventname;
    return std::nullopt;
  }
  // Fresh: written in this whole second or the one before (a future time counts as fresh).
  const auto now = static_cast<int64_t>(std::time(nullptr));
  if (!force && file->modified < now - 1) return std::nullopt;
  if (!eventname.empty()) return eventname;
  if (file->bytes.empty() || !common::is_valid_utf8(file->bytes)) return std::nullopt;
  return file->bytes;
}

// The event text file in the scanner's work folder as it is found now; it moves to the next
// place when another user takes the one before.
std::optional<std::string> event_file_in_work_folder() {
  const workfolder::WorkFolderChoice work =
      workfolder::find_work_folder(workfolder::FolderUse::kRead);
  if (!work.folder) return std::nullopt;
  return workfolder::event_text_path(*work.folder);
}

}  // namespace

EventLookupSetup default_event_lookup_setup() {
  return {TALLIVEX_MAKER_SERVER, event_file_in_work_folder};
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

std::string get_eventvalue_with(const EventLookupSetup& setup, const std::string& musumename,
                                const std::string& eventname, bool force,
                                const HttpTimeouts& timeouts) {
  const std::optional<std::string> keyword = choose_keyword(setup.event_file(), eventname, force);
  if (!keyword) return "";
  const std::string url = setup.server + kEventPath + kKeywordKey + percent_encode(*keyword) +
                          kNameKey + percent_encode(musumename);
  const HttpResponse response = http_get(url, kMaxEventAnswerBytes, timeouts);
  // The page reads the body as JSON text; one that is not UTF-8 is nothing to show.
  if (!response.completed() || response.status != kStatusOk ||
      !common::is_valid_utf8(response.body))
    return "";
  return response.body;
}

std::string get_eventvalue(const std::string& musumename, const std::string& eventname,
                           bool force) {
  return get_eventvalue_with(default_event_lookup_setup(), musumename, eventname, force);
}

void event_poll_loop_with(EventLookupSetup setup, host::Emitter app) {
  for (;;) {
    emit_ignoring_failure(app, kEventRefreshEvent, get_eventvalue_with(setup, "", "", false));
    std::this_thread::sleep_for(kPollInterval);
  }
}

void event_poll_loop(host::Emitter app) {
  event_poll_loop_with(default_event_lookup_setup(), std::move(app));
}

}  // namespace vexdesk
