// Whole processes: `exit` ends the desktop process with code 0 and leaves its vexscan child
// running; the real vexdesk window with its menu bar, captured under Xvfb, and on the screens
// of laptops under the desktops' own window managers.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "capture.hpp"
#include "desk_x.hpp"
#include "http_server.hpp"
#include "menus.hpp"
#include "menus_fixture.hpp"
#include "png_file.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "update_dialogs.hpp"
#include "window_manager.hpp"
#include "xvfb.hpp"

namespace fs = std::filesystem;

// The desktop side as vexdesk runs it, minus the web view: the window, both menus, and a
// vexscan child that the event loop's end would kill. argv[2] names the menu to exit from.
int run_exit_probe(int argc, char** argv) {
  const std::string from = argv[2];
  QApplication qt(argc, argv);
  QMainWindow window;
  const host::AppHandle app(menus_test::make_shared_app(&window));
  window.show();
  if (vexdesk::build_app_menu(app) || vexdesk::build_tray(app)) return 4;

  QProcess child;
  child.setProgram(
      QString::fromStdString((tallivex_test::build_dir() / "vexscan/vexscan").string()));
  child.setArguments({"out/probe.tsv"});
  child.start();
  if (!child.waitForStarted(10000) || !child.waitForReadyRead(20000)) return 5;
  QObject::connect(&qt, &QCoreApplication::aboutToQuit, &child, [&child] {
    child.kill();
    child.waitForFinished(2000);
  });
  std::printf("child %lld\n", static_cast<long long>(child.processId()));
  std::fflush(stdout);

  QTimer::singleShot(100, [&] {
    const QMenu* menu = from == "tray" ? window.findChild<QSystemTrayIcon*>()->contextMenu()
                                       : window.menuBar()->actions().at(0)->menu();
    for (QAction* item : menu->actions()) {
      if (item->objectName() == "exit") item->trigger();
    }
    QApplication::quit();
  });
  QApplication::exec();
  return 3;  // only reached when `exit` did not end the process
}

// The window with the application menu while the newer-version question is open: prints
// "asked" once the question is up and "file menu shown" when the File menu opens.
int run_question_probe(int argc, char** argv) {
  const std::string server = argv[2];
  QApplication qt(argc, argv);
  QMainWindow window;
  window.setWindowTitle("probe");
  window.resize(400, 300);
  const host::AppHandle app(menus_test::make_shared_app(&window));
  window.show();
  if (vexdesk::build_app_menu(app)) return 4;
  QMenu* file = window.menuBar()->actions().at(0)->menu();
  QObject::connect(file, &QMenu::aboutToShow, [] {
    std::printf("file menu shown\n");
    std::fflush(stdout);
  });
  QTimer::singleShot(100, [&] {
    vexdesk::check_update_with(vexdesk::MainWindowHandle{app, &window}, server);
    std::printf("asked\n");
    std::fflush(stdout);
  });
  return QApplication::exec();
}

namespace {

using namespace std::chrono_literals;

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  if (!(stat >> pid_text >> name >> state)) return false;
  return state != "Z";
}

TEST(DeskProcess, ExitEndsWithZeroAndLeavesVexscanRunning) {
  tallivex_test::XvfbServer xvfb;  // vexscan polls on it, no game window
  for (const char* from : {"bar", "tray"}) {
    tallivex_test::TempDir dir;
    fs::create_directories(dir.path() / "cwd/out");
    fs::create_directories(dir.path() / "tmp");
    tallivex_test::RunOptions options;
    options.cwd = (dir.path() / "cwd").string();
    options.env["DISPLAY"] = xvfb.display();
    options.env["TMPDIR"] = (dir.path() / "tmp").string();
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.timeout = std::chrono::seconds(60);
    const auto result = tallivex_test::run_process(
        {(tallivex_test::build_dir() / "tests/menus/menus_tests").string(), "--exit-probe", from},
        options);
    ASSERT_EQ(result.exit_code, 0) << from << "\n" << result.out << result.err;
    long long pid = 0;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "child %lld", &pid), 1) << result.out;
    // Still there a while later, not ended with its parent.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(alive(static_cast<pid_t>(pid))) << from;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

