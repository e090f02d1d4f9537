#include "menus.hpp"

namespace vexdesk {

std::optional<std::string> build_app_menu(const host::AppHandle&) { return std::nullopt; }

std::optional<std::string> build_tray(const host::AppHandle&) { return std::nullopt; }

}  // namespace vexdesk
