// The window `main` as the menu handlers and the update check hold it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <optional>

#include "desktop_host.hpp"

namespace vexdesk {

// A handle of its own on the window; through `app` it reaches the package information. The
// pointer goes null if the window is destroyed while the handle is held.
struct MainWindowHandle {
  host::AppHandle app;
  QPointer<QMainWindow> window;
};

// The window labelled `main`, or nullopt when it does not exist.
std::optional<MainWindowHandle> get_main_window(const host::AppHandle& app);

}  // namespace vexdesk
