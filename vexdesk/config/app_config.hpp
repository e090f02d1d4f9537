// The application's compiled-in configuration: identity, window, policy, permission set.
#pragma once

#include "app_context.hpp"

namespace vexdesk {

// Straight-line construction from constants; throws only on an invalid constant.
host::AppContext build_app_context(host::PageAssets assets);

// The page's grants: the identifiers the page may call, each bound to the window "main" and the
// application's own origin.
host::PermissionSet build_permission_set();

// The 32 x 32 default window icon, RGBA.
host::WindowIcon default_window_icon();

}  // namespace vexdesk
