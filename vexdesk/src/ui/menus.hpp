// The application menu and the tray: built by setup_app after the window exists.
#pragma once

#include <QPoint>
#include <optional>
#include <string>

#include "app_context.hpp"
#include "desktop_host.hpp"

namespace vexdesk {

// Menu item ids; a click reports the clicked item's id.
inline constexpr const char* kExitId = "exit";
inline constexpr const char* kCheckId = "check";
inline constexpr const char* kVersId = "vers";
inline constexpr const char* kShotId = "shot";
inline constexpr const char* kShowId = "show";
inline constexpr const char* kHideId = "hide";

inline constexpr const char* kExitText = "終了";
inline constexpr const char* kCheckText = "更新をチェック";
inline constexpr const char* kVersText = "バージョン情報";
inline constexpr const char* kShotText = "スクリーンショット";
inline constexpr const char* kShowText = "表示";
inline constexpr const char* kHideText = "隠す";
inline constexpr const char* kFileMenuText = "ファイル";
inline constexpr const char* kHelpMenuText = "ヘルプ";

struct MenuEvent {
  std::string id;
};

enum class TrayEventKind { kClick, kDoubleClick, kPointerEnter, kPointerMove, kPointerLeave };
enum class TrayButton { kLeft, kRight, kMiddle };

struct TrayIconEvent {
  TrayEventKind kind = TrayEventKind::kClick;
  TrayButton button = TrayButton::kLeft;
  QPoint position;
};

// Builds the application menu, sets it on the window and wires its handler. The error text of
// the first step that failed, or nullopt.
std::optional<std::string> build_app_menu(const host::AppHandle& app);

// Builds the tray menu and the tray icon (the default window icon) with their handlers.
std::optional<std::string> build_tray(const host::AppHandle& app);

// Every menu click reaches both, the application menu's listener first; each ignores the ids
// it does not know.
void on_app_menu_event(const host::AppHandle& app, const MenuEvent& event);
void on_tray_menu_event(const host::AppHandle& app, const MenuEvent& event);
// Brings the window back on a double click with any button; other tray events do nothing.
void on_tray_double_click(const host::AppHandle& app, const TrayIconEvent& event);

// "Version <version>\n\rAuthor: <author>".
std::string about_text(const host::PackageInfo& package);

}  // namespace vexdesk
