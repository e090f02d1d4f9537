// vexscan as a process against the fake game window on a private Xvfb, with the real tesseract
// and the installed templates: the screens are drawn by tools/screens/draw_screen.py.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_game.hpp"
#include "process.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"
#include "window_manager.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using tallivex_test::ChildProcess;
using tallivex_test::FakeGame;
using tallivex_test::kLogHeader;
using tallivex_test::kScanStepBound;
using tallivex_test::read_file;
using tallivex_test::TempDir;
using tallivex_test::WindowManager;
using tallivex_test::XvfbServer;
namespace fs = std::filesystem;

// The game window's own area (what the game draws) and the DPI of the screen it is on.
struct Frame {
  int width;
  int height;
  int dpi;
};

void PrintTo(const Frame& f, std::ostream* os) {
  *os << f.width << "x" << f.height << " at " << f.dpi << " DPI";
}

// A desktop: a bare X server ("") or one of Debian's window managers with its default frames.
using Desktop = std::string;

// One screen of the script: what draw_screen.py gets, and what a reader should see in it.
struct Screen {
  std::string name;
  std::string kind;  // training, complete, other
  std::string period;
  std::string event;
  std::vector<std::string> values;  // six; "" draws an empty box
  std::string condition;
  bool retry_row = false;
  std::vector<std::string> final_values;  // five; "" leaves a line empty
  std::string final_skill;
};

std::string json_text(const std::string& s) { return "\"" + s + "\""; }

std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_text(items[i]);
  return out + "]";
}

// Draws every screen into dir (one run of the script) and answers their paths by name.
std::map<std::string, fs::path> draw_screens(const fs::path& dir, const Frame& frame,
                                             const std::vector<Screen>& screens) {
  std::ostringstream json;
  std::map<std::string, fs::path> paths;
  json << "[";
  for (size_t i = 0; i < screens.size(); ++i) {
    const Screen& s = screens[i];
    paths[s.name] = dir / (s.name + ".png");
    json << (i ? "," : "") << "{\"out\":" << json_text(paths[s.name].string())
         << ",\"kind\":" << json_text(s.kind) << ",\"width\":" << frame.width
         << ",\"height\":" << frame.height << ",\"dpi\":" << frame.dpi;
    if (s.kind == "training") {
      json << ",\"period\":" << json_text(s.period) << ",\"event\":" << json_text(s.event)
           << ",\"values\":" << json_list(s.values) << ",\"condition\":" << json_text(s.condition)
           << ",\"value_row\":" << json_text(s.retry_row ? "retry" : "first");
    } else if (s.kind == "complete") {
      json << ",\"final_values\":" << json_list(s.final_values)
           << ",\"final_skill\":" << json_text(s.final_skill);
    }
    json << "}";
  }
  json << "]";
  tallivex_test::draw_screens(dir / "screens.json", json.str());
  return paths;
}

// Code points of a UTF-8 text (enough for comparing OCR texts).
std::u32string decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

