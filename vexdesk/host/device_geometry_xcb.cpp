// The client area in device pixels on X11, on Qt's own connection: requests on it keep their
// order with Qt's, so the window is mapped where they put it.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "device_geometry.hpp"

namespace host {

namespace {

xcb_connection_t* qt_connection() {
  // nullptr when there is no application or Qt does not run on the X11 platform.
  const auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

std::optional<QRect> device_geometry(const QWindow& window) {
  xcb_connection_t* c = qt_connection();
  // Checking handle() first matters: winId() would create a native window where none exists yet.
  if (c == nullptr || window.handle() == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const auto size_cookie = xcb_get_geometry(c, id);
  // Both requests go out before either reply is awaited, so one round trip serves both;
  // translating to the root gives the client area's screen position past any window manager frame.
  const auto place_cookie = xcb_translate_coordinates(c, id, root, 0, 0);
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
      xcb_get_geometry_reply(c, size_cookie, nullptr), std::free);
  const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
      xcb_translate_coordinates_reply(c, place_cookie, nullptr), std::free);
  // A reply is null when its request failed, for example for a window that no longer exists.
  if (size == nullptr || place == nullptr) return std::nullopt;
  return QRect(place->dst_x, place->dst_y, size->width, size->height);
}

void set_device_geometry(const QWindow& window, const QRect& area) {
  xcb_connection_t* c = qt_connection();
  if (c == nullptr || window.handle() == nullptr) return;
  // XCB takes values in the order of the mask bits, X, Y, width, height, so this order must match
  // the mask below.
  const uint32_t values[] = {static_cast<uint32_t>(area.x()), static_cast<uint32_t>(area.y()),
                             static_cast<uint32_t>(area.width()),
                             static_cast<uint32_t>(area.height())};
  xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                           XCB_CONFIG_WINDOW_HEIGHT,
                       values);
  // Sends the request at once without waiting for any reply.
  xcb_flush(c);
}

}  // namespace host
