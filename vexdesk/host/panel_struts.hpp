// What the panels of the desktop reserve along the X screen's edges, as the window manager keeps
// windows off it.
#pragma once

#include <QSize>
#include <vector>

#include "free_area.hpp"

namespace host {

struct PanelStruts {
  QSize screen;  // the whole X screen, in device pixels
  std::vector<Strut> struts;
};

// The reservations of the windows the window manager lists; none where Qt runs on no X server.
PanelStruts panel_struts();

}  // namespace host
