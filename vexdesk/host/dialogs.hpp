// Message dialogs and the opener of addresses, each behind one replaceable provider so that
// tests can answer them. Callable from any thread; the defaults show on the window's thread.
#pragma once

#include <functional>
#include <string>

namespace host {

enum class MessageKind { kInfo, kWarning, kError };

struct MessageDialog {
  std::string title;
  std::string text;
  MessageKind kind = MessageKind::kInfo;
};

struct DialogProvider {
  // A message with one OK button; returns at once.
  std::function<void(const MessageDialog&)> message;
  // A question with OK and Cancel; returns at once and later calls back with true for OK.
  std::function<void(const MessageDialog&, std::function<void(bool ok)>)> ask_ok_cancel;
  // A message with one OK button; returns once the user has closed it.
  std::function<void(const MessageDialog&)> message_and_wait;
};

// Replaces the provider; members left empty fall back to QMessageBox.
void set_dialog_provider(DialogProvider provider);
void show_message(const MessageDialog& dialog);
void ask_ok_cancel(const MessageDialog& dialog, std::function<void(bool ok)> on_answer);
void show_message_and_wait(const MessageDialog& dialog);

// Opens an address with the system's default handler; false when it could not be handed on.
using UrlOpener = std::function<bool(const std::string& url)>;
// Replaces the opener; an empty one falls back to QDesktopServices::openUrl.
void set_url_opener(UrlOpener opener);
bool open_url(const std::string& url);

}  // namespace host