// Levenshtein distance in code points: OCR of a Japanese text may miss one character.
size_t edit_distance(const std::string& a8, const std::string& b8) {
  const std::u32string a = decode(a8), b = decode(b8);
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t pos; (pos = text.find(sep, start)) != std::string::npos; start = pos + 1) {
    parts.push_back(text.substr(start, pos - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string echo(const std::vector<std::string>& values, const std::string& condition) {
  std::string line = "[";
  for (const auto& v : values) line += "\"" + v + "\", ";
  return line + "\"" + condition + "\"]\n";
}

// Modification time in nanoseconds, 0 when the file is missing.
int64_t mtime_ns(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::string work_folder_name() { return "vexscan-" + std::to_string(::geteuid()); }

// What a test changes before vexscan starts.
struct ScanSetup {
  fs::path tesseract = "/usr/bin/tesseract";  // what bin/Tesseract-OCR/tesseract links to
  std::string tmpdir;                         // TMPDIR as given; empty: a private one
  std::map<std::string, std::optional<std::string>> env;  // more of vexscan's environment
  std::function<void(const fs::path& base, const fs::path& work)> lay;  // last touches
  std::optional<fs::path> home;  // a folder standing in for the user's home (own_home.sh)
};

// A vexscan run in a fresh base folder laid out like the installed one.
class ScanRun {
 public:
  ScanRun(const XvfbServer& server, const std::string& log_path_arg, const ScanSetup& setup = {})
      : base_(std::make_unique<TempDir>()), temp_(std::make_unique<TempDir>()) {
    tallivex_test::lay_out_scanner_base(base(), setup.tesseract);
    const std::string tmpdir = setup.tmpdir.empty() ? temp_->path().string() : setup.tmpdir;
    work_ = base() / tmpdir / work_folder_name();  // a relative TMPDIR is below the base
    if (setup.lay) setup.lay(base(), work_);

    tallivex_test::RunOptions options;
    options.cwd = base().string();
    options.env["DISPLAY"] = server.display();
    options.env["TMPDIR"] = tmpdir;
    options.env["XDG_RUNTIME_DIR"] = std::nullopt;
    for (const auto& [name, value] : setup.env) options.env[name] = value;
    std::vector<std::string> argv;
    if (setup.home) {
      argv = {(tallivex_test::source_dir() / "tests/support/own_home.sh").string(),
              setup.home->string()};
    }
    argv.push_back((tallivex_test::build_dir() / "vexscan" / "vexscan").string());
    argv.push_back(log_path_arg);
    process_ = std::make_unique<ChildProcess>(argv, options);
  }

  const fs::path& base() const { return base_->path(); }
  fs::path work(const std::string& name) const { return work_ / name; }
  ChildProcess& process() { return *process_; }

  // Waits until standard output has grown by `line` (exactly) after `from` bytes.
  void expect_line_after(size_t from, const std::string& line) {
    const bool seen = wait_until([&] { return process_->out().size() >= from + line.size(); });
    ASSERT_TRUE(seen) << "no line " << line << "; output:\n"
                      << process_->out() << "\nerrors:\n"
                      << process_->err();
    // Give a second line, if any were to come, no chance to hide behind the first.
    EXPECT_EQ(process_->out().substr(from), line);
  }

  // Waits until `file` in the work folder was rewritten `polls` times: each rewrite is a poll.
  void wait_polls(const std::string& file, int polls) {
    for (int i = 0; i < polls; ++i) {
      const int64_t before = mtime_ns(work(file));
      ASSERT_TRUE(wait_until([&] { return mtime_ns(work(file)) != before; }))
          << file << " not rewritten; errors:\n"
          << process_->err();
    }
  }

  bool wait_until(const std::function<bool()>& pred) {
    return tallivex_test::wait_while_running(*process_, pred);
  }

 private:
  std::unique_ptr<TempDir> base_;
  std::unique_ptr<TempDir> temp_;
  fs::path work_;
  std::unique_ptr<ChildProcess> process_;
};

const XvfbServer& at_dpi(const XvfbServer& server, int dpi) {
  server.set_dpi(dpi);
  return server;
}

std::unique_ptr<WindowManager> start_desktop(const XvfbServer& server, const Desktop& desktop) {
  if (desktop.empty()) return nullptr;
  return std::make_unique<WindowManager>(server, desktop);
}

// The screens drawn for one window size, a private X server at the frame's DPI with the desktop
// on it, and the game showing the screen named `first` (in the window manager's frame).
struct GameScene {
  GameScene(const Frame& frame, const std::vector<Screen>& screens, const std::string& first,
            const Desktop& desktop = "")
      : png(draw_screens(dir.path(), frame, screens)),
        window_manager(start_desktop(at_dpi(server, frame.dpi), desktop)),
        game(server, png.at(first)) {
    if (window_manager) window_manager->wait_framed();
  }
  TempDir dir;
  std::map<std::string, fs::path> png;
  XvfbServer server;
  std::unique_ptr<WindowManager> window_manager;
  FakeGame game;
};

const std::vector<std::string> kValuesA = {"612", "1043", "587", "345", "2210", "1234"};
const std::vector<std::string> kValuesB = {"98", "1120", "703", "76", "1999", "456"};
const std::vector<std::string> kValuesC = {"640", "1188", "", "402", "2250", "1301"};
const std::vector<std::string> kFinal = {"1200", "987", "1103", "456", "805"};

// One training row of the log.
struct Row {
  std::string period;
  std::vector<std::string> values;
  std::string condition;
};

// The whole log of a run that wrote `rows` and then the completion row of kFinal and 1580.
std::string expected_log(const std::vector<Row>& rows) {
  std::string text = kLogHeader;
  for (const Row& row : rows) {
    text += row.period;
    for (const auto& v : row.values) text += "\t" + v;
    text += "\t" + row.condition + "\n";
  }
  text += "育成完了";
  for (const auto& v : kFinal) text += "\t" + v;
  return text + "\t1580\t\n";
}

std::vector<Screen> scripted_screens() {
  return {
      {"other", "other", "", "", {}, "", false, {}, ""},
      {"a", "training", "ジュニア級7月前半", "トレーニングの成果", kValuesA, "好調", false, {}, ""},
      {"a_best",
       "training",
       "ジュニア級7月後半",
       "友情トレーニング",
       kValuesA,
       "絶好調",
       false,
       {},
       ""},
      {"b_retry", "training", "クラシック級1月前半", "新年の抱負", kValuesB, "普通", true, {}, ""},
      {"c_no_power",
       "training",
       "クラシック級1月後半",
       "夏合宿(3年目)にて",
       kValuesC,
       "不調",
       false,
       {},
       ""},
      {"complete", "complete", "", "", {}, "", false, kFinal, "1580"},
  };
}

class ScanRunTest : public ::testing::TestWithParam<std::tuple<Frame, Desktop>> {};

// The whole road, on a bare server and in the frames of real window managers: other screen, A,
// A again, A with another condition, B at the lower row, a screen whose power cannot be read,
// the completion screen. Every row is exact, the period included, and so is the event.
TEST_P(ScanRunTest, ScriptedRunWritesTheLogAndEndsWithComplete) {
  const auto& [frame, desktop] = GetParam();
  GameScene scene(frame, scripted_screens(), "other", desktop);
  auto& png = scene.png;
  FakeGame& game = scene.game;

  TempDir logs;
  const fs::path log = logs / "out" / "run.tsv";
  fs::create_directories(log.parent_path());
  ScanRun run(scene.server, log.string());
  const std::string init = "Logging init. " + log.string() + "\n";
  run.expect_line_after(0, init);

  // Other screen: classified, nothing read.
  run.wait_polls("scr_head.png", 2);
  EXPECT_FALSE(fs::exists(run.work("scr_ikusei_event.txt")));
  EXPECT_FALSE(fs::exists(run.work("scr_season.png")));

  size_t out = init.size();
  game.show(png["a"]);
  run.expect_line_after(out, echo(kValuesA, "好調"));
  out = run.process().out().size();

  // The same screen again: the event file is rewritten on each poll, no row, no line.
  game.show(png["a"]);
  run.wait_polls("scr_ikusei_event.txt", 3);
  EXPECT_EQ(run.process().out().size(), out);

  game.show(png["a_best"]);
  run.expect_line_after(out, echo(kValuesA, "絶好調"));
  out = run.process().out().size();

  game.show(png["b_retry"]);
  run.expect_line_after(out, echo(kValuesB, "普通"));
  out = run.process().out().size();

  // Power unreadable: the poll ends there, so guts and the later crops are not made again.
  game.show(png["c_no_power"]);
  // A poll has seen the new screen once its event is in the file: a window manager may take a
  // while to show the new picture on a loaded machine, so no count of polls makes sure of it.
  const std::string kEventC = "夏合宿(3年目♪にて";
  ASSERT_TRUE(run.wait_until([&] {
    return read_file(run.work("scr_ikusei_event.txt")) == kEventC;
  })) << read_file(run.work("scr_ikusei_event.txt"));
  const int64_t guts_crop = mtime_ns(run.work("scr_status_men.png"));
  const int64_t condition_crop = mtime_ns(run.work("scr_status_con.png"));
  run.wait_polls("scr_status_pow.png", 2);
  EXPECT_EQ(mtime_ns(run.work("scr_status_men.png")), guts_crop);
  EXPECT_EQ(mtime_ns(run.work("scr_status_con.png")), condition_crop);
  EXPECT_EQ(run.process().out().size(), out);
  const std::string event_text = read_file(run.work("scr_ikusei_event.txt"));

  game.show(png["complete"]);
  const std::optional<int> code = run.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value()) << run.process().out();
  EXPECT_EQ(*code, 0) << run.process().err();
  EXPECT_EQ(run.process().out().substr(out), "Complete!\n");

  // The event file holds the last event shown, ")" turned into "♪".
  EXPECT_EQ(event_text, kEventC);

  // The log, byte for byte.
  EXPECT_EQ(read_file(log), expected_log({{"ジュニア級7月前半", kValuesA, "好調"},
                                          {"ジュニア級7月後半", kValuesA, "絶好調"},
                                          {"クラシック級1月前半", kValuesB, "普通"}}));
}

// Each window manager with its default frame: openbox (a title bar, a 1-pixel border and a
// handle below), fluxbox and icewm (title bars and borders of their own sizes).
INSTANTIATE_TEST_SUITE_P(Desktops, ScanRunTest,
                         ::testing::Combine(::testing::Values(Frame{640, 1138, 96},
                                                              Frame{720, 1280, 120}),
                                            ::testing::Values("", "openbox", "fluxbox", "icewm")),
                         [](const auto& info) {
                           const Frame& f = std::get<0>(info.param);
                           const Desktop& desktop = std::get<1>(info.param);
                           return std::to_string(f.width) + "x" + std::to_string(f.height) +
                                  "_dpi" + std::to_string(f.dpi) + "_" +
                                  (desktop.empty() ? "bare" : desktop);
                         });

// A window manager started while vexscan logs puts a frame around the game window, and one that
// ends takes it away again: each is followed from the next poll on, and every row stays exact.
TEST(ScanRunDesktop, AWindowManagerStartedOrEndedWhileLoggingIsFollowed) {
  const std::vector<std::string> values_d = {"455", "876", "1002", "613", "1520", "780"};
  const std::vector<Screen> screens = {
      {"a", "training", "ジュニア級7月前半", "トレーニングの成果", kValuesA, "好調", false, {}, ""},
      {"b", "training", "ジュニア級7月後半", "友情トレーニング", kValuesB, "普通", false, {}, ""},
      {"d", "training", "クラシック級1月前半", "新年の抱負", values_d, "不調", false, {}, ""},
      {"complete", "complete", "", "", {}, "", false, kFinal, "1580"},
  };
  GameScene scene(Frame{640, 1138, 96}, screens, "a");
  TempDir logs;
  const fs::path log = logs / "run.tsv";
  ScanRun run(scene.server, log.string());
  const std::string init = "Logging init. " + log.string() + "\n";
  run.expect_line_after(0, init);
  run.expect_line_after(init.size(), echo(kValuesA, "好調"));

  auto window_manager = std::make_unique<WindowManager>(scene.server, "openbox");
  window_manager->wait_framed();
  size_t out = run.process().out().size();
  scene.game.show(scene.png["b"]);
  run.expect_line_after(out, echo(kValuesB, "普通"));

  window_manager.reset();
  out = run.process().out().size();
  scene.game.show(scene.png["d"]);
  run.expect_line_after(out, echo(values_d, "不調"));
  EXPECT_EQ(read_file(run.work("scr_ikusei_event.txt")), "新年の抱負");

  scene.game.show(scene.png["complete"]);
  const std::optional<int> code = run.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value()) << run.process().out();
  EXPECT_EQ(*code, 0) << run.process().err();
  EXPECT_EQ(read_file(log), expected_log({{"ジュニア級7月前半", kValuesA, "好調"},
                                          {"ジュニア級7月後半", kValuesB, "普通"},
                                          {"クラシック級1月前半", values_d, "不調"}}));
}

// A log folder that is missing prints one "Error: " per set of values; a completion screen with
// four readable values writes nothing and the polls go on; once the folder exists the rows go
// into a file without a header.
TEST(ScanRunEdges, MissingLogFolderAndFourReadableFinalValues) {
  const std::vector<Screen> screens = {
      {"a", "training", "シニア級3月前半", "ファン感謝祭", kValuesA, "絶不調", false, {}, ""},
      {"four", "complete", "", "", {}, "", false, {"1200", "987", "", "456", "805"}, "1580"},
      {"complete", "complete", "", "", {}, "", false, kFinal, "1580"},
  };
  GameScene scene(Frame{700, 1250, 120}, screens, "a");
  auto& png = scene.png;
  FakeGame& game = scene.game;

  TempDir logs;
  const fs::path log = logs / "out" / "run.tsv";
  ScanRun run(scene.server, log.string());
  const std::string error = "Error: No such file or directory\n";
  run.expect_line_after(0, error);  // the header row

  run.expect_line_after(error.size(), error);  // the first row of values A
  const size_t out = 2 * error.size();
  run.wait_polls("scr_status_con.png", 3);
  EXPECT_EQ(run.process().out().size(), out) << run.process().out();

  fs::create_directories(log.parent_path());
  game.show(png["four"]);
  run.wait_polls("scr_status_comp.png", 3);
  EXPECT_FALSE(run.process().wait(0ms).has_value());
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(run.work("scr_status_comp_skill.png")));  // the poll ended before it
  EXPECT_EQ(run.process().out().size(), out);

  game.show(png["complete"]);
  const std::optional<int> code = run.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << run.process().err();
  EXPECT_EQ(run.process().out().substr(out), "Complete!\n");
  EXPECT_EQ(read_file(log), "育成完了\t1200\t987\t1103\t456\t805\t1580\t\n");
}

// Runs a shell script as the user nobody, as another user of the machine would.
void run_as_nobody(const std::string& script, const std::map<std::string, std::string>& vars) {
  tallivex_test::RunOptions options;
  for (const auto& [name, value] : vars) options.env[name] = value;
  const auto r = tallivex_test::run_process(
      {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-ec", script},
      options);
  ASSERT_EQ(r.exit_code, 0) << r.err;
}

// Another user makes the shared temporary folder's work folder first and leaves a link there
// to a file of ours: vexscan writes nothing through the link or into their folder, and reads
// the screen with its work folder in the cache folder of its home instead.
TEST(ScanRunSafety, AWorkFolderLaidByAnotherUserGivesWayToTheHomesCacheFolder) {
  const struct {
    const char* name;
    const char* attack;  // run by nobody; $W is the work folder's place, $T the victim's file
  } cases[] = {
      {"their folder with a link in it", "mkdir -m 777 \"$W\"; ln -s \"$T\" \"$W/scr_head.png\""},
      {"a link in the folder's place", "ln -s \"$(dirname \"$T\")\" \"$W\""},
  };
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir machine;  // a shared temporary folder like /tmp, and a folder of ours beside it
    fs::permissions(machine.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path shared = machine / "tmp";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(machine / "ours");
    const fs::path victim = machine / "ours" / "scr_head.png";
    tallivex_test::write_file(victim, "precious");
    const fs::path place = shared / work_folder_name();
    run_as_nobody(c.attack, {{"W", place.string()}, {"T", victim.string()}});
    fs::create_directory(machine / "home");

    TempDir logs;
    ScanSetup setup;
    setup.tmpdir = shared.string();
    setup.home = machine / "home";
    ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
    const fs::path fallback = machine / "home/.cache/vexscan";
    const std::string init = "Logging init. " + (logs / "run.tsv").string() + "\n";
    run.expect_line_after(0, init);
    run.expect_line_after(init.size(), echo(kValuesA, "好調"));
    EXPECT_EQ(read_file(fallback / "scr_ikusei_event.txt"), "トレーニングの成果");
    EXPECT_TRUE(fs::exists(fallback / "scr_head.png"));
    EXPECT_EQ(run.process().err(), "");
    EXPECT_EQ(read_file(victim), "precious");
    if (!fs::is_symlink(place)) {
      EXPECT_EQ(std::distance(fs::directory_iterator(place), fs::directory_iterator()), 1);
    }
  }
}

// A link at a crop's name inside our own work folder is not followed: the save fails and the
// file it points to stays as it was.
TEST(ScanRunSafety, ALinkInTheWorkFolderIsNotFollowed) {
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "other");
  TempDir elsewhere;
  const fs::path victim = elsewhere / "keep.txt";
  tallivex_test::write_file(victim, "precious");
  TempDir logs;
  ScanSetup setup;
  setup.lay = [&](const fs::path&, const fs::path& work) {
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    fs::create_symlink(victim, work / "scr_head.png");
  };
  ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
  const std::optional<int> code = run.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  const std::string err = run.process().err();
  EXPECT_EQ(err.rfind("cannot save crop image: ", 0), 0u) << err;
  EXPECT_NE(err.find("cannot open " + run.work("scr_head.png").string()), std::string::npos) << err;
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(run.work("scr_head.png")));
}

