#include "menus.hpp"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "dialogs.hpp"
#include "main_window.hpp"
#include "screenshots.hpp"
#include "update_dialogs.hpp"
#include "window_place.hpp"

namespace vexdesk {

namespace {

constexpr const char* kNoMainWindow = "no window labelled main";

using MenuListener = std::function<void(const host::AppHandle&, const MenuEvent&)>;

// The items, created once and shared by both menus, and the one list of menu listeners that
// every click goes through. Everything Qt here is owned by the window.
struct MenuSet {
  QPointer<QAction> exit;
  QPointer<QAction> check;
  QPointer<QAction> separator;
  QPointer<QAction> vers;
  QPointer<QAction> shot;
  QPointer<QAction> show;
  QPointer<QAction> hide;
  std::vector<MenuListener> listeners;
};

QAction* make_item(QMainWindow* owner, const host::AppHandle& app, const char* id,
                   const char* text) {
  auto* item = new QAction(QString::fromUtf8(text), owner);
  item->setObjectName(QString::fromUtf8(id));
  QObject::connect(item, &QAction::triggered, owner, [app, id = std::string(id)] {
    const auto set = app.state<MenuSet>();
    if (!set) return;
    // A copy: a listener may run a nested event loop (a dialog) that lets new listeners in.
    const std::vector<MenuListener> listeners = set->listeners;
    for (const MenuListener& listener : listeners) listener(app, MenuEvent{id});
  });
  return item;
}

// Creates the items on the first call, in their fixed order.
std::shared_ptr<MenuSet> menu_set(const host::AppHandle& app, QMainWindow* owner) {
  if (auto existing = app.state<MenuSet>()) return existing;
  auto set = std::make_shared<MenuSet>();
  set->exit = make_item(owner, app, kExitId, kExitText);
  set->check = make_item(owner, app, kCheckId, kCheckText);
  set->separator = new QAction(owner);
  set->separator->setSeparator(true);
  set->vers = make_item(owner, app, kVersId, kVersText);
  set->shot = make_item(owner, app, kShotId, kShotText);
  set->show = make_item(owner, app, kShowId, kShowText);
  set->hide = make_item(owner, app, kHideId, kHideText);
  app.manage(set);
  return set;
}

// Where the window stood when the tray hid it.
struct HiddenWindow {
  std::optional<host::WindowPlace> place;
};

std::optional<TrayIconEvent> tray_event_of(QSystemTrayIcon::ActivationReason reason) {
  TrayIconEvent event;
  event.position = QCursor::pos();
  switch (reason) {
    case QSystemTrayIcon::DoubleClick:
      event.kind = TrayEventKind::kDoubleClick;
      return event;
    case QSystemTrayIcon::Trigger:
      return event;
    case QSystemTrayIcon::Context:
      event.button = TrayButton::kRight;
      return event;
    case QSystemTrayIcon::MiddleClick:
      event.button = TrayButton::kMiddle;
      return event;
    case QSystemTrayIcon::Unknown:
      break;
  }
  return std::nullopt;
}

// No Qt shutdown: nothing hears of the exit, and children started by the page keep running.
[[noreturn]] void exit_at_once() {
  std::fflush(nullptr);
  std::_Exit(0);
}

void hide_to_tray(const MainWindowHandle& handle) {
  QMainWindow* window = handle.window;
  if (window == nullptr) return;
  if (const auto hidden = handle.app.state<HiddenWindow>(); hidden && window->isVisible()) {
    hidden->place = host::place_of(*window);
  }
  window->hide();
}

void bring_back(const MainWindowHandle& handle) {
  QMainWindow* window = handle.window;
  if (window == nullptr) return;
  const auto hidden = handle.app.state<HiddenWindow>();
  if (hidden && hidden->place && !window->isVisible()) host::show_at(*window, *hidden->place);
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void show_about(const host::AppHandle& app) {
  const host::PackageInfo& package = app.context().package;
  const std::string text = about_text(package);
  const auto window = get_main_window(app);
  if (!window) return;
  host::show_message_and_wait(host::MessageDialog{package.name, text});
}

}  // namespace

std::string about_text(const host::PackageInfo& package) {
  return "Version " + package.version.text() + "\n\r" + "Author: " + package.author;
}

std::optional<std::string> build_app_menu(const host::AppHandle& app) {
  QMainWindow* window = app.main_window();
  if (window == nullptr) return kNoMainWindow;
  const auto set = menu_set(app, window);
  auto* bar = new QMenuBar(window);
  QMenu* file = bar->addMenu(QString::fromUtf8(kFileMenuText));
  file->addAction(set->exit);
  QMenu* help = bar->addMenu(QString::fromUtf8(kHelpMenuText));
  help->addAction(set->check);
  help->addAction(set->separator);
  help->addAction(set->vers);
  window->setMenuBar(bar);
  set->listeners.push_back(on_app_menu_event);
  return std::nullopt;
}

std::optional<std::string> build_tray(const host::AppHandle& app) {
  QMainWindow* window = app.main_window();
  if (window == nullptr) return kNoMainWindow;
  const auto set = menu_set(app, window);
  auto* menu = new QMenu(window);
  menu->addAction(set->shot);
  menu->addAction(set->separator);
  menu->addAction(set->check);
  menu->addSeparator();
  menu->addAction(set->show);
  menu->addAction(set->hide);
  menu->addSeparator();
  menu->addAction(set->exit);

  auto* tray = new QSystemTrayIcon(host::icon_of(app.context().icon), window);
  tray->setContextMenu(menu);
  // The menu opens on a left click too, but only once no second click can follow: an open
  // menu would take the second click of a double click.
  auto* pending_menu = new QTimer(tray);
  pending_menu->setSingleShot(true);
  const auto menu_at = std::make_shared<QPoint>();
  QObject::connect(pending_menu, &QTimer::timeout, menu,
                   [menu, menu_at] { menu->popup(*menu_at); });
  QObject::connect(
      tray, &QSystemTrayIcon::activated, window,
      [app, pending_menu, menu_at](QSystemTrayIcon::ActivationReason reason) {
        const auto event = tray_event_of(reason);
        if (!event) return;
        if (reason == QSystemTrayIcon::Trigger) {
          *menu_at = event->position;
          pending_menu->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        } else if (reason == QSystemTrayIcon::DoubleClick) {
          pending_menu->stop();
        }
        on_tray_double_click(app, *event);
      });
  set->listeners.push_back(on_tray_menu_event);
  app.manage(std::make_shared<HiddenWindow>());
  // Shown even without a tray on this desktop: Qt docks the icon when a tray appears later.
  tray->show();
  return std::nullopt;
}

void on_app_menu_event(const host::AppHandle& app, const MenuEvent& event) {
  if (event.id == kCheckId) {
    if (auto window = get_main_window(app)) check_update(std::move(*window));
  } else if (event.id == kExitId) {
    exit_at_once();
  } else if (event.id == kVersId) {
    show_about(app);
  }
}

void on_tray_menu_event(const host::AppHandle& app, const MenuEvent& event) {
  if (event.id == kExitId) {
    exit_at_once();
  } else if (event.id == kShotId) {
    // The window may be in the tray: a refusal is said in a dialog of its own.
    if (const Screenshot shot = take_screenshot(); !shot.refusal.empty()) {
      host::show_message({app.context().package.name, shot.refusal, host::MessageKind::kWarning});
    }
  } else if (event.id == kShowId) {
    if (const auto window = get_main_window(app)) bring_back(*window);
  } else if (event.id == kHideId) {
    if (const auto window = get_main_window(app)) hide_to_tray(*window);
  }
}

void on_tray_double_click(const host::AppHandle& app, const TrayIconEvent& event) {
  if (event.kind != TrayEventKind::kDoubleClick) return;
  if (const auto window = get_main_window(app)) bring_back(*window);
}

}  // namespace vexdesk
