/*
 * Tests the log watcher. start_logwatch watches the base folder's "out" folder for one log name
 * and keeps the read position in the shared LogWatchState. Each change to that name makes a
 * "logrefresh" payload, which EventRecorder's emitter captures: the line count, a newline, then
 * any rows not yet sent. on_log_change is also driven directly with hand-built ChangeEvent and
 * WatchError results, to pin how a single change is judged. watch_folder is called directly to see
 * the error that a vanished folder gives. stop_logwatch clears the watcher and runs in TearDown,
 * so no watch is left running after a test.
 */
#include "log_watcher.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "desk_fixture.hpp"

namespace vexdesk {
namespace {

using tallivex_test::write_file;
using vexdesk_test::BaseFolderTest;
using vexdesk_test::EmittedEvent;
using vexdesk_test::EventRecorder;

// A header row with multibyte field names; as the first line it is counted like any other row.
constexpr const char* kHeader = "時期\tスピード\tスタミナ\n";

// Appends the way the screen reader does: open, one write, close.
void append(const std::filesystem::path& path, const std::string& text) {
  // The single write followed by close gives the watcher a written and a closed notification,
  // which the tests count as two refreshes.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  // ASSERT inside a void helper returns only from the helper; the calling test goes on and its
  // later expectations show the failure.
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// Writes the whole file elsewhere and renames it onto `path`, so it appears with its content.
void replace_atomically(const std::filesystem::path& path, const std::string& text) {
  // Two parent_path steps put the temporary file in the base folder, outside the watched log
  // folder, so writing it raises no event; only the rename lands in the watched folder.
  const auto temp = path.parent_path().parent_path() / "replacement.tmp";
  write_file(temp, text);
  std::filesystem::rename(temp, path);
}

// The watcher thread updates the position, so the count is read under the position's own lock.
uint64_t count_of(const LogWatchState& state) {
  const std::lock_guard lock(state.logno->lock);
  return state.logno->value.lines;
}

class LogWatcherTest : public BaseFolderTest {
 protected:
  // The watch is stopped before the base fixture's own teardown runs.
  void TearDown() override {
    stop_logwatch(*state_);
    BaseFolderTest::TearDown();
  }

  void start(const std::string& name) { start_logwatch(name, *state_, recorder_.emitter()); }

  std::vector<std::string> refreshes() const { return recorder_.payloads(kLogRefreshEvent); }

  // Waits for `n` "logrefresh" events and answers the first n payloads.
  std::vector<std::string> wait_refreshes(size_t n) const {
    // The EXPECT only reports a timeout, and the test goes on with whatever arrived; the list is
    // cut to the first n because further notifications may already have added more payloads.
    EXPECT_TRUE(recorder_.wait_for_count(kLogRefreshEvent, n)) << "only " << refreshes().size();
    std::vector<std::string> all = refreshes();
    all.resize(std::min(all.size(), n));
    return all;
  }

  // Each test gets a fresh state, so its count starts at 0 and it has no watcher.
  std::shared_ptr<LogWatchState> state_ = make_log_watch_state();
  EventRecorder recorder_;
};

// With no watch running, stop only prints its line; the count stays 0 and the watcher stays null.
TEST_F(LogWatcherTest, StopWithoutAWatchOnlyWritesItsLine) {
  testing::internal::CaptureStdout();
  stop_logwatch(*state_);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "logwatch: stopped\n");
  EXPECT_EQ(count_of(*state_), 0u);
  EXPECT_EQ(state_->watcher, nullptr);
}

TEST_F(LogWatcherTest, FirstChangeSendsTheWholeLogThenRepeatsSendTheCountAlone) {
  write_file(make_out() / "log.tsv", std::string(kHeader) + "1月\t100\t90\n");
  testing::internal::CaptureStdout();
  start("log.tsv");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "logwatch: watching " + base().string() + "/out\n");
  ASSERT_NE(state_->watcher, nullptr);

