// The page's log commands on a long status log, and the time from a row appended to the log to
// "logrefresh" emitted by the watcher.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "log_files.hpp"
#include "log_watcher.hpp"
#include "scanner_base.hpp"
#include "temp_dir.hpp"

namespace {

constexpr int kRows = 10000;
constexpr const char* kLog = "bench.tsv";

// A base folder with "out/bench.tsv" of a header and kRows rows, made the current folder.
struct BaseFolder {
  tallivex_test::TempDir dir;
  BaseFolder() {
    std::filesystem::create_directories(dir / "out");
    std::string text = tallivex_test::kLogHeader;
    for (int i = 0; i < kRows; ++i) {
      text += "ジュニア級" + std::to_string(i) + "\t" + std::to_string(100 + i % 900) +
              "\t250\t300\t180\t220\t" + std::to_string(i) + "\t好調\n";
    }
    tallivex_test::write_file(dir / "out" / kLog, text);
    std::filesystem::current_path(dir.path());
  }
};

BaseFolder& base_folder() {
  static BaseFolder folder;
  return folder;
}

void BM_GetFilelogLastline(benchmark::State& state) {
  base_folder();
  const std::string from = std::to_string(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(vexdesk::get_filelog_lastline(from, kLog));
}
// From the first line (the watcher's first read) and from the last (one appended row).
BENCHMARK(BM_GetFilelogLastline)->Arg(0)->Arg(kRows)->Unit(benchmark::kMillisecond);

void BM_GetFilelog(benchmark::State& state) {
  base_folder();
  for (auto _ : state) benchmark::DoNotOptimize(vexdesk::get_filelog(kLog));
}
BENCHMARK(BM_GetFilelog)->Unit(benchmark::kMillisecond);

// Rows appended the way the screen reader does (open with O_APPEND, one write, close); each
// sample is the time from the write to the "logrefresh" that carries the row.
void BM_AppendToLogRefresh(benchmark::State& state) {
  base_folder();
  // Every payload with its arrival time; the watcher may deliver two before this thread wakes.
  struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> payloads;
  };
  auto seen = std::make_shared<Seen>();
  auto watch = vexdesk::make_log_watch_state();
  vexdesk::start_logwatch(kLog, *watch, [seen](const std::string&, const std::string& payload) {
    const std::lock_guard lock(seen->mutex);
    seen->payloads.emplace_back(payload, std::chrono::steady_clock::now());
    seen->changed.notify_all();
  });
  std::vector<double> samples;
  int row = 0;
  for (auto _ : state) {
    const std::string text = "bench-row-" + std::to_string(row++) + "\t1\t2\t3\t4\t5\t6\t普通\n";
    size_t from = 0;
    {
      const std::lock_guard lock(seen->mutex);
      from = seen->payloads.size();
    }
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open((std::filesystem::path("out") / kLog).c_str(), O_WRONLY | O_APPEND);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      state.SkipWithError("append failed");
      break;
    }
    ::close(fd);
    std::unique_lock lock(seen->mutex);
    size_t found = 0;
    if (!seen->changed.wait_for(lock, std::chrono::seconds(5), [&] {
          for (size_t i = from; i < seen->payloads.size(); ++i) {
            if (seen->payloads[i].first.find(text) != std::string::npos) {
              found = i;
              return true;
            }
          }
          return false;
        })) {
      state.SkipWithError("no logrefresh");
      break;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(seen->payloads[found].second - start).count();
    samples.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
    // The second notification of the same append (the count alone) settles before the next.
    seen->changed.wait_for(lock, std::chrono::seconds(1),
                           [&] { return seen->payloads.size() >= found + 2; });
  }
  vexdesk::stop_logwatch(*watch);
  if (!samples.empty()) {
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["p90_ms"] = samples[samples.size() * 9 / 10];
    state.counters["max_ms"] = samples.back();
  }
}
BENCHMARK(BM_AppendToLogRefresh)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