TEST(DeskProcess, RealWindowShowsItsMenuBar) {
  tallivex_test::XvfbServer xvfb;
  tallivex_test::TempDir dir;
  const auto started = menus_test::start_vexdesk(xvfb, dir);
  tallivex_test::ChildProcess& desk = *started;

  const tallivex_test::ScopedDisplay display(xvfb);
  auto device = capture::create_d3d_device();
  ASSERT_TRUE(device) << device.error().description();
  // Qt's hidden 1 x 1 leader window carries the title too; ask for the one with vexdesk's class.
  capture::WindowHandle window = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (window == 0 && std::chrono::steady_clock::now() < until) {
    window = menus_test::main_window_id(xvfb.display());
    if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_NE(window, 0u) << desk.err();
  std::this_thread::sleep_for(std::chrono::seconds(4));  // let the page paint
  // Qt may replace the native window once the web view sets up its surface: look it up again.
  auto frame =
      capture::capture_whole_window(device.value(), menus_test::main_window_id(xvfb.display()));
  for (int attempt = 0; !frame && attempt < 20; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    frame =
        capture::capture_whole_window(device.value(), menus_test::main_window_id(xvfb.display()));
  }
  ASSERT_TRUE(frame) << frame.error().description() << "\n" << desk.err();
  const capture::CaptureImage& image = frame.value();
  EXPECT_EQ(image.width, 800u);
  // The configured sizes are the page's: the menu bar comes on top of both the size at start
  // and the minimum size.
  const menus_test::XConnection x(xvfb.display());
  const auto minimum = x.min_size(menus_test::main_window_id(xvfb.display()));
  EXPECT_EQ(minimum.first, 580);
  EXPECT_GT(minimum.second, 620);
  EXPECT_EQ(static_cast<int>(image.height) - minimum.second, 980 - 620);

  capture::PngImage png{image.width, image.height, capture::PngColor::kRgba, 8, image.pixels};
  for (size_t i = 0; i + 3 < png.data.size(); i += 4) std::swap(png.data[i], png.data[i + 2]);
  const fs::path artifacts = tallivex_test::source_dir() / "tests/artifacts";
  fs::create_directories(artifacts);
  ASSERT_TRUE(capture::write_png((artifacts / "vexdesk_menu_bar.png").string(), png));

  // The menu bar's two titles are drawn in the top strip: it is not a single flat colour.
  std::set<uint32_t> colours;
  for (uint32_t y = 0; y < 20 && y < image.height; ++y) {
    for (uint32_t x = 0; x < 200 && x < image.width; ++x) {
      const uint8_t* p = &image.pixels[(y * image.width + x) * 4];
      colours.insert(p[0] | p[1] << 8 | p[2] << 16);
    }
  }
  EXPECT_GT(colours.size(), 2u);
}

// The newer-version question leaves the window usable: a real click opens the File menu.
TEST(DeskProcess, TheWindowStaysUsableWhileTheNewerVersionQuestionShows) {
  tallivex_test::HttpServer server;
  server.set_default(tallivex_test::reply_with(tallivex_test::respond(200, "1.1.5")));
  tallivex_test::XvfbServer xvfb;
  tallivex_test::RunOptions options;
  options.env["DISPLAY"] = xvfb.display();
  options.env["QT_QPA_PLATFORM"] = "xcb";
  tallivex_test::ChildProcess probe(
      {(tallivex_test::build_dir() / "tests/menus/menus_tests").string(), "--question-probe",
       server.base_url()},
      options);
  ASSERT_TRUE(probe.wait_for_output("asked", std::chrono::seconds(30))) << probe.err();
  const menus_test::XConnection x(xvfb.display());
  Window question = 0;
  ASSERT_TRUE(menus_test::wait_until(
      [&] {
        question = menus_test::top_window(xvfb.display(), "\"Tallivex\": (\"menus_tests\"");
        return x.viewable(question);
      },
      std::chrono::seconds(10)));
  // The window sits at the screen's corner; its menu bar's first title is ファイル.
  ASSERT_TRUE(menus_test::xdotool(xvfb.display(), {"mousemove", "20", "10", "click", "1"}));
  EXPECT_TRUE(probe.wait_for_output("file menu shown", std::chrono::seconds(10)));
  EXPECT_TRUE(x.viewable(question));
}

// How much of the window a screen has room for, frame included.
enum class Room { kLessThanTheMinimum, kTheMinimum, kTheConfiguredSize };

struct Screen {
  const char* window_manager;
  int width;
  int height;
  int dpi;  // Xft.dpi: Qt scales by dpi / 96
  Room room;
};

std::string name_of(const Screen& s) {
  return std::string(s.window_manager) + "_" + std::to_string(s.width) + "x" +
         std::to_string(s.height) + "_" + std::to_string(s.dpi) + "dpi";
}

void PrintTo(const Screen& s, std::ostream* out) { *out << name_of(s); }

class DeskOnScreen : public ::testing::TestWithParam<Screen> {};

// Whatever the screen, the user reaches the whole window: its frame lies on the screen. The
// page keeps its minimum where the screen has room for it, and its configured size where the
// screen has room for that.
TEST_P(DeskOnScreen, TheWindowOpensWhollyOnTheScreen) {
  const Screen& screen = GetParam();
  tallivex_test::XvfbServer xvfb(
      {"-screen", "0", std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"});
  xvfb.set_dpi(screen.dpi);
  const tallivex_test::WindowManager window_manager(xvfb, screen.window_manager);
  tallivex_test::TempDir dir;
  const auto desk = menus_test::start_vexdesk(xvfb, dir);
  const menus_test::XConnection x(xvfb.display());

  const auto window = menus_test::settled_window(x, 2s, 60s);
  ASSERT_TRUE(window) << desk->err();
  SCOPED_TRACE("frame " + menus_test::outer_text(*window) + ", client " +
               std::to_string(window->width) + "x" + std::to_string(window->height));
  EXPECT_GE(window->outer_x(), 0);
  EXPECT_GE(window->outer_y(), 0);
  EXPECT_LE(window->outer_x() + window->outer_width(), screen.width);
  EXPECT_LE(window->outer_y() + window->outer_height(), screen.height);

  // The minimum size asked for is the page's plus the menu bar, in device pixels.
  const auto device = [&screen](int logical) { return logical * screen.dpi / 96; };
  const auto minimum = x.min_size(x.managed_window());
  EXPECT_EQ(minimum.first, device(580));
  EXPECT_GE(window->width, minimum.first);
  EXPECT_GE(window->height, minimum.second);
  if (screen.room != Room::kLessThanTheMinimum) {
    EXPECT_GT(minimum.second, device(620));
  }
  if (screen.room == Room::kTheConfiguredSize) {
    EXPECT_EQ(window->width, device(800));
    EXPECT_EQ(window->height - minimum.second, device(980 - 620));
  }
}

// A 1366 x 768 laptop, a 1920 x 1080 one at 150 % and at 200 %, and a screen with room to spare.
INSTANTIATE_TEST_SUITE_P(
    Laptops, DeskOnScreen,
    ::testing::Values(Screen{"xfwm4", 1366, 768, 96, Room::kTheMinimum},
                      Screen{"xfwm4", 1920, 1080, 144, Room::kTheMinimum},
                      Screen{"xfwm4", 1920, 1080, 192, Room::kLessThanTheMinimum},
                      Screen{"xfwm4", 2200, 2200, 96, Room::kTheConfiguredSize},
                      Screen{"metacity", 1366, 768, 96, Room::kTheMinimum},
                      Screen{"metacity", 1920, 1080, 144, Room::kTheMinimum},
                      Screen{"metacity", 1920, 1080, 192, Room::kLessThanTheMinimum},
                      Screen{"metacity", 2200, 2200, 96, Room::kTheConfiguredSize},
                      Screen{"openbox", 1366, 768, 96, Room::kTheMinimum},
                      Screen{"openbox", 1920, 1080, 144, Room::kTheMinimum},
                      Screen{"openbox", 2200, 2200, 96, Room::kTheConfiguredSize}),
    [](const ::testing::TestParamInfo<Screen>& info) { return name_of(info.param); });

// A laptop with an external monitor to its right, a panel at the bottom of each, and the pointer
// on one of them when vexdesk starts. metacity places a new window on the monitor under the
// pointer; xfwm4 takes its monitors from GTK, which counts none without an output, so on this X
// server it knows the laptop's alone and places the window there.
struct PointerOn {
  const char* window_manager;
  const char* monitor_name;
  menus_test::Area pointer;
  menus_test::Area placed;  // the monitor the window manager places the window on
};

void PrintTo(const PointerOn& on, std::ostream* out) {
  *out << on.window_manager << ", pointer on the " << on.monitor_name;
}

class DeskOnMonitors : public ::testing::TestWithParam<PointerOn> {};

// The window stays on the monitor it was placed on, wholly off that monitor's panel, with the
// configured size where that fits, else as large as fits.
TEST_P(DeskOnMonitors, TheWindowOpensOnItsMonitorOffThePanel) {
  const PointerOn& on = GetParam();
  tallivex_test::XvfbServer xvfb(menus_test::kTwoMonitorScreen);
  ASSERT_TRUE(menus_test::split_into_monitors(xvfb.display()));
  const tallivex_test::WindowManager window_manager(xvfb, on.window_manager);
  const menus_test::XConnection x(xvfb.display());
  x.bottom_panel(menus_test::kLaptop, menus_test::kPanelHeight);
  x.bottom_panel(menus_test::kExternal, menus_test::kPanelHeight);
  ASSERT_TRUE(menus_test::xdotool(xvfb.display(),
                                  {"mousemove", std::to_string(on.pointer.x + on.pointer.width / 2),
                                   std::to_string(on.pointer.y + on.pointer.height / 2)}));
  tallivex_test::TempDir dir;
  const auto desk = menus_test::start_vexdesk(xvfb, dir);

  const auto window = menus_test::settled_window(x, 2s, 60s);
  ASSERT_TRUE(window) << desk->err();
  const auto minimum = x.min_size(x.managed_window());
  const int bar = minimum.second - 620;
  std::printf("%s, pointer on the %s: frame %s, page %dx%d\n", on.window_manager, on.monitor_name,
              menus_test::outer_text(*window).c_str(), window->width, window->height - bar);
  const menus_test::Area free = menus_test::above_panel(on.placed);
  EXPECT_TRUE(free.holds(*window)) << "frame " << menus_test::outer_text(*window);
  EXPECT_EQ(window->width, 800);
  EXPECT_EQ(window->height, std::min(980 + bar, free.height - window->top - window->bottom));
}

INSTANTIATE_TEST_SUITE_P(
    LaptopAndExternal, DeskOnMonitors,
    ::testing::Values(PointerOn{"xfwm4", "laptop", menus_test::kLaptop, menus_test::kLaptop},
                      PointerOn{"xfwm4", "external", menus_test::kExternal, menus_test::kLaptop},
                      PointerOn{"metacity", "laptop", menus_test::kLaptop, menus_test::kLaptop},
                      PointerOn{"metacity", "external", menus_test::kExternal,
                                menus_test::kExternal}),
    [](const ::testing::TestParamInfo<PointerOn>& info) {
      return std::string(info.param.window_manager) + "_pointer_on_" + info.param.monitor_name;
    });

}  // namespace