  // One append gives two notifications (written, closed): the rows, then the count alone.
  append(out() / "log.tsv", "2月\t110\t95\n");
  // The 2 existing lines plus 1 appended give count 3 with all three rows; the close notification
  // then finds nothing new and sends "3\n" alone.
  EXPECT_EQ(wait_refreshes(2),
            (std::vector<std::string>{std::string("3\n") + kHeader + "1月\t100\t90\n2月\t110\t95\n",
                                      "3\n"}));
  EXPECT_EQ(count_of(*state_), 3u);

  append(out() / "log.tsv", "3月\t120\t99\n");
  const auto next = wait_refreshes(4);
  ASSERT_EQ(next.size(), 4u);
  EXPECT_EQ(next[2], "4\n3月\t120\t99\n");
  EXPECT_EQ(next[3], "4\n");
  EXPECT_EQ(count_of(*state_), 4u);
}

// A log already bigger than the page takes at once when the watch starts: its lines are counted,
// and only the rows appended after the start are sent.
TEST_F(LogWatcherTest, ALogAlreadyBigAtTheStartSendsOnlyTheRowsAppendedAfter) {
  std::string big = kHeader;
  size_t lines = 1;
  // The loop stops at the first size above the bound; lines starts at 1 for the header and gains
  // one for each row, so it ends equal to the log's line count.
  for (; big.size() <= kMostChartedLogBytes; ++lines) big += "1月\t100\t90\n";
  write_file(make_out() / "log.tsv", big);
  start("log.tsv");
  append(out() / "log.tsv", "2月\t110\t95\n");
  // The appended row makes the count lines + 1, and the payload carries only that row.
  const std::string count = std::to_string(lines + 1) + "\n";
  EXPECT_EQ(wait_refreshes(2), (std::vector<std::string>{count + "2月\t110\t95\n", count}));
  EXPECT_EQ(count_of(*state_), lines + 1);
}

// A new file, a name that differs only in case, and a same-named file in a sub-folder are all
// written before the watched log.
TEST_F(LogWatcherTest, OtherFilesSubFoldersAndOtherCaseAreIgnored) {
  write_file(make_out() / "log.tsv", "h\n");
  start("log.tsv");
  append(out() / "other.tsv", "x\n");
  append(out() / "LOG.tsv", "x\n");
  std::filesystem::create_directory(out() / "sub");
  append(out() / "sub" / "log.tsv", "x\n");
  append(out() / "log.tsv", "A\n");
  const auto got = wait_refreshes(2);
  // The first two payloads both come from the log.tsv append, so none of the earlier writes sent
  // anything.
  EXPECT_EQ(got, (std::vector<std::string>{"2\nh\nA\n", "2\n"}));
}

TEST_F(LogWatcherTest, RenamesOntoAndAwayFromTheWatchedName) {
  make_out();
  start("log.tsv");
  replace_atomically(out() / "log.tsv", "h\nA\nB\n");
  // The rename onto the name brings the whole three-line file in one refresh.
  EXPECT_EQ(wait_refreshes(1), std::vector<std::string>{"3\nh\nA\nB\n"});
  EXPECT_EQ(count_of(*state_), 3u);

  // Moved away: the read finds no file, sends the empty text and keeps the count.
  std::filesystem::rename(out() / "log.tsv", out() / "away.tsv");
  const auto got = wait_refreshes(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], "");
  EXPECT_EQ(count_of(*state_), 3u);

  // A shorter log under the name: the count line alone, and the count drops.
  replace_atomically(out() / "log.tsv", "h\n");
  // The new log has one line, fewer than the three counted, so no rows are sent and the count
  // follows the file down to 1.
  const auto shorter = wait_refreshes(3);
  ASSERT_EQ(shorter.size(), 3u);
  EXPECT_EQ(shorter[2], "1\n");
  EXPECT_EQ(count_of(*state_), 1u);
}

