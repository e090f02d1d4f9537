// Fixtures shared by the vexdesk tests: a base folder to run commands in, and a recording
// event emitter.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "command.hpp"
#include "temp_dir.hpp"

namespace vexdesk_test {

// Runs each test with a fresh temporary folder as the current folder (the base folder of the
// commands) and puts the previous current folder back afterwards.
class BaseFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(base_.path());
  }
  void TearDown() override { std::filesystem::current_path(previous_); }

  const std::filesystem::path& base() const { return base_.path(); }
  std::filesystem::path out() const { return base_.path() / "out"; }
  std::filesystem::path make_out() const {
    std::filesystem::create_directories(out());
    return out();
  }

 private:
  tallivex_test::TempDir base_;
  std::filesystem::path previous_;
};

struct EmittedEvent {
  std::string name;
  std::string payload;
  std::chrono::steady_clock::time_point at;
};

// A thread-safe emitter that keeps every event. Its emitter stays valid after the recorder is
// gone (a detached thread may still emit).
class EventRecorder {
 public:
  host::Emitter emitter() const {
    return [shared = shared_](const std::string& name, const std::string& payload) {
      {
        const std::lock_guard lock(shared->mutex);
        shared->events.push_back({name, payload, std::chrono::steady_clock::now()});
      }
      shared->changed.notify_all();
    };
  }

  std::vector<EmittedEvent> events() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->events;
  }

  std::vector<std::string> payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const EmittedEvent& e : events())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }

  // Waits until `done` holds for the events so far, or the deadline passes (false).
  bool wait_until(const std::function<bool(const std::vector<EmittedEvent>&)>& done,
                  std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, deadline, [&] { return done(shared_->events); });
  }

  // Waits until `count` events named `name` have arrived.
  bool wait_for_count(const std::string& name, size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    return wait_until(
        [&](const std::vector<EmittedEvent>& events) {
          size_t n = 0;
          for (const EmittedEvent& e : events) n += e.name == name ? 1 : 0;
          return n >= count;
        },
        deadline);
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<EmittedEvent> events;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

}  // namespace vexdesk_test
