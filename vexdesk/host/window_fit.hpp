// The window sized for the screen it opens on: the configured size where that fits the screen's
// free area together with the window manager's frame, else as large as fits.
#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>

#include "app_context.hpp"

class QEvent;
class QMainWindow;
class QWidget;

namespace host {

// The client rectangle nearest `client` whose frame, `frame` around it, lies inside `available`:
// no larger than fits, and moved in no further than needed.
QRect fit_into(const QRect& client, const QMargins& frame, const QRect& available);

// The window manager's frame around `window` as far as it may reach; null while unframed.
QMargins frame_of(const QWidget& window);

// `client` where its middle still lies on a monitor; else moved (and shrunk where needed) wholly
// into the free area of the monitor nearest to it.
QRect back_on_screens(const QRect& client, const QMargins& frame);

// Fits the window now and at each move of the window manager's until the window is first exposed:
// only framed is the frame's size known, and only placed the monitor it opens on. The page's
// minimum gives way only to a screen too small for it.
class WindowFit : public QObject {
 public:
  WindowFit(QMainWindow& window, QWidget& page, const WindowConfig& config);
  ~WindowFit() override;
  WindowFit(const WindowFit&) = delete;
  WindowFit& operator=(const WindowFit&) = delete;

  void fit();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMainWindow& window_;
  QWidget& page_;
  const WindowConfig& config_;
};

}  // namespace host
