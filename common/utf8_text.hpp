// The UTF-8 check of every text that crosses between the programs (the event text, log rows,
// file names): vexscan writes only what passes it, vexdesk reads only what passes it.
#pragma once

#include <string>
#include <string_view>

namespace common {

// True when text is well-formed UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace common
