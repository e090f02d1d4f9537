// One whole training-screen poll against the fake game window with the real tesseract: where
// its time goes (capture, classification, crops and savers, each Tesseract run, each Japanese
// reading, the log and event files), and the whole read_screen for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture.hpp"
#include "classify.hpp"
#include "condition.hpp"
#include "fake_game.hpp"
#include "japanese_ocr.hpp"
#include "process.hpp"
#include "scanner.hpp"
#include "scanner_base.hpp"
#include "status_log.hpp"
#include "temp_dir.hpp"
#include "tesseract_digits.hpp"
#include "training_screen.hpp"
#include "value_checks.hpp"
#include "xvfb.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexscan;
using Clock = std::chrono::steady_clock;

// The game's 1080 x 1920 client area under the title bar's 30 rows (96 DPI): a 1080 x 1950 frame.
constexpr uint32_t kTitleRows = 30;

constexpr char kScreen[] = R"([{"out": "OUT", "kind": "training", "width": 1080,
  "height": 1920, "dpi": 96, "period": "クラシック級12月後半", "event": "夏合宿(3年目)にて",
  "values": ["612", "1043", "587", "345", "2210", "1234"], "condition": "好調"}])";

// A base folder laid out like the installed one, the drawn screen on a private X server, and
// vexscan's work folder; the process works in the base folder as vexscan does.
struct Scene {
  Scene() {
    tallivex_test::lay_out_scanner_base(base.path());
    fs::create_directories(work);
    fs::current_path(base.path());

    std::string description = kScreen;
    description.replace(description.find("OUT"), 3, (base.path() / "training.png").string());
    tallivex_test::draw_screens(base.path() / "screens.json", description);
    game = std::make_unique<tallivex_test::FakeGame>(server, base.path() / "training.png");
  }

  tallivex_test::TempDir base;
  std::string work = (base.path() / "work").string() + "/";
  std::string log = (base.path() / "run.tsv").string();
  tallivex_test::XvfbServer server;
  tallivex_test::ScopedDisplay display{server};
  std::unique_ptr<tallivex_test::FakeGame> game;
};

Scene& scene() {
  static Scene s;
  return s;
}

// Adds the time of one call to a named counter (ms); the counters are averaged per poll.
class Split {
 public:
  explicit Split(benchmark::State& state) : state_(state) {}
  template <class F>
  auto operator()(const std::string& name, F&& f) {
    const auto start = Clock::now();
    auto result = f();
    const std::chrono::duration<double, std::milli> took = Clock::now() - start;
    state_.counters[name].value += took.count();
    return result;
  }

 private:
  benchmark::State& state_;
};

// The training poll step by step, with the same calls in the same order as the reader.
void BM_TrainingPollSplit(benchmark::State& state) {
  Scene& s = scene();
  capture::Result<capture::CaptureDevice> device = capture::create_d3d_device();
  if (!device) {
    state.SkipWithError("no capture device");
    return;
  }
  recognize_file(s.work + "none.png");  // the engine is loaded once per process; not a poll's cost
  // Once a run as well: the first capture redirects the window and makes the shared segment.
  capture::capture_window(device.value(), capture::find_window(device.value()), kTitleRows);
  for (auto _ : state) {
    Split split(state);
    const capture::WindowHandle window =
        split("find_window", [&] { return capture::find_window(device.value()); });
    // Moved out of the result: a copy would add a second frame-sized allocation to the figure.
    const capture::CaptureImage frame = split("capture", [&] {
      return std::move(capture::capture_window(device.value(), window, kTitleRows).value());
    });
    const FrameGeometry g = make_geometry(frame.width, frame.height, 96);
    split("classify", [&] { return classify_screen(frame, g, s.work); });
    auto crop = [&](const CropRegion& r) {
      return split("crops_and_savers", [&] { return save_crop(frame, r, s.work); });
    };
    split("jpn_season", [&] { return ocr_text_windows(crop(season_region(g))); });
    const std::string event =
        split("jpn_event", [&] { return ocr_text_windows(crop(event_region(g))); });
    split("files", [&] {
      write_event_text(s.work, event);
      return 0;
    });
    const char* names[] = {"tess_spd", "tess_stm", "tess_pow", "tess_men", "tess_int", "tess_skl"};
    StatusValues v;
    std::string* texts[] = {&v.speed, &v.stamina, &v.power, &v.guts, &v.wisdom, &v.skill_pt};
    for (int i = 0; i < 6; ++i) {
      const std::string path = crop(value_region(static_cast<ValueField>(i), g, value_row(g)));
      *texts[i] = split(names[i], [&] { return ocr_digits_tesseract(path, s.work); });
    }
    v.condition = split("condition", [&] { return read_condition(crop(condition_region(g))); });
    split("files", [&] { return append_row(s.log, training_row("", v)); });
    if (!is_status_value(v.speed) || !is_skill_value(v.skill_pt) || v.condition.empty()) {
      state.SkipWithError("the screen was not read");
      break;
    }
  }
  for (auto& [name, counter] : state.counters) {
    counter = benchmark::Counter(counter.value / static_cast<double>(state.iterations()));
  }
}
BENCHMARK(BM_TrainingPollSplit)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program's own poll: read_screen on the training screen (values changing each time, so
// every poll reaches the append). Its time is the poll period once it exceeds 750 ms.
void BM_ReadScreenTrainingPoll(benchmark::State& state) {
  Scene& s = scene();
  capture::Result<capture::CaptureDevice> device = capture::create_d3d_device();
  if (!device) {
    state.SkipWithError("no capture device");
    return;
  }
  std::optional<StatusValues> last;
  // The echo lines would interleave with the report.
  std::ostringstream echoes;
  std::streambuf* const console = std::cout.rdbuf(echoes.rdbuf());
  read_screen(s.work, s.log, last, device.value());  // engine load and first files
  double total_ms = 0;
  for (auto _ : state) {
    last.reset();
    const auto start = Clock::now();
    read_screen(s.work, s.log, last, device.value());
    total_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  std::cout.rdbuf(console);
  const double poll_ms = total_ms / static_cast<double>(state.iterations());
  state.counters["poll_period_ms"] = std::max(static_cast<double>(kScanInterval.count()), poll_ms);
}
BENCHMARK(BM_ReadScreenTrainingPoll)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
