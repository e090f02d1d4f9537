/*
 * Pairs the app with its main window in a handle, or gives nullopt when there is no window.
 */
#include "main_window.hpp"

namespace vexdesk {

std::optional<MainWindowHandle> get_main_window(const host::AppHandle& app) {
  QMainWindow* window = app.main_window();
  if (window == nullptr) return std::nullopt;
  return MainWindowHandle{app, window};
}

}  // namespace vexdesk
