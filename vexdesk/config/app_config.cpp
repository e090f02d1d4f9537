/*
 * Builds the application context from compiled-in constants. build_app_context checks the
 * development server address, fills the identity, window, security, shell and package fields, adds
 * the icon and the grants, and moves the page assets in. build_permission_set gives each listed
 * identifier one grant bound to the window pattern and the page origin, and only shell.spawn also
 * gets the process scope. Each check throws std::invalid_argument, so a bad constant stops
 * start-up before any context is returned.
 */
#include "app_config.hpp"

#include <array>
#include <stdexcept>
#include <string_view>

#include "origins.hpp"

namespace vexdesk {

namespace {

constexpr const char* kProductName = "Tallivex";
constexpr const char* kIdentifier = "com.kestro.quorin.tallivex";
// The project's version, which the build hands in.
constexpr const char* kVersion = TALLIVEX_VERSION;
constexpr const char* kAuthor = "Kestro";
constexpr const char* kDescription = "Training status recorder";
constexpr const char* kWindowPattern = "main";
// Only development builds would load the page from here; the shipped program never does.
constexpr const char* kDevServer = "http://localhost:1420/";
constexpr const char* kScreenshotFolder = "screenshot";
constexpr const char* kOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";
// Ties the shell.spawn grant to its entry list in set.scopes, so both uses below must share this
// key.
constexpr int kProcessScope = 1;

// Granted identifiers by family, "<family>.<command>".
constexpr std::string_view kGranted[] = {
    // application
    "app.name", "app.version", "app.identifier", "app.bundle_type", "app.supports_multiple_windows",
    "app.framework_version", "app.register_listener", "app.remove_listener",
    // events
    "event.listen", "event.unlisten", "event.emit", "event.emit_to",
    // images
    "image.new", "image.from_bytes", "image.from_path", "image.rgba", "image.size",
    // menus
    "menu.new", "menu.create_default", "menu.append", "menu.prepend", "menu.insert", "menu.remove",
    "menu.remove_at", "menu.items", "menu.get", "menu.popup", "menu.set_as_app_menu",
    "menu.set_as_window_menu", "menu.set_as_windows_menu_for_appkit",
    "menu.set_as_help_menu_for_appkit", "menu.text", "menu.set_text", "menu.is_enabled",
    "menu.set_enabled", "menu.is_checked", "menu.set_checked", "menu.set_accelerator",
    "menu.set_icon",
    // paths
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.extname", "path.basename", "path.is_absolute",
    // resources
    "resources.close",
    // tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_menu",
    "tray.set_tooltip", "tray.set_title", "tray.set_visible", "tray.set_temp_dir_path",
    "tray.set_icon_as_template", "tray.set_menu_icon_as_template",
    "tray.set_show_menu_on_left_click",
    // web views
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // windows: read-only queries and one action
    "window.list", "window.scale_factor", "window.inner_position", "window.outer_position",
    "window.inner_size", "window.outer_size", "window.is_fullscreen", "window.is_minimized",
    "window.is_maximized", "window.is_focused", "window.is_decorated", "window.is_resizable",
    "window.is_maximizable", "window.is_minimizable", "window.is_closable", "window.is_visible",
    "window.is_enabled", "window.title", "window.current_monitor", "window.primary_monitor",
    "window.available_monitors", "window.monitor_from_point", "window.cursor_position",
    "window.theme", "window.is_always_on_top", "window.win32_handle", "window.appkit_handle",
    "window.toggle_maximize",
    // dialogs: the message dialog only
    "dialog.message",
    // shell: open an address, start a program of the process scope
    "shell.open", "shell.spawn"};

// Rejects an empty pattern or one holding a square bracket; build_permission_set runs it before
// binding any grant to the pattern.
void check_window_pattern(std::string_view pattern) {
  if (pattern.empty() || pattern.find_first_of("[]") != std::string_view::npos) {
    throw std::invalid_argument("invalid window pattern: " + std::string(pattern));
  }
}

void check_dev_server(std::string_view address) {
  if (!address.starts_with("http://") || !address.ends_with("/")) {
    throw std::invalid_argument("invalid development server address: " + std::string(address));
  }
}

}  // namespace

host::PermissionSet build_permission_set() {
  check_window_pattern(kWindowPattern);
  host::PermissionSet set;
  // Each identifier gets a fresh grant appended to its list, so an identifier listed twice would
  // end up with two equal grants.
  for (std::string_view id : kGranted) {
    host::Grant grant{{kWindowPattern}, host::kPageOrigin, std::nullopt};
    if (id == "shell.spawn") grant.scope = kProcessScope;
    set.granted[std::string(id)].push_back(std::move(grant));
  }
  // Any argument list; the page passes each argument on unchanged.
  set.scopes[kProcessScope] = {
      {"vexscan", "vexscan"},
      {"taskkill", "taskkill"},
      {"view", "xdg-open"},
  };
  return set;
}

host::WindowIcon default_window_icon() {
  // A teal rounded square with a white bar chart: three bars rising left to right.
  constexpr int kSize = 32;
  host::WindowIcon icon{kSize, kSize, std::vector<uint8_t>(kSize * kSize * 4, 0)};
  // Each bar is {left, right, top} and reaches down to row 25: the first covers x 8 to 11 and y 20
  // to 25, and the third covers x 20 to 23 and y 8 to 25.
  constexpr std::array<std::array<int, 3>, 3> kBars = {{{8, 12, 20}, {14, 18, 14}, {20, 24, 8}}};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // dx and dy are how far the pixel lies outside the square 4..27 on each axis, and it is
      // painted within radius 4 of the nearest inner corner: (0, 0) gives 32 and stays clear,
      // while (1, 4) gives 9.
      const int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      const int dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      if (dx * dx + dy * dy > 16) continue;  // outside the rounded corners
      bool bar = false;
      for (const auto& b : kBars) bar = bar || (x >= b[0] && x < b[1] && y >= b[2] && y < 26);
      // Pixel (x, y) starts at byte (y * 32 + x) * 4.
      uint8_t* px = &icon.rgba[(y * kSize + x) * 4];
      // Bars are opaque white and the background is opaque (0, 128, 128).
      px[0] = bar ? 255 : 0;
      px[1] = bar ? 255 : 128;
      px[2] = bar ? 255 : 128;
      px[3] = 255;
    }
  }
  return icon;
}

host::AppContext build_app_context(host::PageAssets assets) {
  check_dev_server(kDevServer);
  host::AppContext context;
  context.product_name = kProductName;
  context.identifier = kIdentifier;
  // Label, url and title, then width 800, height 980, minimum width 580 and minimum height 620, in
  // WindowConfig's field order.
  context.window = {"main", "index.html", "Tallivex", 800, 980, 580, 620};
  // Everything else is limited to the page's own origin; images may also come from the asset
  // scheme and origin, and connections may go only to the IPC scheme and origin.
  context.security.content_security_policy =
      std::string("default-src 'self'; img-src 'self' ") + host::kAssetScheme + ": " +
      host::kAssetOrigin + "; connect-src " + host::kIpcScheme + ": " + host::kIpcOrigin;
  context.security.asset_scope_folder = kScreenshotFolder;
  context.shell.open_pattern = kOpenPattern;
  // Throws std::invalid_argument if the build hands in a version that is not plain
  // MAJOR.MINOR.PATCH.
  context.package = {kProductName, host::parse_semver(kVersion), kAuthor, kDescription};
  context.icon = default_window_icon();
  context.permissions = build_permission_set();
  context.assets = std::move(assets);
  return context;
}

}  // namespace vexdesk
