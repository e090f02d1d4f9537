// Where the window stood when it was hidden, to show it there again: a window shown anew is
// placed by the window manager, which need not put it back there.
#pragma once

#include <QMargins>
#include <QRect>
#include <optional>

class QWidget;

namespace host {

struct WindowPlace {
  QRect client;                 // the client area on the screen, in logical pixels
  QMargins frame;               // the window manager's frame around it
  std::optional<QRect> device;  // the client area in device pixels, where known
};

WindowPlace place_of(const QWidget& window);

// Shows the hidden window at `place` while that still lies on a monitor, else wholly on the
// nearest monitor there is.
void show_at(QWidget& window, const WindowPlace& place);

}  // namespace host
