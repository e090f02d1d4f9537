// The application menu and the tray: built by setup_app after the window exists.
#pragma once

#include <optional>
#include <string>

#include "desktop_host.hpp"

namespace vexdesk {

// Builds the application menu, sets it on the window and wires its handler. The error text of
// the first step that failed, or nullopt.
std::optional<std::string> build_app_menu(const host::AppHandle& app);

// Builds the tray menu and the tray icon (the default window icon) with their handlers.
std::optional<std::string> build_tray(const host::AppHandle& app);

}  // namespace vexdesk
