// The lookup of a training event's choices on the maker's web server, and its poller.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "command.hpp"
#include "http_get.hpp"

namespace vexdesk {

inline constexpr const char* kEventRefreshEvent = "eventrefresh";
// Far above any event's choices; a longer answer cannot be read and is not held.
inline constexpr size_t kMaxEventAnswerBytes = 1024 * 1024;
// Far above any event's name; a longer event text file counts as no event and is not read.
inline constexpr uint64_t kMaxEventTextBytes = 4096;

// Five seconds for the head, then five more for the body, each timed on its own.
inline constexpr HttpTimeouts kEventAnswerTimeouts{std::chrono::seconds(5),
                                                   std::chrono::seconds(5)};

// Where a lookup reads and asks.
struct EventLookupSetup {
  std::string server;  // the maker's server, "http://host:port" without a closing "/"
  // Where the event text file written by the screen reader is at each lookup; nullopt: nowhere.
  std::function<std::optional<std::string>()> event_file;
};

// The compiled-in server and the event text file in vexscan's work folder, found at each lookup
// (workfolder::find_work_folder for reading: vexdesk makes no folder).
EventLookupSetup default_event_lookup_setup();

// The server's answer for the event, or the empty text when there is nothing to show (no
// keyword, any failure of the request, a status other than 200, a body that is not UTF-8 or is
// longer than its cap).
std::string get_eventvalue(const std::string& musumename, const std::string& eventname, bool force);
std::string get_eventvalue_with(const EventLookupSetup& setup, const std::string& musumename,
                                const std::string& eventname, bool force,
                                const HttpTimeouts& timeouts = kEventAnswerTimeouts);

// Every byte except ASCII letters, digits, "-", ".", "_" and "~" as "%XX" (upper-case hex).
std::string percent_encode(std::string_view text);

// Looks up the current event once a second and emits "eventrefresh" with each answer.
[[noreturn]] void event_poll_loop_with(EventLookupSetup setup, host::Emitter app);
// Body of the detached poller thread: event_poll_loop_with on the default setup. Never returns.
[[noreturn]] void event_poll_loop(host::Emitter app);

}  // namespace vexdesk
