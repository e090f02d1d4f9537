// The update check's dialogs against a real HTTP server on 127.0.0.1, answered through the
// host's dialog seam, and the download page recorded through the opener seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <string>

#include "http_server.hpp"
#include "main_window.hpp"
#include "menus_fixture.hpp"
#include "update_dialogs.hpp"

namespace {

using tallivex_test::HttpReply;
using tallivex_test::HttpServer;

constexpr const char* kFailed = "更新チェックに失敗しました。";
constexpr const char* kNewer = "新しいバージョンがあります。ダウンロードしますか？";
constexpr const char* kUpToDate = "最新バージョンです。";

class UpdateDialogsTest : public menus_test::DeskTest {
 protected:
  // const_cast lets this const accessor put the fixture's own window into the handle, whose
  // pointer is not const; a new handle is built on each call.
  vexdesk::MainWindowHandle handle() const { return {app_, const_cast<QMainWindow*>(&window_)}; }
};

// One scripted server reply and the text its single dialog must show; `question` picks where that
// dialog is looked up, among the answerable questions or among the dialogs that hold the caller.
struct ServerCase {
  const char* name;
  HttpReply reply;
  const char* text;
  bool question;
};

// A reply that sends nothing: the server holds the connection until it is destroyed at the end of
// the loop pass, so the check has to give up by itself and show kFailed.
HttpReply silent() {
  HttpReply reply;
  reply.never_answer = true;
  return reply;
}

TEST_F(UpdateDialogsTest, EachAnswerOfTheServerGetsItsDialog) {
  const ServerCase cases[] = {
      {"200 newer", tallivex_test::respond(200, "1.1.5"), kNewer, true},
      {"200 equal", tallivex_test::respond(200, TALLIVEX_VERSION), kUpToDate, false},
      {"200 equal with line feed",
       tallivex_test::respond(200, std::string(TALLIVEX_VERSION) + "\n"), kNewer, true},
      {"200 older", tallivex_test::respond(200, "1.1.3"), kUpToDate, false},
      {"404 with html", tallivex_test::respond(404, "<html><body>404</body></html>"), kNewer, true},
      {"empty body", tallivex_test::respond(200, ""), kUpToDate, false},
      {"body 0", tallivex_test::respond(500, "0"), kFailed, false},
      {"never answers", silent(), kFailed, false},
  };
  // Each pass clears the recorded dialogs so index 0 is this case's, and builds a fresh server so
  // request_lines() holds only this case's request; opened_ is never cleared, so the check after
  // the loop covers every case.
  for (const auto& c : cases) {
    waited_.clear();
    questions_.clear();
    HttpServer server;
    server.set_default(tallivex_test::reply_with(c.reply));
    vexdesk::check_update_with(handle(), server.base_url());
    ASSERT_EQ(dialog_count(), 1u) << c.name;
    const host::MessageDialog& shown = c.question ? questions_.at(0).dialog : waited_.at(0);
    EXPECT_EQ(shown.title, "Tallivex") << c.name;
    EXPECT_EQ(shown.text, c.text) << c.name;
    EXPECT_EQ(shown.kind, host::MessageKind::kInfo) << c.name;
    // Every case, the failures included, must have sent exactly one GET for the version file.
    EXPECT_EQ(server.request_lines(),
              std::vector<std::string>{"GET /archives/tallivex/api/version.txt HTTP/1.1"})
        << c.name;
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(UpdateDialogsTest, ConnectionRefusedShowsTheFailure) {
  // The server is destroyed at the end of this block, so its port is already closed when the check
  // connects to it.
  std::string base;
  {
    HttpServer gone;
    base = gone.base_url();
  }
  vexdesk::check_update_with(handle(), base);
  ASSERT_EQ(waited_.size(), 1u);
  EXPECT_EQ(waited_[0].text, kFailed);
  EXPECT_EQ(dialog_count(), 1u);
}

TEST_F(UpdateDialogsTest, OkOpensTheDownloadPageAndCancelDoesNothing) {
  HttpServer server;
  server.set_default(tallivex_test::reply_with(tallivex_test::respond(200, "1.1.5")));

  vexdesk::check_update_with(handle(), server.base_url());
  ASSERT_EQ(questions_.size(), 1u);
  // False is the cancel answer, so nothing may reach the opener.
  questions_[0].answer(false);
  EXPECT_TRUE(opened_.empty());

  vexdesk::check_update_with(handle(), server.base_url());
  ASSERT_EQ(questions_.size(), 2u);
  questions_[1].answer(true);
  EXPECT_EQ(opened_, std::vector<std::string>{server.base_url() + "/archives/tallivex/"});
  // The browser is left to the opener: nothing more was asked of the server.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateDialogsTest, AnAddressOutsideTheOpenRuleIsNotOpened) {
  // With an accepted answer, the file and javascript addresses reach no opener, while the http
  // address is opened with the download path appended.
  vexdesk::on_update_answer_with(true, handle(), "file:///tmp");
  vexdesk::on_update_answer_with(true, handle(), "javascript:");
  EXPECT_TRUE(opened_.empty());
  vexdesk::on_update_answer_with(true, handle(), "http://example.org");
  EXPECT_EQ(opened_, std::vector<std::string>{"http://example.org/archives/tallivex/"});
}

// Presses `button` of the modal message box once it is up, from inside its own event loop.
void press_when_shown(QMessageBox::StandardButton button, bool* pressed) {
  // The timer fires inside whatever event loop runs, here the modal box's own loop; while no
  // visible box is up yet, it arms itself again 50 ms later, without limit.
  QTimer::singleShot(50, [button, pressed] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      *pressed = true;
      box->button(button)->click();
      return;
    }
    press_when_shown(button, pressed);
  });
}

// With the real message boxes: the up-to-date box holds the caller until it is closed; the
// newer-version box lets the caller go at once and answers later.
TEST_F(UpdateDialogsTest, RealBoxesWaitOrAnswerLater) {
  // The empty provider is set so the checks below show real QMessageBox windows, which
  // press_when_shown finds among the top-level widgets.
  host::set_dialog_provider({});
  HttpServer server;
  server.set_default(tallivex_test::reply_with(tallivex_test::respond(200, TALLIVEX_VERSION)));
  bool pressed = false;
  // The timer is armed before the call because the up-to-date box blocks the call; `pressed` turns
  // true only once the box was found and its Ok clicked.
  press_when_shown(QMessageBox::Ok, &pressed);
  vexdesk::check_update_with(handle(), server.base_url());
  EXPECT_TRUE(pressed) << "returned before the box was closed";

  server.set_default(tallivex_test::reply_with(tallivex_test::respond(200, "1.1.5")));
  vexdesk::check_update_with(handle(), server.base_url());
  EXPECT_TRUE(opened_.empty());
  pressed = false;
  press_when_shown(QMessageBox::Ok, &pressed);
  // The box is pressed from the events run here; the wait ends when the opener records the page or
  // after ten seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (opened_.empty() && std::chrono::steady_clock::now() < until) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_TRUE(pressed);
  EXPECT_EQ(opened_, std::vector<std::string>{server.base_url() + "/archives/tallivex/"});
}

}  // namespace
