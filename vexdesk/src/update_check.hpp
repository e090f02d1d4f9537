// The update check without its dialogs: asking the maker's server for the latest version and
// deciding which of the three answers the user gets.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "command.hpp"
#include "http_get.hpp"

namespace vexdesk {

inline constexpr const char* kVersionFilePath = "/archives/tallivex/api/version.txt";
inline constexpr const char* kDownloadPagePath = "/archives/tallivex/";
// A version text is a few bytes; a longer body cannot be read and is not held.
inline constexpr size_t kMaxVersionFileBytes = 64 * 1024;

// Fetched text when no response arrived at all.
inline constexpr const char* kNoResponseText = "0";

inline constexpr const char* kUpdateFailedText = "更新チェックに失敗しました。";
inline constexpr const char* kNewerVersionText =
    "新しいバージョンがあります。ダウンロードしますか？";
inline constexpr const char* kUpToDateText = "最新バージョンです。";

enum class UpdateOutcome { kFailure, kNewer, kUpToDate };

// The compiled-in address of the maker's server, "http://host:port" without a closing "/".
std::string maker_server();

// Five seconds for the head, then five more for the body, each timed on its own.
inline constexpr HttpTimeouts kVersionFileTimeouts{std::chrono::seconds(5),
                                                   std::chrono::seconds(5)};

// The body of the version file as text: "0" when no response arrived, "" when its body could
// not be read. The status is not looked at. One new client per call.
std::string fetch_latest_version(const std::string& server,
                                 const HttpTimeouts& timeouts = kVersionFileTimeouts);

// The fetched text of one exchange, with the two substitutes.
std::string fetched_text(const HttpResponse& response);

// The body decoded in the charset that `content_type` names (UTF-8 when it names none or one
// we do not know), re-encoded as UTF-8; undecodable bytes become U+FFFD.
std::string decode_body(std::string_view body, std::string_view content_type);

// Which dialog a check ends with. Versions are compared as bytes, not as numbers.
UpdateOutcome choose_update_outcome(std::string_view current, std::string_view fetched);

const char* update_dialog_text(UpdateOutcome outcome);

// server + "/archives/tallivex/".
std::string download_page_url(const std::string& server);

// Whether the shell's open rule lets `url` be handed to the default handler.
using host::may_open_url;

}  // namespace vexdesk
