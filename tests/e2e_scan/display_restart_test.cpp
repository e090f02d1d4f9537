// vexscan as a process while its X server goes away and a new one comes up on the same display:
// it keeps polling without a window and reads the game again once the display is back. And on
// unusual X servers: one that takes the connection but answers nothing, other screen depths.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_game.hpp"
#include "process.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tallivex_test::ChildProcess;
using tallivex_test::FakeGame;
using tallivex_test::kLogHeader;
using tallivex_test::kScanStepBound;
using tallivex_test::TempDir;
using tallivex_test::XvfbServer;
namespace fs = std::filesystem;

// The capture waits 2 s for the server; only a hang takes longer than this.
constexpr auto kHangBound = 10s;
constexpr int kFatalExitCode = 1;
constexpr char kPeriodA[] = "ジュニア級7月前半";

// Two training screens with different values, so the second makes a row of its own.
constexpr char kScreens[] = R"([
  {"out": "DIR/a.png", "kind": "training", "width": 640, "height": 1168, "dpi": 96,
   "period": "ジュニア級7月前半", "event": "トレーニングの成果",
   "values": ["612", "1043", "587", "345", "2210", "1234"], "condition": "好調"},
  {"out": "DIR/b.png", "kind": "training", "width": 640, "height": 1168, "dpi": 96,
   "period": "ジュニア級7月後半", "event": "新年の抱負",
   "values": ["98", "1120", "703", "76", "1999", "456"], "condition": "普通"}])";

constexpr char kRowA[] = "\t612\t1043\t587\t345\t2210\t1234\t好調\n";
constexpr char kRowB[] = "\t98\t1120\t703\t76\t1999\t456\t普通\n";

// The screens with DIR standing for `dir`.
void draw_screens_into(const fs::path& dir) {
  std::string description = kScreens;
  for (size_t at; (at = description.find("DIR")) != std::string::npos;) {
    description.replace(at, 3, dir.string());
  }
  tallivex_test::draw_screens(dir / "screens.json", description);
}

// The screens drawn, a base folder laid out for vexscan, and vexscan started in it.
struct Scene {
  Scene() {
    draw_screens_into(dir.path());
    tallivex_test::lay_out_scanner_base(base.path());
  }

  // vexscan on the server's display, writing `log`.
  std::unique_ptr<ChildProcess> start_vexscan(const XvfbServer& server, const fs::path& log) {
    tallivex_test::RunOptions options;
    options.cwd = base.path().string();
    options.env["DISPLAY"] = server.display();
    options.env["TMPDIR"] = temp.path().string();
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{(tallivex_test::build_dir() / "vexscan" / "vexscan").string(),
                                 log.string()},
        options);
  }

  TempDir dir;
  TempDir base;
  TempDir temp;
};

