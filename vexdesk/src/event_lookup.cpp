#include "event_lookup.hpp"

#include <chrono>
#include <ctime>
#include <filesystem>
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
std::optional<std::string> choose_keyword(const std::string& event_file,
                                          const std::string& eventname, bool force) {
  const std::optional<int64_t> modified = modification_time_seconds(event_file);
  if (!modified) {
    if (force && !eventname.empty()) return eventname;
    return std::nullopt;
  }
  // Fresh: written in this whole second or the one before (a future time counts as fresh).
  const auto now = static_cast<int64_t>(std::time(nullptr));
  if (!force && *modified < now - 1) return std::nullopt;
  if (!eventname.empty()) return eventname;
  std::optional<std::string> text = read_regular_file(event_file);
  if (!text || text->empty() || !common::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

}  // namespace

EventLookupSetup default_event_lookup_setup() {
  return {TALLIVEX_MAKER_SERVER, workfolder::event_text_path(workfolder::work_folder_path())};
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
  const std::optional<std::string> keyword = choose_keyword(setup.event_file, eventname, force);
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
