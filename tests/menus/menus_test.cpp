// The application menu, the tray menu and icon, and their handlers, driven through the real
// QActions and the tray icon's own signal.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QKeySequence>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_game.hpp"
#include "menus.hpp"
#include "menus_fixture.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"
#include "xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using vexdesk::TrayButton;
using vexdesk::TrayEventKind;

// Flattens a menu into object names in order, with "-" for each separator, so a whole menu
// compares in one assertion, e.g. {"check", "-", "vers"}.
std::vector<std::string> layout(const QMenu* menu) {
  std::vector<std::string> items;
  for (const QAction* action : menu->actions()) {
    items.push_back(action->isSeparator() ? "-" : action->objectName().toStdString());
  }
  return items;
}

// Matches the object name exactly against the menu's own actions only, not submenus; returns
// nullptr when nothing matches.
QAction* item_in(const QMenu* menu, const std::string& id) {
  for (QAction* action : menu->actions()) {
    if (action->objectName().toStdString() == id) return action;
  }
  return nullptr;
}

// Builds both menus onto the fixture's window; each builder returns nullopt on success. The tray
// icon is found as a child of window_, so the tray builder parents it there.
class MenusTest : public menus_test::DeskTest {
 protected:
  void SetUp() override {
    DeskTest::SetUp();
    ASSERT_EQ(vexdesk::build_app_menu(app_), std::nullopt);
    ASSERT_EQ(vexdesk::build_tray(app_), std::nullopt);
    tray_ = window_.findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray_, nullptr);
    ASSERT_NE(tray_->contextMenu(), nullptr);
  }

  // Index 0 is the File menu and 1 the Help menu; QList::at does not range-check in release
  // builds.
  QMenu* bar_menu(int index) const { return window_.menuBar()->actions().at(index)->menu(); }
  // Searches just the two menu-bar menus, so a tray-only item yields nullptr here.
  QAction* bar_item(const std::string& id) const {
    for (int i = 0; i < 2; ++i) {
      if (QAction* found = item_in(bar_menu(i), id)) return found;
    }
    return nullptr;
  }
  QAction* tray_item(const std::string& id) const { return item_in(tray_->contextMenu(), id); }

  // Lets queued window-system events through before the state is looked at.
  static void settle() {
    // A fixed five rounds rather than a wait: events posted while one round is handled run in a
    // later round.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  QSystemTrayIcon* tray_ = nullptr;
};

TEST_F(MenusTest, MenuBarHoldsFileAndHelpWithTheirItems) {
  const QList<QAction*> menus = window_.menuBar()->actions();
  ASSERT_EQ(menus.size(), 2);
  EXPECT_EQ(menus[0]->text().toStdString(), "ファイル");
  EXPECT_EQ(menus[1]->text().toStdString(), "ヘルプ");
  EXPECT_TRUE(menus[0]->isEnabled() && menus[1]->isEnabled());
  EXPECT_EQ(layout(bar_menu(0)), (std::vector<std::string>{"exit"}));
  EXPECT_EQ(layout(bar_menu(1)), (std::vector<std::string>{"check", "-", "vers"}));
}

TEST_F(MenusTest, TrayMenuKeepsItsOrder) {
  EXPECT_EQ(layout(tray_->contextMenu()),
            (std::vector<std::string>{"shot", "-", "check", "-", "show", "hide", "-", "exit"}));
}

TEST_F(MenusTest, ItemsHaveTheirTextsAreEnabledAndHaveNoShortcut) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"exit", "終了"},           {"check", "更新をチェック"},
      {"vers", "バージョン情報"}, {"shot", "スクリーンショット"},
      {"show", "表示"},           {"hide", "隠す"},
  };
  for (const auto& [id, text] : texts) {
    // exit and check are found in the bar first; the tray lookup covers tray-only items.
    QAction* item = bar_item(id) != nullptr ? bar_item(id) : tray_item(id);
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->text().toStdString(), text) << id;
    EXPECT_TRUE(item->isEnabled()) << id;
    EXPECT_TRUE(item->shortcut().isEmpty()) << id;
  }
}