// Templates that cannot be read sit beside the real ones: a header claiming 60000 x 60000, a
// FIFO, a dangling link, a folder. Each is skipped and the training screen is still read.
TEST(ScanRunTemplates, UnreadableTemplatesAreSkippedAndTheScreenStillRead) {
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "a");
  TempDir logs;
  ScanSetup setup;
  setup.lay = [](const fs::path& base, const fs::path&) {
    const fs::path templates = base / "bin" / "templates";
    tallivex_test::write_file(templates / "ikusei_huge.png",
                              tallivex_test::png_claiming(60000, 60000));
    tallivex_test::write_file(templates / "complete_wide.png",
                              tallivex_test::png_claiming(20000, 1));
    ASSERT_EQ(::mkfifo((templates / "ikusei_x.png").c_str(), 0644), 0);
    fs::create_symlink(templates / "gone.png", templates / "complete_gone.png");
    fs::create_directory(templates / "ikusei_dir.png");
  };
  ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
  const std::string init = "Logging init. " + (logs / "run.tsv").string() + "\n";
  run.expect_line_after(0, init);
  run.expect_line_after(init.size(), echo(kValuesA, "好調"));
  EXPECT_EQ(run.process().err(), "");
}

// Tesseract fails on every picture while an old output file holds 612: no row is made of it;
// the reading stops as one whose output cannot be read.
TEST(ScanRunTesseract, AFailingRunDoesNotHandOnTheOldOutput) {
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "a");
  TempDir tools;
  const fs::path failing = tools / "tesseract";
  tallivex_test::write_file(failing, "#!/bin/sh\nexit 1\n");
  fs::permissions(failing, fs::perms::owner_all);
  TempDir logs;
  ScanSetup setup;
  setup.tesseract = failing;
  setup.lay = [](const fs::path&, const fs::path& work) {
    fs::create_directory(work);
    fs::permissions(work, fs::perms::owner_all);
    tallivex_test::write_file(work / "ret.txt", "612");
  };
  ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
  const std::optional<int> code = run.process().wait(kScanStepBound);
  ASSERT_TRUE(code.has_value()) << run.process().out();
  EXPECT_NE(*code, 0);
  const std::string err = run.process().err();
  EXPECT_EQ(err.rfind("REASON: ", 0), 0u) << err;
  EXPECT_NE(err.find("cannot open " + run.work("ret.txt").string()), std::string::npos) << err;
  EXPECT_EQ(run.process().out(), "Logging init. " + (logs / "run.tsv").string() + "\n");
  EXPECT_EQ(read_file(logs / "run.tsv"), kLogHeader);
}

