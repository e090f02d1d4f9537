// Small Unicode helpers on UTF-8 texts (ICU character properties).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexscan {

// The code points of a UTF-8 text; nullopt when it is not well-formed.
std::optional<std::vector<char32_t>> code_points(std::string_view text);

// True when c has general category Nd, Nl or No.
bool is_numeric_char(char32_t c);

// The text with every White_Space character removed and the pieces joined as they stand.
std::string remove_white_space(std::string_view text);

}  // namespace vexscan
