// The tray as a user meets it: the real vexdesk, a real XEmbed tray of the tests' own on the same
// private X server, and real clicks from xdotool; on a bare X server and under the desktops' own
// window managers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "desk_x.hpp"
#include "window_manager.hpp"

namespace {

using namespace std::chrono_literals;
using menus_test::XConnection;

// Where the test's tray sits by default, away from the vexdesk window and on a laptop's screen
// too; its first icon is 24 x 24.
constexpr int kTrayX = 1200;
constexpr int kTrayY = 0;
const std::string kIconY = std::to_string(kTrayY + 12);

std::unique_ptr<tallivex_test::ChildProcess> start_tray(const tallivex_test::XvfbServer& xvfb,
                                                        int tray_x) {
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = xvfb.display();
  auto tray = std::make_unique<tallivex_test::ChildProcess>(
      std::vector<std::string>{(tallivex_test::build_dir() / "tests/menus/xembed_tray").string(),
                               std::to_string(tray_x), std::to_string(kTrayY)},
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
  TrayTest() = default;
  explicit TrayTest(const std::vector<std::string>& xvfb_args) : xvfb_(xvfb_args) {}

  // The vexdesk window a user sees, or 0: under a window manager, the one it manages and shows.
  Window main_window() const {
    return window_manager_ ? x_.managed_window() : menus_test::main_window_id(xvfb_.display());
  }

  bool shown() const { return x_.viewable(main_window()); }

  // Waits for the vexdesk window on screen.
  Window shown_window() {
    Window window = 0;
    menus_test::wait_until(
        [&] {
          window = main_window();
          return x_.viewable(window);
        },
        60s);
    return window;
  }

  // Opens the tray menu through a single left click on the icon. A window manager may keep
  // popup-like windows of its own on screen.
  void open_the_tray_menu(Window tray) {
    const size_t others = x_.viewable_popups(tray).size();
    ASSERT_TRUE(
        menus_test::xdotool(xvfb_.display(), {"mousemove", icon_x(), kIconY, "click", "1"}));
    ASSERT_TRUE(
        menus_test::wait_until([&] { return x_.viewable_popups(tray).size() == others + 1; }, 10s))
        << "a single click did not open the tray menu";
  }

  // The tray menu's fourth item, 隠す, by keys.
  void hide_through_the_tray_menu(Window tray) {
    open_the_tray_menu(tray);
    hide_through_the_open_menu();
  }

  void hide_through_the_open_menu() {
    ASSERT_TRUE(menus_test::xdotool(
        xvfb_.display(), {"key", "--delay", "50", "Down", "Down", "Down", "Down", "Return"}));
    ASSERT_TRUE(menus_test::wait_until([&] { return !shown(); }, 10s))
        << "隠す did not hide the window";
  }

  std::string icon_x() const { return std::to_string(tray_x_ + 12); }

  // Drags `window` by its title bar `by` pixels to the right, in steps as a hand moves.
  bool drag_sideways(const menus_test::FramedWindow& window, int by) const {
    const int grab_x = window.outer_x() + window.outer_width() / 2;
    const std::string grab_y = std::to_string(window.outer_y() + window.top / 2);
    std::vector<std::string> drag{
        "mousemove", std::to_string(grab_x), grab_y, "sleep", "0.2", "mousedown", "1"};
    for (int step = 1; step <= 10; ++step) {
      drag.insert(drag.end(),
                  {"sleep", "0.05", "mousemove", std::to_string(grab_x + by * step / 10), grab_y});
    }
    drag.insert(drag.end(), {"sleep", "0.2", "mouseup", "1"});
    return menus_test::xdotool(xvfb_.display(), drag);
  }

  tallivex_test::XvfbServer xvfb_;
  int tray_x_ = kTrayX;
  tallivex_test::TempDir dir_;
  XConnection x_{xvfb_.display()};
  std::unique_ptr<tallivex_test::WindowManager> window_manager_;
};

// Qt's tray reports the first press of a double click as a click; the menu must not open on it
// and take the second click.
TEST_F(TrayTest, DoubleClickOnTheIconBringsTheHiddenWindowBack) {
  auto tray = start_tray(xvfb_, tray_x_);
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 60s)) << desk->err();
  ASSERT_NE(shown_window(), 0u) << desk->err();
  const Window tray_id = tray_window(*tray);

