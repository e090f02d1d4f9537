#include "window_place.hpp"

#include <QWidget>
#include <QWindow>

#include "device_geometry.hpp"
#include "window_fit.hpp"

namespace host {

WindowPlace place_of(const QWidget& window) {
  const QWindow* native = window.windowHandle();
  return WindowPlace{window.geometry(), frame_of(window),
                     native != nullptr ? device_geometry(*native) : std::nullopt};
}

void show_at(QWidget& window, const WindowPlace& place) {
  QWindow* native = window.windowHandle();
  const QRect back = back_on_screens(place.client, place.frame);
  // Set on the widget, which shows the window at its own geometry, and on the native window: the
  // widget skips a geometry it already holds, but the window manager has to be told.
  window.setGeometry(back);
  if (native != nullptr) native->setGeometry(back);
  window.show();
  // Qt names the place to the window manager in logical pixels, which at a fractional scale may
  // be a device pixel off; the window manager moves the shown window to the exact one.
  if (native != nullptr && back == place.client && place.device) {
    set_device_geometry(*native, *place.device);
  }
}

}  // namespace host