// Equal pointers mean one QAction sits in both menus, so one triggered signal and one handler
// serve both.
TEST_F(MenusTest, ExitAndCheckAreOneItemInBothMenus) {
  EXPECT_EQ(bar_item("exit"), tray_item("exit"));
  EXPECT_EQ(bar_item("check"), tray_item("check"));
  EXPECT_NE(bar_item("vers"), nullptr);
  EXPECT_EQ(tray_item("vers"), nullptr);
  for (const char* tray_only : {"shot", "show", "hide"}) {
    EXPECT_NE(tray_item(tray_only), nullptr) << tray_only;
    EXPECT_EQ(bar_item(tray_only), nullptr) << tray_only;
  }
}

TEST_F(MenusTest, TrayIconIsTheDefaultWindowIconWithNoTooltip) {
  EXPECT_TRUE(tray_->toolTip().isEmpty());
  const host::WindowIcon& expected = app_.context().icon;
  // The icon is rendered at the context icon's size and converted so its bytes line up with the
  // RGBA layout of expected.rgba.
  const QImage shown = tray_->icon()
                           .pixmap(expected.width, expected.height)
                           .toImage()
                           .convertToFormat(QImage::Format_RGBA8888);
  ASSERT_EQ(shown.width(), expected.width);
  ASSERT_EQ(shown.height(), expected.height);
  for (int y = 0; y < shown.height(); ++y) {
    const auto* row = shown.constScanLine(y);
    // Each row is width * 4 bytes; for a 32-wide icon, row 3 starts at byte 3 * 32 * 4 = 384 of
    // rgba.
    ASSERT_TRUE(
        std::equal(row, row + expected.width * 4, expected.rgba.begin() + y * expected.width * 4))
        << "row " << y;
  }
}

// Offscreen has no tray: nothing failed on the way, and the icon stays shown so that a tray
// that appears later gets it.
TEST_F(MenusTest, WithoutATrayTheProgramStartsNormally) {
  if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this platform has a tray";
  EXPECT_TRUE(tray_->isVisible());
  EXPECT_TRUE(window_.isVisible());
  EXPECT_EQ(dialog_count(), 0u);
}

// A check may end in a waited message or an ok/cancel question; either way each trigger adds
// exactly one dialog, and none goes through the plain message seam.
TEST_F(MenusTest, CheckFromEitherMenuRunsOneCheck) {
  bar_item("check")->trigger();
  ASSERT_EQ(dialog_count(), 1u);
  tray_item("check")->trigger();
  ASSERT_EQ(dialog_count(), 2u);
  for (const auto& d : waited_) EXPECT_EQ(d.title, "Tallivex");
  for (const auto& q : questions_) EXPECT_EQ(q.dialog.title, "Tallivex");
  EXPECT_TRUE(shown_.empty());
}

TEST_F(MenusTest, VersShowsTheAboutTextAndWaits) {
  bar_item("vers")->trigger();
  ASSERT_EQ(waited_.size(), 1u);
  EXPECT_EQ(dialog_count(), 1u);
  EXPECT_EQ(waited_[0].title, "Tallivex");
  // The separator between the version and author lines is "\n\r", in that order.
  EXPECT_EQ(waited_[0].text, std::string("Version ") + TALLIVEX_VERSION +
                                 "\n\rAuthor: " + app_.context().package.author);
  EXPECT_EQ(waited_[0].kind, host::MessageKind::kInfo);
}

// Each handler gets only ids that belong to the other menu; none of them may open a dialog or hide
// the window.
TEST_F(MenusTest, EachHandlerIgnoresTheOtherMenusIds) {
  vexdesk::on_tray_menu_event(app_, {"vers"});
  vexdesk::on_tray_menu_event(app_, {"check"});
  vexdesk::on_app_menu_event(app_, {"hide"});
  vexdesk::on_app_menu_event(app_, {"shot"});
  settle();
  EXPECT_EQ(dialog_count(), 0u);
  EXPECT_TRUE(window_.isVisible());
}