  for (const char* pause_ms : {"40", "100", "150"}) {
    SCOPED_TRACE(std::string("clicks ") + pause_ms + " ms apart");
    hide_through_the_tray_menu(tray_id);
    ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", icon_x(), kIconY, "click",
                                                      "--repeat", "2", "--delay", pause_ms, "1"}));
    EXPECT_TRUE(menus_test::wait_until([&] { return shown(); }, 10s));
    EXPECT_TRUE(menus_test::wait_until([&] { return x_.has_focus(main_window()); }, 10s));
    // Past the double-click interval no menu has come up either.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(x_.viewable_popups(tray_id).empty());
  }
}

TEST_F(TrayTest, IconDocksIntoATrayThatStartsLater) {
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_NE(shown_window(), 0u) << desk->err();
  auto tray = start_tray(xvfb_, tray_x_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 30s)) << desk->err();
  const Window tray_id = tray_window(*tray);
  // When Qt met the tray before reading its announcement, it docks a second icon in place of the
  // first; a click on the icon being replaced goes with it, so the click that counts is on an
  // icon that stays docked.
  for (int docks = 1;; ++docks) {
    const std::string icon = last_docked(*tray);
    ASSERT_TRUE(
        menus_test::xdotool(xvfb_.display(), {"mousemove", icon_x(), kIconY, "click", "1"}));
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

// A laptop's screen, or a larger one scaled, under one of the desktops' window managers.
struct Desktop {
  const char* window_manager;
  int width;
  int height;
  int dpi;  // Xft.dpi: Qt scales by dpi / 96
};

void PrintTo(const Desktop& d, std::ostream* out) {
  *out << d.window_manager << " " << d.width << "x" << d.height << " " << d.dpi << "dpi";
}

class TrayOnDesktop : public TrayTest, public ::testing::WithParamInterface<Desktop> {
 protected:
  TrayOnDesktop()
      : TrayTest(
            {"-screen", "0",
             std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "x24"}) {
    xvfb_.set_dpi(GetParam().dpi);
    // At the screen's right, clear of the window dragged sideways.
    tray_x_ = GetParam().width - 166;
    window_manager_ =
        std::make_unique<tallivex_test::WindowManager>(xvfb_, GetParam().window_manager);
  }
};

// A window shown anew is placed by the window manager, which need not put it where the user left
// it: hidden from the tray and brought back either way, it stands where it stood.
TEST_P(TrayOnDesktop, HiddenAndBroughtBackTheWindowKeepsItsPlace) {
  auto tray = start_tray(xvfb_, tray_x_);
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 60s)) << desk->err();
  const auto placed = menus_test::settled_window(x_, 2s, 60s);
  ASSERT_TRUE(placed) << desk->err();
  const Window tray_id = tray_window(*tray);

  // The user drags it sideways away from where the window manager put it. (Left partly below the
  // screen, xfwm4 would pull it up when it is shown again.)
  ASSERT_TRUE(drag_sideways(*placed, 200));
  const auto before = menus_test::settled_window(x_, 1s, 30s);
  ASSERT_TRUE(before);
  ASSERT_NE(before->outer_x(), placed->outer_x()) << "the drag did not move the window";

  const struct {
    const char* name;
    std::vector<std::string> input;  // after a click has opened the tray menu, if any
    bool menu;
  } ways_back[] = {
      {"a double click on the icon",
       {"mousemove", icon_x(), kIconY, "click", "--repeat", "2", "--delay", "80", "1"},
       false},
      {"表示 in the tray menu", {"key", "--delay", "50", "Down", "Down", "Down", "Return"}, true},
  };
  for (const auto& way : ways_back) {
    SCOPED_TRACE(way.name);
    ASSERT_NO_FATAL_FAILURE(hide_through_the_tray_menu(tray_id));
    if (way.menu) {
      ASSERT_NO_FATAL_FAILURE(open_the_tray_menu(tray_id));
    }
    ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), way.input));
    ASSERT_TRUE(menus_test::wait_until([&] { return shown(); }, 10s)) << "not brought back";
    const auto after = menus_test::settled_window(x_, 1s, 30s);
    ASSERT_TRUE(after);
    EXPECT_EQ(menus_test::outer_text(*after), menus_test::outer_text(*before));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, TrayOnDesktop,
    ::testing::Values(Desktop{"xfwm4", 1366, 768, 96}, Desktop{"metacity", 1366, 768, 96},
                      Desktop{"openbox", 1366, 768, 96}, Desktop{"xfwm4", 1920, 1080, 144},
                      Desktop{"metacity", 1920, 1080, 144}, Desktop{"openbox", 1920, 1080, 144}),
    [](const ::testing::TestParamInfo<Desktop>& info) {
      return std::string(info.param.window_manager) + "_" + std::to_string(info.param.width) + "x" +
             std::to_string(info.param.height) + "_" + std::to_string(info.param.dpi) + "dpi";
    });

