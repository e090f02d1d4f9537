// The screen reader's hot paths: the crops and savers of one training-screen poll, the
// classification against ten templates, and one Japanese text reading with the engine kept
// alive or made anew.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "classify.hpp"
#include "crop.hpp"
#include "geometry.hpp"
#include "japanese_ocr.hpp"
#include "process.hpp"
#include "temp_dir.hpp"
#include "training_screen.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vexscan;

constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1950;  // 1920 client rows under a 30-pixel title bar

// A frame with texture everywhere, so no region is a flat colour.
capture::CaptureImage busy_frame(uint32_t seed) {
  capture::CaptureImage f{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < f.pixels.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    f.pixels[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>((i / 4 % kWidth) / 4 + (state >> 28));
  }
  return f;
}

std::vector<CropRegion> training_poll_regions(const FrameGeometry& g) {
  std::vector<CropRegion> regions = {season_region(g), event_region(g)};
  for (ValueField f : {ValueField::kSpeed, ValueField::kStamina, ValueField::kPower,
                       ValueField::kGuts, ValueField::kWisdom, ValueField::kSkill}) {
    regions.push_back(value_region(f, g, value_row(g)));
  }
  regions.push_back(condition_region(g));
  return regions;
}

void BM_TrainingPollCropsAndSavers(benchmark::State& state) {
  tallivex_test::TempDir dir;
  const std::string work = dir.path().string() + "/";
  const capture::CaptureImage frame = busy_frame(1);
  const FrameGeometry g = make_geometry(kWidth, kHeight, 96);
  const std::vector<CropRegion> regions = training_poll_regions(g);
  for (auto _ : state) {
    for (const CropRegion& r : regions) benchmark::DoNotOptimize(save_crop(frame, r, work));
  }
  state.counters["crops"] = static_cast<double>(regions.size());
}
BENCHMARK(BM_TrainingPollCropsAndSavers)->Unit(benchmark::kMillisecond);

// The current folder becomes a temporary one holding bin/templates for the run.
class InFolder {
 public:
  InFolder() : previous_(fs::current_path()) { fs::current_path(dir_.path()); }
  ~InFolder() { fs::current_path(previous_); }
  std::string path() const { return dir_.path().string() + "/"; }

 private:
  tallivex_test::TempDir dir_;
  fs::path previous_;
};

void BM_ClassifyScreenTenTemplates(benchmark::State& state) {
  InFolder folder;
  const std::string work = folder.path();
  const FrameGeometry g = make_geometry(kWidth, kHeight, 96);
  fs::create_directories(kTemplatesFolder);
  for (uint32_t i = 0; i < 10; ++i) {
    save_crop(busy_frame(100 + i), head_region(g), work);
    const std::string name = (i < 5 ? "ikusei_" : "complete_") + std::to_string(i) + ".png";
    fs::copy_file(work + kHeadFile, fs::path(kTemplatesFolder) / name);
  }
  const capture::CaptureImage frame = busy_frame(1);
  for (auto _ : state) benchmark::DoNotOptimize(classify_screen(frame, g, work));
}
BENCHMARK(BM_ClassifyScreenTenTemplates)->Unit(benchmark::kMillisecond);

// An event crop as a poll writes it: a line of Japanese text, gray16, enlarged twice.
std::string event_crop(const std::string& work) {
  static constexpr char kScript[] = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
font = ImageFont.truetype("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 24)
im = Image.new("RGB", (640, 40), "white")
ImageDraw.Draw(im).text((8, 4), sys.argv[2], font=font, fill="black")
im.save(sys.argv[1])
)";
  const std::string screen = work + "screen.png";
  tallivex_test::run_process({"/usr/bin/python3", "-c", kScript, screen, "トレーニング　友情の絆"});
  const auto png = capture::read_png_rgba8(screen);
  if (!png.ok()) return {};
  const capture::CaptureImage frame{png.value().width, png.value().height, png.value().data};
  return save_crop(
      frame, {"event", "scr_ikusei_event.png", 0, 0, frame.width, frame.height, CropSaver::kGray16},
      work);
}

void BM_JapaneseOcrKeptEngine(benchmark::State& state) {
  tallivex_test::TempDir dir;
  const std::string path = event_crop(dir.path().string() + "/");
  recognize_file(path);  // the engine is loaded once, before the timed calls
  for (auto _ : state) benchmark::DoNotOptimize(ocr_text_windows(path));
}
BENCHMARK(BM_JapaneseOcrKeptEngine)->Unit(benchmark::kMillisecond);

void BM_JapaneseOcrFreshEngine(benchmark::State& state) {
  tallivex_test::TempDir dir;
  const std::string path = event_crop(dir.path().string() + "/");
  for (auto _ : state) {
    auto engine = create_ocr_engine();
    if (!engine) {
      state.SkipWithError("no Japanese data");
      break;
    }
    benchmark::DoNotOptimize(recognize_bitmap(*engine, path));
  }
}
BENCHMARK(BM_JapaneseOcrFreshEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
