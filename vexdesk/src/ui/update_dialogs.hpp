// The update check's dialogs: asks the maker's server and tells the user the outcome.
#pragma once

#include <string>

#include "main_window.hpp"

namespace vexdesk {

// One check against the compiled-in server. Blocks for the request and for the failure and
// up-to-date dialogs; the newer-version question returns at once and answers later.
void check_update(MainWindowHandle window);
void check_update_with(MainWindowHandle window, const std::string& server);

// The user's answer to the newer-version question: OK opens the download page.
void on_update_answer(bool answer, MainWindowHandle window);
void on_update_answer_with(bool answer, MainWindowHandle window, const std::string& server);

}  // namespace vexdesk
