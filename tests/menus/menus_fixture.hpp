// An application handle around a real QMainWindow (no web view), the compiled-in context, and
// the host's dialog and opener seams answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_config.hpp"
#include "desktop_host.hpp"
#include "dialogs.hpp"

namespace menus_test {

// One ok/cancel question as the fixture received it: the dialog plus the callback the caller
// passed, which nothing calls unless the test itself invokes answer(true) or answer(false).
struct Question {
  host::MessageDialog dialog;
  std::function<void(bool)> answer;
};

// The shared state does not own the window; the caller keeps it alive for as long as the returned
// AppShared is used. The context is built from empty PageAssets.
inline std::shared_ptr<host::detail::AppShared> make_shared_app(QMainWindow* window) {
  auto shared = std::make_shared<host::detail::AppShared>();
  shared->context =
      std::make_shared<const host::AppContext>(vexdesk::build_app_context(host::PageAssets{}));
  shared->main_window = window;
  return shared;
}

class DeskTest : public ::testing::Test {
 protected:
  // window_ is declared before app_, so it is constructed first and its address is valid here, and
  // it is destroyed after app_.
  DeskTest() : app_(make_shared_app(&window_)) {}

  // Every dialog kind and the URL opener are recorded into the fixture's vectors instead of being
  // shown, and the opener reports success so callers go on as if a browser opened.
  void SetUp() override {
    window_.resize(400, 300);
    window_.show();
    host::DialogProvider provider;
    provider.message = [this](const host::MessageDialog& d) { shown_.push_back(d); };
    provider.message_and_wait = [this](const host::MessageDialog& d) { waited_.push_back(d); };
    provider.ask_ok_cancel = [this](const host::MessageDialog& d, std::function<void(bool)> a) {
      questions_.push_back({d, std::move(a)});
    };
    host::set_dialog_provider(provider);
    host::set_url_opener([this](const std::string& url) {
      opened_.push_back(url);
      return true;
    });
  }

  // Resetting to empty seams keeps later tests from calling lambdas that capture this destroyed
  // fixture.
  void TearDown() override {
    host::set_dialog_provider({});
    host::set_url_opener({});
  }

  // Every dialog of any kind so far.
  size_t dialog_count() const { return shown_.size() + waited_.size() + questions_.size(); }

  QMainWindow window_;
  host::AppHandle app_;
  std::vector<host::MessageDialog> shown_;
  std::vector<host::MessageDialog> waited_;
  std::vector<Question> questions_;
  std::vector<std::string> opened_;
};

}  // namespace menus_test
