// The tray as a user meets it: the real vexdesk, a real XEmbed tray of the tests' own on the same
// private X server, and real clicks from xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "desk_x.hpp"

namespace {

using namespace std::chrono_literals;
using menus_test::XConnection;

// Where the test's tray sits, away from the vexdesk window; its first icon is 24 x 24.
constexpr int kTrayX = 1500;
constexpr int kTrayY = 0;
const std::string kIconX = std::to_string(kTrayX + 12);
const std::string kIconY = std::to_string(kTrayY + 12);

std::unique_ptr<tallivex_test::ChildProcess> start_tray(const tallivex_test::XvfbServer& xvfb) {
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = xvfb.display();
  auto tray = std::make_unique<tallivex_test::ChildProcess>(
      std::vector<std::string>{(tallivex_test::build_dir() / "tests/menus/xembed_tray").string(),
                               std::to_string(kTrayX), std::to_string(kTrayY)},
      options);
  if (!tray->wait_for_output("tray 0x", 10s)) ADD_FAILURE() << "the tray did not start";
  return tray;
}

Window tray_window(tallivex_test::ChildProcess& tray) {
  const std::string out = tray.out();
  return static_cast<Window>(std::stoul(out.substr(out.find("tray 0x") + 5), nullptr, 16));
}

// The icon that docked last, as the tray printed it.
std::string last_docked(tallivex_test::ChildProcess& tray) {
  const std::string out = tray.out();
  const size_t at = out.rfind("docked 0x") + 7;
  return out.substr(at, out.find('\n', at) - at);
}

class TrayTest : public ::testing::Test {
 protected:
  // Waits for the vexdesk window on screen.
  Window shown_window() {
    Window window = 0;
    menus_test::wait_until(
        [&] {
          window = menus_test::main_window_id(xvfb_.display());
          return x_.viewable(window);
        },
        60s);
    return window;
  }

  // The tray menu through a single left click on the icon, then its fourth item, 隠す, by keys.
  void hide_through_the_tray_menu(Window tray) {
    ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", kIconX, kIconY, "click", "1"}));
    ASSERT_TRUE(menus_test::wait_until([&] { return x_.viewable_popups(tray).size() == 1; }, 10s))
        << "a single click did not open the tray menu";
    hide_through_the_open_menu();
  }

  void hide_through_the_open_menu() {
    ASSERT_TRUE(menus_test::xdotool(
        xvfb_.display(), {"key", "--delay", "50", "Down", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(menus_test::wait_until(
        [&] { return !x_.viewable(menus_test::main_window_id(xvfb_.display())); }, 10s))
        << "隠す did not hide the window";
  }

  tallivex_test::XvfbServer xvfb_;
  tallivex_test::TempDir dir_;
  XConnection x_{xvfb_.display()};
};

// Qt's tray reports the first press of a double click as a click; the menu must not open on it
// and take the second click.
TEST_F(TrayTest, DoubleClickOnTheIconBringsTheHiddenWindowBack) {
  auto tray = start_tray(xvfb_);
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 60s)) << desk->err();
  ASSERT_NE(shown_window(), 0u) << desk->err();
  const Window tray_id = tray_window(*tray);

  for (const char* pause_ms : {"40", "100", "150"}) {
    SCOPED_TRACE(std::string("clicks ") + pause_ms + " ms apart");
    hide_through_the_tray_menu(tray_id);
    ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", kIconX, kIconY, "click",
                                                      "--repeat", "2", "--delay", pause_ms, "1"}));
    Window window = 0;
    EXPECT_TRUE(menus_test::wait_until(
        [&] {
          window = menus_test::main_window_id(xvfb_.display());
          return x_.viewable(window);
        },
        10s));
    EXPECT_TRUE(menus_test::wait_until([&] { return x_.has_focus(window); }, 10s));
    // Past the double-click interval no menu has come up either.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(x_.viewable_popups(tray_id).empty());
  }
}

TEST_F(TrayTest, IconDocksIntoATrayThatStartsLater) {
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_NE(shown_window(), 0u) << desk->err();
  auto tray = start_tray(xvfb_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 30s)) << desk->err();
  const Window tray_id = tray_window(*tray);
  // When Qt met the tray before reading its announcement, it docks a second icon in place of the
  // first; a click on the icon being replaced goes with it, so the click that counts is on an
  // icon that stays docked.
  for (int docks = 1;; ++docks) {
    const std::string icon = last_docked(*tray);
    ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", kIconX, kIconY, "click", "1"}));
    ASSERT_TRUE(menus_test::wait_until(
        [&] {
          return x_.viewable_popups(tray_id).size() == 1 ||
                 tray->out().find("gone " + icon) != std::string::npos;
        },
        10s))
        << "a single click did not open the tray menu";
    if (x_.viewable_popups(tray_id).size() == 1) break;
    ASSERT_LT(docks, 3) << "the icon kept docking anew: " << tray->out();
    ASSERT_TRUE(menus_test::wait_until([&] { return last_docked(*tray) != icon; }, 30s))
        << "the icon did not dock again after " << icon << " went";
  }
  // The docked icon works: its menu hides the window.
  hide_through_the_open_menu();
}

}  // namespace
