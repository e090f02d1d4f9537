// Capture of a 1080 x 1920 game window under Xvfb into the reader's 1080 x 1950 frame (the title
// bar's 30 rows above it): time and heap use per capture, with the
// server's shared memory and with plain reads, and with another window over half of the game;
// and the whole window as a screenshot captures it (with no window manager, its 1080 x 1920).
// Goal: at most 15 ms and one frame-sized allocation per capture.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

#include "capture.hpp"
#include "fake_game.hpp"
#include "temp_dir.hpp"
#include "test_png.hpp"
#include "x_client.hpp"
#include "xvfb.hpp"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_allocations{0};

}  // namespace

// Every heap allocation of the program passes here, so a capture's share can be counted.
void* operator new(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_bytes.fetch_add(size, std::memory_order_relaxed);
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined into callers, GCC would flag the free() of a new'd pointer.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace tallivex_test;

constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1920;
constexpr uint32_t kTitleRows = 30;  // the reader's frame at 96 DPI: 1080 x 1950

enum class Mode { kShm, kPlain, kCovered };

// A server with the game on it and a device that has found the window, made once per mode.
struct Scene {
  explicit Scene(Mode mode)
      : server(mode == Mode::kPlain ? std::vector<std::string>{"-extension", "MIT-SHM"}
                                    : std::vector<std::string>{}) {
    const auto png = dir / "game.png";
    write_test_png(png, kWidth, kHeight, [](uint32_t x, uint32_t y) {
      return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 128, 255};
    });
    game = std::make_unique<FakeGame>(server, png);
    if (mode == Mode::kCovered) {
      cover = std::make_unique<XClient>(server);
      cover->cover(kWidth / 2, 0, kWidth, kHeight, 0x336699);
    }
    const ScopedDisplay display(server);
    auto made = capture::create_d3d_device();
    if (!made) throw std::runtime_error(made.error().description());
    device = std::make_unique<capture::CaptureDevice>(std::move(made.value()));
    window = capture::find_window(*device);
    // The first capture redirects the window and sets up the shared segment; the poll loop
    // lives in the steady state.
    if (!capture::capture_window(*device, window, kTitleRows)) {
      throw std::runtime_error("no capture");
    }
  }
  XvfbServer server;
  TempDir dir;
  std::unique_ptr<FakeGame> game;
  std::unique_ptr<XClient> cover;
  std::unique_ptr<capture::CaptureDevice> device;
  capture::WindowHandle window = 0;
};

Scene& scene(Mode mode) {
  static std::map<Mode, std::unique_ptr<Scene>> scenes;
  auto& s = scenes[mode];
  if (!s) s = std::make_unique<Scene>(mode);
  return *s;
}

// The reader's frame, or (whole) the screenshot's capture on the same device.
void BM_CaptureWindow(benchmark::State& state, Mode mode, bool whole) {
  Scene& s = scene(mode);
  g_bytes = 0;
  g_allocations = 0;
  for (auto _ : state) {
    g_counting = true;
    auto image = whole ? capture::capture_whole_window(*s.device, s.window)
                       : capture::capture_window(*s.device, s.window, kTitleRows);
    g_counting = false;
    if (!image) {
      state.SkipWithError(image.error().description().c_str());
      break;
    }
    benchmark::DoNotOptimize(image.value().pixels.data());
  }
  state.counters["bytes_per_capture"] =
      benchmark::Counter(static_cast<double>(g_bytes.load()), benchmark::Counter::kAvgIterations);
  state.counters["allocs_per_capture"] = benchmark::Counter(
      static_cast<double>(g_allocations.load()), benchmark::Counter::kAvgIterations);
  state.counters["frame_bytes"] = double{kWidth} * (kHeight + (whole ? 0 : kTitleRows)) * 4;
}

BENCHMARK_CAPTURE(BM_CaptureWindow, shm, Mode::kShm, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CaptureWindow, plain, Mode::kPlain, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CaptureWindow, covered_shm, Mode::kCovered, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CaptureWindow, whole_shm, Mode::kShm, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
