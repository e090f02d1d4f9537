#include "window_fit.hpp"

#include <QEvent>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <algorithm>
#include <cmath>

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

WindowFit::WindowFit(QMainWindow& window, QWidget& page, const WindowConfig& config)
    : window_(window), page_(page), config_(config) {
  window_.installEventFilter(this);
}

WindowFit::~WindowFit() { window_.removeEventFilter(this); }

void WindowFit::fit() {
  const QRect client = window_.geometry();
  const QRect outer = window_.frameGeometry();
  const QMargins frame(client.left() - outer.left(), client.top() - outer.top(),
                       outer.right() - client.right(), outer.bottom() - client.bottom());
  // Qt rounds sizes and the frame's extents to whole logical pixels: at a fractional scale the
  // window may reach further right and down than they tell.
  const qreal scale = window_.devicePixelRatioF();
  const QMargins slack =
      frame.isNull() || scale == std::floor(scale) ? QMargins() : QMargins(0, 0, 1, 1);
  // The configured sizes are the page's: the menu bar comes on top.
  const QWidget* bar = window_.menuWidget();
  const int bar_height = bar != nullptr ? bar->sizeHint().height() : 0;
  const QSize wanted(config_.width, config_.height + bar_height);
  const QRect fitted = fit_into(QRect(client.topLeft(), wanted), frame + slack,
                                window_.screen()->availableGeometry());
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
  // Framing moves the window below the frame's title bar; a size that the window manager sets
  // before it has placed the window is no place to fit from.
  if (event->type() == QEvent::Move && watched == &window_ &&
      window_.frameGeometry() != window_.geometry()) {
    window_.removeEventFilter(this);
    fit();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace host
