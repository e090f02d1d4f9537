#include "update_dialogs.hpp"

#include <utility>

#include "dialogs.hpp"
#include "update_check.hpp"

namespace vexdesk {

void check_update(MainWindowHandle window) { check_update_with(std::move(window), maker_server()); }

void check_update_with(MainWindowHandle window, const std::string& server) {
  const std::string fetched = fetch_latest_version(server);
  const host::PackageInfo& package = window.app.context().package;
  const UpdateOutcome outcome = choose_update_outcome(package.version.text(), fetched);
  const host::MessageDialog dialog{package.name, update_dialog_text(outcome)};
  if (outcome == UpdateOutcome::kNewer) {
    host::ask_ok_cancel(dialog, [window = std::move(window), server](bool ok) mutable {
      on_update_answer_with(ok, std::move(window), server);
    });
    return;
  }
  host::show_message_and_wait(dialog);
}

void on_update_answer(bool answer, MainWindowHandle window) {
  on_update_answer_with(answer, std::move(window), maker_server());
}

void on_update_answer_with(bool answer, MainWindowHandle window, const std::string& server) {
  if (!answer) return;
  const std::string url = download_page_url(server);
  // The same rule the shell applies to the page's own requests to open an address.
  if (!may_open_url(window.app.context().shell.open_pattern, url)) return;
  // A page that cannot be opened is not reported.
  host::open_url(url);
}

}  // namespace vexdesk
