#include "window_fit.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "free_area.hpp"
#include "panel_struts.hpp"

namespace host {

QRect fit_into(const QRect& client, const QMargins& frame, const QRect& available) {
  const QRect room = available.marginsRemoved(frame);
  QRect fitted(client.topLeft(), client.size().boundedTo(room.size()));
  fitted.moveRight(std::min(fitted.right(), room.right()));
  fitted.moveBottom(std::min(fitted.bottom(), room.bottom()));
  fitted.moveLeft(std::max(fitted.left(), room.left()));
  fitted.moveTop(std::max(fitted.top(), room.top()));
  return fitted;
}

namespace {

// The monitor's free area, in logical pixels. With more than one monitor Qt's available area is
// the whole monitor, so the panels' reservations are read here; Qt keeps a screen's origin in
// device pixels and scales only its size.
QRect free_area_of(const QScreen& screen) {
  const PanelStruts panels = panel_struts();
  const QRect monitor = screen.geometry();
  const qreal scale = screen.devicePixelRatio();
  const QRect native(monitor.topLeft(), (QSizeF(monitor.size()) * scale).toSize());
  const QRect free = free_area(native, panels.screen, panels.struts);
  const auto inward = [scale](int pixels) { return static_cast<int>(std::ceil(pixels / scale)); };
  const QMargins reserved(inward(free.left() - native.left()), inward(free.top() - native.top()),
                          inward(native.right() - free.right()),
                          inward(native.bottom() - free.bottom()));
  return monitor.marginsRemoved(reserved) & screen.availableGeometry();
}

// The monitor that holds most of `outer`, or nullptr when it lies on none.
QScreen* screen_holding(const QRect& outer) {
  QScreen* holding = nullptr;
  qint64 most = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect shared = screen->geometry() & outer;
    const qint64 area = qint64(shared.width()) * shared.height();
    if (area > most) {
      most = area;
      holding = screen;
    }
  }
  return holding;
}

QScreen* screen_nearest(const QPoint& point) {
  QScreen* nearest = nullptr;
  qint64 least = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    const qint64 dx = std::max({0, r.left() - point.x(), point.x() - r.right()});
    const qint64 dy = std::max({0, r.top() - point.y(), point.y() - r.bottom()});
    if (nearest == nullptr || dx * dx + dy * dy < least) {
      least = dx * dx + dy * dy;
      nearest = screen;
    }
  }
  return nearest;
}

}  // namespace

QMargins frame_of(const QWidget& window) {
  const QRect client = window.geometry();
  const QRect outer = window.frameGeometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  // Qt rounds sizes and the frame's extents to whole logical pixels: at a fractional scale the
  // window may reach further right and down than they tell.
  const qreal scale = window.devicePixelRatioF();
  if (frame.isNull() || scale == std::floor(scale)) return frame;
  return frame + QMargins(0, 0, 1, 1);
}

QRect back_on_screens(const QRect& client, const QMargins& frame) {
  if (QGuiApplication::screenAt(client.center()) != nullptr) return client;
  const QScreen* nearest = screen_nearest(client.center());
  return nearest != nullptr ? fit_into(client, frame, free_area_of(*nearest)) : client;
}

WindowFit::WindowFit(QMainWindow& window, QWidget& page, const WindowConfig& config)
    : window_(window), page_(page), config_(config) {
  window_.installEventFilter(this);
}

WindowFit::~WindowFit() {
  if (QWindow* handle = window_.windowHandle()) handle->removeEventFilter(this);
  window_.removeEventFilter(this);
}

void WindowFit::fit() {
  const QRect client = window_.geometry();
  const QMargins frame = frame_of(window_);
  // Framed, the window stands where the window manager placed it, on the monitor under the
  // pointer as like as not: Qt's screen for it may still be the one it was made on.
  QScreen* holding = frame.isNull() ? nullptr : screen_holding(window_.frameGeometry());
  const QScreen& screen = holding != nullptr ? *holding : *window_.screen();
  // The configured sizes are the page's: the menu bar comes on top.
  const QWidget* bar = window_.menuWidget();
  const int bar_height = bar != nullptr ? bar->sizeHint().height() : 0;
  const QSize wanted(config_.width, config_.height + bar_height);
  const QRect fitted = fit_into(QRect(client.topLeft(), wanted), frame, free_area_of(screen));
  page_.setMinimumSize(
      QSize(config_.min_width, config_.min_height).boundedTo(fitted.size() - QSize(0, bar_height)));
  // The window takes its own minimum from its layout, which would hold the resize to the old one.
  window_.layout()->activate();
  // Unframed, the window is yet to be placed by the window manager. A window's position is its
  // frame's.
  if (!frame.isNull() && fitted.topLeft() != client.topLeft()) {
    window_.move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
  }
  window_.resize(fitted.size());
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
  QWindow* handle = window_.windowHandle();
  if (watched == &window_ && event->type() == QEvent::Show && handle != nullptr) {
    handle->installEventFilter(this);
  }
  // The window manager may frame the window where it was made and place it only afterwards, yet
  // always before it maps it: from the first exposure on, moves are the user's.
  if (watched == handle && event->type() == QEvent::Expose && handle->isExposed()) {
    handle->removeEventFilter(this);
    window_.removeEventFilter(this);
  }
  // Framing moves the window below the frame's title bar; a size that the window manager sets
  // before it has placed the window is no place to fit from.
  if (event->type() == QEvent::Move && watched == &window_ &&
      window_.frameGeometry() != window_.geometry()) {
    fit();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace host