// A relative TMPDIR: the work folder is found below the current folder and the Japanese texts
// are still read (the engine opens files by full path only). Every OCR run gets one thread:
// the Tesseract children see the limit, and vexscan itself starts no pool of OpenMP threads.
TEST(ScanRunEnvironment, RelativeTemporaryFolderAndOneOcrThread) {
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "a");
  TempDir tools;
  const fs::path limits = tools / "limits";
  const fs::path wrapper = tools / "tesseract";
  tallivex_test::write_file(wrapper, "#!/bin/sh\necho \"${OMP_THREAD_LIMIT-unset}\" >> " +
                                         limits.string() + "\nexec /usr/bin/tesseract \"$@\"\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  TempDir logs;
  ScanSetup setup;
  setup.tesseract = wrapper;
  setup.tmpdir = "tmp";
  ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
  const std::string init = "Logging init. " + (logs / "run.tsv").string() + "\n";
  run.expect_line_after(0, init);
  run.expect_line_after(init.size(), echo(kValuesA, "好調"));
  EXPECT_TRUE(fs::is_directory(run.base() / "tmp" / work_folder_name()));
  const std::string period = split(read_file(logs / "run.tsv"), '\n')[1].substr(0, 100);
  EXPECT_LE(edit_distance(split(period, '\t')[0], "ジュニア級7月前半"), 1u) << period;
  EXPECT_LE(edit_distance(read_file(run.work("scr_ikusei_event.txt")), "トレーニングの成果"), 1u);

  const std::vector<std::string> seen = split(read_file(limits), '\n');
  ASSERT_GE(seen.size(), 7u);  // six readings, then "" after the last line end
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], "1") << "run " << i;
  // The poll loop is all there is: a thread pool of the engine would show here.
  const auto threads = std::distance(
      fs::directory_iterator("/proc/" + std::to_string(run.process().pid()) + "/task"),
      fs::directory_iterator());
  EXPECT_EQ(threads, 1);
}