// Ids are matched exactly; a near miss of "exit" must not end the process. The handlers run in
// a child that reports what it saw, since `exit` ends with code 0, which a test would pass as.
TEST_F(MenusTest, UnknownIdsDoNothing) {
  // 42 cannot be mistaken for the 0 that the exit item leaves. The threadsafe style re-executes
  // the test binary for the child instead of forking it.
  constexpr int kSurvived = 42;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (const char* id : {"", "EXIT", "Exit", "exit ", "quit", "Check", "VERS", "hide2"}) {
          // Each near-miss id goes to both handlers, so neither may match by case, trimming or
          // prefix.
          vexdesk::on_app_menu_event(app_, {id});
          vexdesk::on_tray_menu_event(app_, {id});
        }
        settle();
        std::fprintf(stderr, "dialogs %zu, window %s, opened %zu\n", dialog_count(),
                     window_.isVisible() ? "shown" : "hidden", opened_.size());
        std::_Exit(kSurvived);
      },
      testing::ExitedWithCode(kSurvived), "dialogs 0, window shown, opened 0\n");
}

TEST_F(MenusTest, HideThenTrayDoubleClickBringsTheWindowBack) {
  tray_item("hide")->trigger();
  settle();
  EXPECT_FALSE(window_.isVisible());
  // Emitting the signal stands in for the platform tray and reaches the same connected handler a
  // real double click would.
  emit tray_->activated(QSystemTrayIcon::DoubleClick);
  settle();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(window_.isMinimized());
  EXPECT_EQ(QApplication::activeWindow(), &window_);
}

TEST_F(MenusTest, DoubleClickWithAnyButtonRestoresAMinimisedWindow) {
  // The handler must restore for every button, not only the left one.
  for (TrayButton button : {TrayButton::kLeft, TrayButton::kRight, TrayButton::kMiddle}) {
    window_.showMinimized();
    settle();
    ASSERT_TRUE(window_.isMinimized());
    vexdesk::on_tray_double_click(app_, {TrayEventKind::kDoubleClick, button, QPoint(5, 5)});
    settle();
    EXPECT_FALSE(window_.isMinimized()) << static_cast<int>(button);
    EXPECT_TRUE(window_.isVisible()) << static_cast<int>(button);
  }
}

TEST_F(MenusTest, ClicksAndPointerEventsLeaveTheWindowAsItIs) {
  // Every kind here is something other than a double click, so none may restore the window; the
  // point is left default.
  const std::vector<vexdesk::TrayIconEvent> events = {
      {TrayEventKind::kClick, TrayButton::kLeft, {}},
      {TrayEventKind::kClick, TrayButton::kRight, {}},
      {TrayEventKind::kClick, TrayButton::kMiddle, {}},
      {TrayEventKind::kPointerEnter, TrayButton::kLeft, {}},
      {TrayEventKind::kPointerMove, TrayButton::kLeft, {}},
      {TrayEventKind::kPointerLeave, TrayButton::kLeft, {}},
  };
  tray_item("hide")->trigger();
  settle();
  for (const auto& event : events) vexdesk::on_tray_double_click(app_, event);
  // The same through the tray icon's own signal (a left click also opens the menu).
  for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context,
                      QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    emit tray_->activated(reason);
  }
  // Trigger and Context may have opened the tray menu; closing it keeps it from lingering into the
  // visibility check and later tests.
  tray_->contextMenu()->close();
  settle();
  EXPECT_FALSE(window_.isVisible());

  // Shown first so the second round starts from a visible but minimised window, which these events
  // must also leave minimised.
  vexdesk::on_tray_menu_event(app_, {"show"});
  window_.showMinimized();
  settle();
  for (const auto& event : events) vexdesk::on_tray_double_click(app_, event);
  settle();
  EXPECT_TRUE(window_.isMinimized());
  EXPECT_EQ(dialog_count(), 0u);
}

TEST_F(MenusTest, ShowRestoresAHiddenMinimisedWindow) {
  window_.showMinimized();
  // Hidden while minimised, so show has to both un-minimise and activate the window, not merely
  // make it visible.
  tray_item("hide")->trigger();
  settle();
  ASSERT_FALSE(window_.isVisible());
  tray_item("show")->trigger();
  settle();
  EXPECT_TRUE(window_.isVisible());
  EXPECT_FALSE(window_.isMinimized());
  EXPECT_EQ(QApplication::activeWindow(), &window_);
}

