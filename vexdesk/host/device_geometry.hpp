// A top-level window's client area in device pixels, as the window system has it. At a
// fractional scale Qt's logical pixels cannot name every device pixel: a place kept in them
// comes back a pixel off.
#pragma once

#include <QRect>
#include <optional>

class QWindow;

namespace host {

// nullopt where the window has no native window, or Qt runs on no X server.
std::optional<QRect> device_geometry(const QWindow& window);

// Asks for the window's client area at `area`; a shown window's goes through the window
// manager.
void set_device_geometry(const QWindow& window, const QRect& area);

}  // namespace host
