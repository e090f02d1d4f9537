// The screen's DPI as X resource databases give it to Xft.
#pragma once

#include <optional>
#include <string_view>

namespace capture {

// The value of the last "Xft.dpi" entry of a resource database (RESOURCE_MANAGER's text), or
// nothing when it has none that holds a positive number.
std::optional<double> dpi_from_resources(std::string_view db);

}  // namespace capture
