// Whether the window system that Qt will use can be reached, asked before anything of Qt
// starts: Qt itself ends the process without a word of ours when it cannot.
#pragma once

#include <optional>
#include <string>

namespace host {

// A failing run of the application stops with this text, ": " and the error.
inline constexpr const char* kRunFailed = "error while running quorin application";

// Why no window can be shown, or nullopt when the display can be reached (or the platform is
// one this check does not judge, such as Qt's offscreen platform). A reachable display's
// connection stays open until release_display_check(), called once Qt has connected.
std::optional<std::string> display_unavailable();
void release_display_check();

}  // namespace host