TEST_F(LogWatcherTest, RemovingTheWatchedFileTriggersNothing) {
  write_file(make_out() / "log.tsv", "h\n");
  start("log.tsv");
  std::filesystem::remove(out() / "log.tsv");
  replace_atomically(out() / "log.tsv", "h\nA\n");
  // Had the removal sent a refresh, the first payload would be the empty text of a missing log
  // instead of these two lines.
  EXPECT_EQ(wait_refreshes(1), std::vector<std::string>{"2\nh\nA\n"});
}

TEST_F(LogWatcherTest, StartingAgainEndsTheFirstWatchAndResetsTheCount) {
  write_file(make_out() / "a.tsv", "h\n");
  write_file(out() / "b.tsv", "h\nB1\n");
  start("a.tsv");
  append(out() / "a.tsv", "A1\n");
  EXPECT_EQ(wait_refreshes(2), (std::vector<std::string>{"2\nh\nA1\n", "2\n"}));
  EXPECT_EQ(count_of(*state_), 2u);

  testing::internal::CaptureStdout();
  start("b.tsv");
  const std::string console = testing::internal::GetCapturedStdout();
  // The restart sets the count back to 0 at once, before any event arrives.
  EXPECT_EQ(count_of(*state_), 0u);
  EXPECT_EQ(console, "logwatch: watching " + base().string() + "/out\n");

  append(out() / "a.tsv", "A2\n");
  append(out() / "b.tsv", "B2\n");
  const auto got = wait_refreshes(4);
  ASSERT_EQ(got.size(), 4u);
  // Because the count restarted at 0, b.tsv's first refresh carries all three of its lines; the A2
  // append to a.tsv sends nothing.
  EXPECT_EQ(got[2], "3\nh\nB1\nB2\n");
  EXPECT_EQ(got[3], "3\n");
}

// The log folder is found by the base folder's own bytes, also when they are not UTF-8: no
// look-alike folder is made beside it, and the log's rows arrive.
TEST_F(LogWatcherTest, WatchesTheLogOfABaseFolderWhoseNameIsNotUtf8) {
  const std::filesystem::path odd = base() / "b\xFF\xFEse";
  std::filesystem::create_directories(odd / "out");
  write_file(odd / "out" / "log.tsv", "h\n");
  std::filesystem::current_path(odd);
  testing::internal::CaptureStdout();
  start("log.tsv");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "logwatch: watching " + base().string() + "/b\uFFFD\uFFFDse/out\n");
  append(odd / "out" / "log.tsv", "A\n");
  EXPECT_EQ(wait_refreshes(1), std::vector<std::string>{"2\nh\nA\n"});
  // Listing the base folder shows whether a folder was made under the replaced, look-alike name.
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(base())) {
    beside.push_back(entry.path().filename().native());
  }
  EXPECT_EQ(beside, std::vector<std::string>{"b\xFF\xFEse"});
}

TEST_F(LogWatcherTest, StopEndsTheWatch) {
  write_file(make_out() / "log.tsv", "h\n");
  start("log.tsv");
  stop_logwatch(*state_);
  EXPECT_EQ(state_->watcher, nullptr);
  // A second watch on another name proves events flow; the stopped one sends nothing.
  EventRecorder other;
  auto second = make_log_watch_state();
  // A second watch on the same folder, with its own state and recorder, shows that events are
  // still delivered.
  start_logwatch("marker.tsv", *second, other.emitter());
  append(out() / "log.tsv", "A\n");
  append(out() / "marker.tsv", "m\n");
  // marker.tsv is appended after log.tsv, and the test takes the marker's refresh as the point by
  // which a live watch on log.tsv would also have sent.
  ASSERT_TRUE(other.wait_for_count(kLogRefreshEvent, 1));
  stop_logwatch(*second);
  EXPECT_TRUE(refreshes().empty());
}