// Without the Japanese data every Japanese reading is empty; the engine's own complaints stay
// off standard error, and the values are still read.
TEST(ScanRunEnvironment, WithoutJapaneseDataTheTextsAreEmptyAndNothingIsSaid) {
  GameScene scene(Frame{640, 1168, 96}, scripted_screens(), "a");
  TempDir data;
  fs::create_symlink("/usr/share/tesseract-ocr/5/tessdata/eng.traineddata",
                     data / "eng.traineddata");
  TempDir logs;
  ScanSetup setup;
  setup.env["TESSDATA_PREFIX"] = data.path().string();
  ScanRun run(scene.server, (logs / "run.tsv").string(), setup);
  const std::string init = "Logging init. " + (logs / "run.tsv").string() + "\n";
  run.expect_line_after(0, init);
  run.expect_line_after(init.size(), echo(kValuesA, "好調"));
  run.wait_polls("scr_ikusei_event.txt", 3);
  EXPECT_EQ(run.process().err(), "");
  EXPECT_EQ(read_file(run.work("scr_ikusei_event.txt")), "");
  std::string row = "";
  for (const auto& v : kValuesA) row += "\t" + v;
  EXPECT_EQ(read_file(logs / "run.tsv"), std::string(kLogHeader) + row + "\t好調\n");
}

}  // namespace