// A laptop with an external monitor to its right, a panel at the bottom of each.
class TrayOnMonitors : public TrayTest, public ::testing::WithParamInterface<const char*> {
 protected:
  TrayOnMonitors() : TrayTest(menus_test::kTwoMonitorScreen) {
    if (!menus_test::split_into_monitors(xvfb_.display())) ADD_FAILURE() << "no monitors";
    window_manager_ = std::make_unique<tallivex_test::WindowManager>(xvfb_, GetParam());
    x_.bottom_panel(menus_test::kLaptop, menus_test::kPanelHeight);
    x_.bottom_panel(menus_test::kExternal, menus_test::kPanelHeight);
  }
};

// Opened with the pointer on the external monitor (or dragged there where the window manager
// placed it on the laptop's), hidden to the tray, the external monitor unplugged: brought back,
// the window comes wholly onto the laptop's screen, off its panel.
TEST_P(TrayOnMonitors, BroughtBackAfterItsMonitorWentTheWindowIsOnTheOneLeft) {
  const auto middle_x = [](const menus_test::FramedWindow& w) {
    return w.outer_x() + w.outer_width() / 2;
  };
  ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", "2300", "500"}));
  auto tray = start_tray(xvfb_, tray_x_);
  auto desk = menus_test::start_vexdesk(xvfb_, dir_);
  ASSERT_TRUE(tray->wait_for_output("docked 0x", 60s)) << desk->err();
  auto moved = menus_test::settled_window(x_, 2s, 60s);
  ASSERT_TRUE(moved) << desk->err();
  // xfwm4, which knows the laptop's monitor alone here, keeps some of the window on it.
  if (middle_x(*moved) < menus_test::kExternal.x) {
    ASSERT_TRUE(drag_sideways(*moved, menus_test::kExternal.x + 100));
    moved = menus_test::settled_window(x_, 1s, 30s);
    ASSERT_TRUE(moved);
  }
  ASSERT_GE(middle_x(*moved), menus_test::kExternal.x) << menus_test::outer_text(*moved);

  ASSERT_NO_FATAL_FAILURE(hide_through_the_tray_menu(tray_window(*tray)));
  ASSERT_TRUE(menus_test::xrandr(xvfb_.display(), {"--delmonitor", "external"}));
  ASSERT_TRUE(menus_test::xdotool(xvfb_.display(), {"mousemove", icon_x(), kIconY, "click",
                                                    "--repeat", "2", "--delay", "80", "1"}));
  ASSERT_TRUE(menus_test::wait_until([&] { return shown(); }, 10s)) << "not brought back";
  const auto back = menus_test::settled_window(x_, 1s, 30s);
  ASSERT_TRUE(back);
  std::printf("%s: on the external %s, back %s\n", GetParam(),
              menus_test::outer_text(*moved).c_str(), menus_test::outer_text(*back).c_str());
  EXPECT_TRUE(menus_test::above_panel(menus_test::kLaptop).holds(*back))
      << menus_test::outer_text(*back);
}

INSTANTIATE_TEST_SUITE_P(LaptopAndExternal, TrayOnMonitors, ::testing::Values("xfwm4", "metacity"));

}  // namespace