TEST_F(LogWatcherTest, StartCreatesTheLogFolder) {
  ASSERT_FALSE(std::filesystem::exists(out()));
  start("log.tsv");
  EXPECT_TRUE(std::filesystem::is_directory(out()));
  EXPECT_NE(state_->watcher, nullptr);
  append(out() / "log.tsv", "h\n");
  // The folder made by start is watched at once: the first row written to a new log comes back as
  // a payload ending in a newline.
  EXPECT_EQ(wait_refreshes(1).at(0).back(), '\n');
}

// Stopping never waits for a callback that is running: it finishes on its own thread later.
TEST_F(LogWatcherTest, StopDoesNotWaitForARunningCallback) {
  write_file(make_out() / "log.tsv", "h\n");
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool released = false;
    std::vector<std::string> payloads;
  };
  // The callback holds its own shared_ptr to the gate, so the gate outlives the test's local
  // variables for as long as the watcher keeps the callback.
  auto gate = std::make_shared<Gate>();
  // The emitter reports that it has entered, then blocks until the test sets released, holding a
  // callback in the middle of its run.
  start_logwatch("log.tsv", *state_, [gate](const std::string&, const std::string& payload) {
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->cv.notify_all();
    gate->cv.wait(lock, [&] { return gate->released; });
    gate->payloads.push_back(payload);
    gate->cv.notify_all();
  });
  append(out() / "log.tsv", "A\n");
  {
    std::unique_lock lock(gate->mutex);
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
  }
  // Stop runs on its own thread, so a stop that waited for the callback times out after 10 seconds
  // instead of hanging the test.
  auto stopped = std::async(std::launch::async, [this] { stop_logwatch(*state_); });
  const bool returned = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  {
    const std::lock_guard lock(gate->mutex);
    // The release comes after the wait in either outcome, so a stop that did wait is let go too,
    // and the future can finish before it is destroyed.
    gate->released = true;
  }
  gate->cv.notify_all();
  EXPECT_TRUE(returned) << "stop waited for the callback";
  // The callback that was running completes and delivers its payload.
  std::unique_lock lock(gate->mutex);
  ASSERT_TRUE(
      gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return !gate->payloads.empty(); }));
  EXPECT_EQ(gate->payloads.at(0), "2\nh\nA\n");
}

