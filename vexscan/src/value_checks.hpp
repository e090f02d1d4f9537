// The checks that decide whether a value read from the screen can be believed.
#pragma once

#include <string_view>

namespace vexscan {

// 2 to 4 numeric characters; with 2 the first is '5'..'9', with 4 it is '1' or '2'.
bool is_status_value(std::string_view text);

// 3 or 4 numeric characters.
bool is_skill_value(std::string_view text);

}  // namespace vexscan