// `shot` takes a screenshot like the page's command and shows nothing, whether or not it worked,
// unless the screenshot folder or file was refused: then a message says why.
class ShotTest : public MenusTest {
 protected:
  // The screenshot folder is looked up under the current directory, so each test moves into its
  // own temporary directory and TearDown moves back before the base teardown runs.
  void SetUp() override {
    MenusTest::SetUp();
    previous_ = fs::current_path();
    fs::current_path(base_.path());
  }
  void TearDown() override {
    fs::current_path(previous_);
    MenusTest::TearDown();
  }
  // Returns an empty list when the folder does not exist, so tests can check for no files and no
  // folder alike.
  std::vector<std::string> screenshots() const {
    std::vector<std::string> names;
    if (!fs::is_directory(base_.path() / "screenshot")) return names;
    for (const auto& entry : fs::directory_iterator(base_.path() / "screenshot")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  tallivex_test::TempDir base_;
  fs::path previous_;
};

TEST_F(ShotTest, WithoutAGameWindowOrFolderNothingHappens) {
  // A private X server with the display pointed at it; the inner ScopedDisplay below removes any
  // display for just its scope.
  tallivex_test::XvfbServer xvfb;
  const tallivex_test::ScopedDisplay display(xvfb);
  tray_item("shot")->trigger();  // no game window, no screenshot folder
  // The shot must not create the folder itself when it is missing.
  EXPECT_FALSE(fs::exists(base_.path() / "screenshot"));
  fs::create_directory(base_.path() / "screenshot");
  tray_item("shot")->trigger();  // folder, still no game window
  EXPECT_TRUE(screenshots().empty());
  {
    const tallivex_test::ScopedDisplay no_display;
    tray_item("shot")->trigger();  // no display at all
  }
  EXPECT_TRUE(screenshots().empty());
  settle();
  EXPECT_EQ(dialog_count(), 0u);
  EXPECT_TRUE(window_.isVisible());
}

// The game window on an X server of the test's own.
class ShotWithGameTest : public ShotTest {
 protected:
  // Called while game_ is initialised, after xvfb_ and display_ (declaration order) and after
  // base_ from the base class; it writes a 64 x 48 PNG of one colour.
  fs::path game_picture() const {
    const fs::path picture = base_.path() / "game.png";
    tallivex_test::write_test_png(picture, 64, 48, tallivex_test::Rgba{10, 200, 30, 255});
    return picture;
  }
  tallivex_test::XvfbServer xvfb_;
  const tallivex_test::ScopedDisplay display_{xvfb_};
  tallivex_test::FakeGame game_{xvfb_, game_picture()};
};

// The window may sit in the tray: the refusal of a folder others may write comes as a message.
TEST_F(ShotWithGameTest, ARefusedScreenshotFolderGetsNothingAndAMessageSaysWhy) {
  const fs::path folder = base_.path() / "screenshot";
  fs::create_directory(folder);
  // perms::all is 0777, which lets group and others write, so the folder is refused; the warning
  // arrives as a plain message, not a waited one.
  fs::permissions(folder, fs::perms::all);
  tray_item("shot")->trigger();
  settle();
  EXPECT_TRUE(screenshots().empty());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "screenshot folder " + folder.string() +
                                " refused: " + folder.string() + ": group or others can write it");
  EXPECT_EQ(shown_[0].kind, host::MessageKind::kWarning);
  EXPECT_EQ(dialog_count(), 1u);
}

TEST_F(ShotWithGameTest, WithTheGameWindowItWritesAScreenshotAndShowsNothing) {
  fs::create_directory(base_.path() / "screenshot");
  tray_item("shot")->trigger();
  const auto names = screenshots();
  ASSERT_EQ(names.size(), 1u);
  // 18 characters including ".png" leave a 14-character stem.
  EXPECT_EQ(names[0].size(), 18u) << names[0];
  EXPECT_TRUE(names[0].ends_with(".png"));
  EXPECT_EQ(dialog_count(), 0u);
}

}  // namespace