// A removed log folder ends the watch; its end comes as the watcher's error, naming the folder,
// and the watcher line of the log watcher carries it.
// A log folder moved away counts as gone too: following it would watch a folder that is no
// longer "<base>/out".
TEST_F(LogWatcherTest, ARemovedOrMovedLogFolderEndsTheWatchWithAnError) {
  struct Case {
    const char* what;
    std::function<void()> take_away;
  };
  const Case cases[] = {
      {"removed", [&] { std::filesystem::remove_all(out()); }},
      {"moved away", [&] { std::filesystem::rename(out(), base() / "out.away"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the rename in the previous case left behind, so out() can be renamed again, and
    // make_out rebuilds the folder the previous case took away.
    std::filesystem::remove_all(base() / "out.away");
    make_out();
    struct Seen {
      std::mutex mutex;
      std::condition_variable cv;
      std::vector<ChangeResult> results;
    };
    auto seen = std::make_shared<Seen>();
    auto watched = watch_folder(out().string(), [seen](const ChangeResult& result) {
      const std::lock_guard lock(seen->mutex);
      seen->results.push_back(result);
      seen->cv.notify_all();
    });
    // On success the variant holds the watcher; watched stays alive until the end of this
    // iteration, while the folder is taken away.
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<FileWatcher>>(watched));
    c.take_away();
    std::unique_lock lock(seen->mutex);
    ASSERT_TRUE(seen->cv.wait_for(lock, std::chrono::seconds(10), [&] {
      // Waits for the last result to be an error, since changes from the removal may come before
      // it.
      return !seen->results.empty() && std::holds_alternative<WatchError>(seen->results.back());
    }));
    const std::string debug = std::get<WatchError>(seen->results.back()).debug;
    EXPECT_EQ(debug,
              "Error { kind: Generic(\"the watch ended: the watched folder is gone\"), paths: [\"" +
                  out().string() + "\"] }");
    lock.unlock();

    testing::internal::CaptureStdout();
    // Passing the same error into on_log_change prints "logwatch error: " followed by the debug
    // text, and emits no refresh.
    on_log_change(seen->results.back(), "log.tsv", *state_->logno, recorder_.emitter());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "logwatch error: " + debug + "\n");
    EXPECT_TRUE(refreshes().empty());
  }
}

TEST_F(LogWatcherTest, AWatchThatFailsKeepsNoWatcher) {
  // A plain file where the log folder should be stops the folder from being made, so the watch
  // fails.
  write_file(base() / "out", "a file where the folder should be");
  testing::internal::CaptureStdout();
  start("log.tsv");
  const std::string console = testing::internal::GetCapturedStdout();
  // rfind from position 0 can only match at the start, so this is a prefix check; the OS error
  // code is left open.
  EXPECT_EQ(console.rfind("logwatch: watch failed Error { kind: Io(Os { code: ", 0), 0u) << console;
  EXPECT_NE(console.find(base().string() + "/out"), std::string::npos) << console;
  EXPECT_EQ(state_->watcher, nullptr);
  EXPECT_EQ(count_of(*state_), 0u);
}

TEST_F(LogWatcherTest, ChangeCallbackDecidesByTheFirstMatchingPath) {
  write_file(make_out() / "log.tsv", "h\nA\n");
  const std::string dir = out().string();
  SharedReadPosition logno;
  struct Case {
    ChangeResult result;
    std::vector<std::string> expected;
    const char* console;
  };
  // Each case starts from a zeroed position, so the console line shows logno=0 and a read sends
  // the whole two-line log.
  const std::string changed = "logwatch: file changed, current logno=0\n";
  const Case cases[] = {
      {ChangeEvent{ChangeKind::kModify, {dir + "/other", dir + "/log.tsv"}},
       {"2\nh\nA\n"},
       changed.c_str()},
      {ChangeEvent{ChangeKind::kCreate, {dir + "/log.tsv"}}, {"2\nh\nA\n"}, changed.c_str()},
      // The first matching path decides: a removal of it does nothing.
      {ChangeEvent{ChangeKind::kRemove, {dir + "/log.tsv", dir + "/log.tsv"}}, {}, ""},
      {ChangeEvent{ChangeKind::kOther, {dir + "/log.tsv"}}, {}, ""},
      {ChangeEvent{ChangeKind::kModify, {dir + "/log.tsv\xFF", dir + "/", dir + "/log"}}, {}, ""},
      {WatchError{"Error { kind: Generic(\"x\"), paths: [] }"},
       {},
       "logwatch error: Error { kind: Generic(\"x\"), paths: [] }\n"},
  };
  for (const Case& c : cases) {
    EventRecorder recorder;
    // The position is used on this thread only, so it is reset here without taking its lock.
    logno.value = {};
    testing::internal::CaptureStdout();
    on_log_change(c.result, "log.tsv", logno, recorder.emitter());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(recorder.payloads(kLogRefreshEvent), c.expected);
  }
}

TEST_F(LogWatcherTest, AFailingEmitterDoesNotStopTheWatch) {
  write_file(make_out() / "log.tsv", "h\n");
  auto calls = std::make_shared<std::atomic<int>>(0);
  start_logwatch("log.tsv", *state_, [calls](const std::string&, const std::string&) {
    ++*calls;
    throw std::runtime_error("no listener");
  });
  append(out() / "log.tsv", "A\n");
  append(out() / "log.tsv", "B\n");
  // Both appends are read although every emit fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Each append makes two notifications, so four emits are expected; the loop polls, as a throwing
  // emitter gives no other signal, and count 3 is h, A and B.
  while (calls->load() < 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(calls->load(), 4);
  EXPECT_EQ(count_of(*state_), 3u);
}

}  // namespace
}  // namespace vexdesk