// Waits until the log holds `text` at its end, while vexscan runs.
bool log_ends_with(ChildProcess& vexscan, const fs::path& log, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kScanStepBound;
  for (;;) {
    const std::string content = fs::exists(log) ? tallivex_test::read_file(log) : "";
    if (content.size() >= text.size() && content.ends_with(text)) return true;
    if (vexscan.wait(0ms) || std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(ScanRunDisplay, RowsAreWrittenAgainAfterTheDisplayComesBack) {
  TempDir dir;
  TempDir base;
  TempDir temp;
  draw_screens_into(dir.path());
  tallivex_test::lay_out_scanner_base(base.path());
  XvfbServer server({}, tallivex_test::DisplayNumber::kApart);
  auto game = std::make_unique<FakeGame>(server, dir / "a.png");

  const fs::path log = dir / "run.tsv";
  tallivex_test::RunOptions options;
  options.cwd = base.path().string();
  options.env["DISPLAY"] = server.display();
  options.env["TMPDIR"] = temp.path().string();
  ChildProcess vexscan(
      {(tallivex_test::build_dir() / "vexscan" / "vexscan").string(), log.string()}, options);
  ASSERT_TRUE(log_ends_with(vexscan, log, kRowA)) << vexscan.out() << vexscan.err();

  server.kill();
  game.reset();
  // A display that stays gone stops nothing: a few polls pass without a window.
  std::this_thread::sleep_for(3s);
  ASSERT_FALSE(vexscan.wait(0ms).has_value()) << vexscan.err();
  const std::string before = tallivex_test::read_file(log);

  server.restart();
  game = std::make_unique<FakeGame>(server, dir / "b.png");
  ASSERT_TRUE(log_ends_with(vexscan, log, kRowB)) << vexscan.out() << vexscan.err();
  const std::string after = tallivex_test::read_file(log);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 3);  // header, row A, row B
}

// A server that takes the connection and then says nothing: the capture device cannot be made,
// which is the fatal stop for it, soon and before the log is touched.
TEST(ScanRunXServer, AServerThatDoesNotAnswerAtStartIsTheDevicesFatalStop) {
  Scene scene;
  XvfbServer server;
  server.stop();
  const fs::path log = scene.dir / "run.tsv";
  auto vexscan = scene.start_vexscan(server, log);
  const std::optional<int> code = vexscan->wait(kHangBound);
  server.resume();
  ASSERT_TRUE(code.has_value()) << "vexscan waited for a stopped server";
  EXPECT_EQ(*code, kFatalExitCode);
  EXPECT_EQ(vexscan->err().rfind("D3D初期化失敗: ", 0), 0u) << vexscan->err();
  EXPECT_EQ(vexscan->out(), "");
  EXPECT_FALSE(fs::exists(log));
}

// The display goes away and comes back stopped: vexscan goes on polling without a window and
// reads the game again once the server answers.
TEST(ScanRunXServer, AServerThatStopsAnsweringAtAReconnectIsWaitedOut) {
  Scene scene;
  XvfbServer server({}, tallivex_test::DisplayNumber::kApart);
  auto game = std::make_unique<FakeGame>(server, scene.dir / "a.png");
  const fs::path log = scene.dir / "run.tsv";
  auto vexscan = scene.start_vexscan(server, log);
  ASSERT_TRUE(log_ends_with(*vexscan, log, kRowA)) << vexscan->out() << vexscan->err();

  server.kill();
  game.reset();
  server.restart();
  game = std::make_unique<FakeGame>(server, scene.dir / "b.png");
  server.stop();
  std::this_thread::sleep_for(4s);  // a few polls against the stopped server
  server.resume();
  ASSERT_FALSE(vexscan->wait(0ms).has_value()) << vexscan->err();
  ASSERT_TRUE(log_ends_with(*vexscan, log, kRowB)) << vexscan->out() << vexscan->err();
  const std::string text = tallivex_test::read_file(log);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);  // header, row A, row B
}

// True-colour screens of 16 and 30 bits: the game is read as on a 24-bit screen.
class ScanRunDepth : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Depths, ScanRunDepth, ::testing::Values(16, 30),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

TEST_P(ScanRunDepth, WritesTheRowAsOnA24BitScreen) {
  Scene scene;
  XvfbServer server({"-screen", "0", "1400x1400x" + std::to_string(GetParam())});
  FakeGame game(server, scene.dir / "a.png");
  const fs::path log = scene.dir / "run.tsv";
  auto vexscan = scene.start_vexscan(server, log);
  ASSERT_TRUE(log_ends_with(*vexscan, log, kRowA)) << vexscan->out() << vexscan->err();
  EXPECT_EQ(tallivex_test::read_file(log), std::string(kLogHeader) + kPeriodA + kRowA);
}

// A screen with a colour map: its format is named once on the console, and polling goes on.
TEST(ScanRunXServer, AFormatThatCannotBeReadIsNamedOnce) {
  Scene scene;
  XvfbServer server({"-screen", "0", "1400x1400x8"});
  FakeGame game(server, scene.dir / "a.png");
  const fs::path log = scene.dir / "run.tsv";
  auto vexscan = scene.start_vexscan(server, log);
  const std::string init = "Logging init. " + log.string() + "\n";
  const std::string named = "unsupported pixel format: depth 8, 8 bits a pixel, PseudoColor\n";
  ASSERT_TRUE(vexscan->wait_for_output(named, kScanStepBound)) << vexscan->out() << vexscan->err();
  std::this_thread::sleep_for(4s);  // a few more polls of the same window
  EXPECT_FALSE(vexscan->wait(0ms).has_value()) << vexscan->err();
  EXPECT_EQ(vexscan->out(), init + named);
  EXPECT_EQ(tallivex_test::read_file(log), kLogHeader);
}

}  // namespace
