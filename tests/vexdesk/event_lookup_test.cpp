/*
 * Tests the event lookup against a local HTTP server. It covers percent_encode,
 * get_eventvalue_with with a setup holding a server URL and a function that gives the event text
 * file's path, the timeouts, http_get, the default setup and the once-a-second poller. The fixture
 * makes a temporary vexscan folder, routes the event path to a 200 answer with kResult, and writes
 * the event file with a chosen modification time. Each test checks which request targets the
 * server saw and whether the body or the empty text came back.
 */
#include "event_lookup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "desk_fixture.hpp"
#include "http_get.hpp"
#include "http_server.hpp"

namespace vexdesk {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using tallivex_test::HttpReply;
using tallivex_test::HttpServer;
using tallivex_test::reply_with;
using tallivex_test::respond;
using tallivex_test::write_file;

constexpr const char* kEventPath = "/archives/tallivex/api/event.php";
// The body is compared as raw text, so the escaped newline inside the JSON stays as two
// characters.
constexpr const char* kResult =
    R"({"eventName":"夏合宿","events":[{"select":"A","value":"x\\ny"}]})";

// Letters, digits and "-._~" pass through unchanged. Every other byte becomes %XX in upper-case
// hex, including NUL and each byte of a multi-byte UTF-8 character.
TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  struct Case {
    std::string text;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {" a b ", "%20a%20b%20"},
      {"+&=?/%#", "%2B%26%3D%3F%2F%25%23"},
      {"日本", "%E6%97%A5%E6%9C%AC"},
      {std::string("\0\n\xFF", 3), "%00%0A%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_encode(c.text), c.encoded) << c.text;
}

class EventLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp_ / "vexscan");
    server_.route(kEventPath, reply_with(respond(200, kResult)));
  }

  std::string event_file() const { return (temp_ / "vexscan" / "scr_ikusei_event.txt").string(); }

  EventLookupSetup setup() const {
    // The path function always gives the file's path, whether or not the file exists, so a missing
    // file is tested through the lookup itself.
    return {server_.base_url(), [file = event_file()] { return std::optional(file); }};
  }

  // Writes the event text file and sets its modification time to now + `age_offset` seconds.
  void write_event(const std::string& text, int64_t age_offset) const {
    write_file(event_file(), text);
    set_mtime(std::time(nullptr) + age_offset);
  }

  void set_mtime(std::time_t when) const {
    // The first entry sets the access time and the second the modification time. The modification
    // time gets 0.9 s past the whole second: with now = 1000 and an offset of -1 it is 999.9,
    // which freshness must count by whole second.
    const timespec times[2] = {{when, 0}, {when, 900'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, event_file().c_str(), times, 0), 0);
  }

  std::string lookup(const std::string& musumename, const std::string& eventname, bool force) {
    return get_eventvalue_with(setup(), musumename, eventname, force);
  }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

  // musumename is always sent, empty or not, after kwd.
  static std::string target(const std::string& kwd, const std::string& name = "") {
    return std::string(kEventPath) + "?kwd=" + kwd + "&musumename=" + name;
  }

  tallivex_test::TempDir temp_;
  HttpServer server_;
};

// The table shows the rules. Without force, a request is sent only for a fresh or future-dated
// file. A non-empty eventname is then the keyword, and otherwise the file's text, trailing newline
// included as %0A. With force, a non-empty eventname is sent even when the file is missing or
// stale, and an empty one falls back to the file's text. An empty file, or one that is not UTF-8,
// gives nothing to send.
TEST_F(EventLookupTest, KeywordTable) {
  enum class File { kMissing, kStale, kFresh, kFuture, kEmpty, kNotUtf8 };
  struct Case {
    File file;
    bool force;
    const char* eventname;
    const char* kwd;  // nullptr: no request, empty answer
  };
  const Case cases[] = {
      {File::kMissing, false, "", nullptr},
      {File::kMissing, false, "名前", nullptr},
      {File::kMissing, true, "名前", "%E5%90%8D%E5%89%8D"},
      {File::kMissing, true, "", nullptr},
      {File::kStale, false, "", nullptr},
      {File::kStale, false, "x", nullptr},
      {File::kStale, true, "x", "x"},
      {File::kStale, true, "", "%E5%A4%8F%20%E5%90%88%E5%AE%BF%0A"},
      {File::kFresh, false, "", "%E5%A4%8F%20%E5%90%88%E5%AE%BF%0A"},
      {File::kFresh, false, " x ", "%20x%20"},
      {File::kFuture, false, "", "%E5%A4%8F%20%E5%90%88%E5%AE%BF%0A"},
      {File::kEmpty, true, "", nullptr},
      {File::kEmpty, false, "y", "y"},
      {File::kNotUtf8, true, "", nullptr},
  };
  for (const Case& c : cases) {
    // The file from the previous case is removed first, so kMissing really has no file.
    std::filesystem::remove(event_file());
    switch (c.file) {
      case File::kMissing:
        break;
      case File::kStale:
        write_event("夏 合宿\n", -2);
        break;
      case File::kFresh:
        write_event("夏 合宿\n", 0);
        break;
      case File::kFuture:
        write_event("夏 合宿\n", 3600);
        break;
      case File::kEmpty:
        write_event("", 0);
        break;
      case File::kNotUtf8:
        write_event("\xFF\xFE", 0);
        break;
    }
    // Counting the requests before the lookup lets each case check only its own request.
    const size_t before = server_.requests().size();
    const std::string answer = lookup("", c.eventname, c.force);
    const auto sent = targets();
    if (c.kwd == nullptr) {
      EXPECT_EQ(answer, "") << c.eventname;
      EXPECT_EQ(sent.size(), before) << "no request for " << static_cast<int>(c.file);
    } else {
      EXPECT_EQ(answer, kResult);
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back(), target(c.kwd)) << static_cast<int>(c.file);
    }
  }
}

// With the fixed 0.9 s fraction, an offset of 0 or -1 counts as fresh, and -2 or -60 counts as
// stale.
TEST_F(EventLookupTest, FreshMeansThisWholeSecondOrTheOneBefore) {
  write_event("e", 0);
  struct Case {
    int64_t offset;
    bool fresh;
  };
  for (const Case c : {Case{0, true}, Case{-1, true}, Case{-2, false}, Case{-60, false}}) {
    // Retried when the clock's second turns during the call, which would move the boundary.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const std::time_t now = std::time(nullptr);
      set_mtime(now + c.offset);
      const std::string answer = lookup("", "", false);
      // If the clock's second turned during the call, the result is dropped and the case is tried
      // again. If all five attempts turn, the case checks nothing.
      if (std::time(nullptr) != now) continue;
      EXPECT_EQ(answer, c.fresh ? kResult : "") << c.offset;
      break;
    }
  }
}

TEST_F(EventLookupTest, RequestCarriesBothKeysEncoded) {
  // The spaces around the event name are kept and encoded, so the keyword is not trimmed.
  EXPECT_EQ(lookup("ウマ 娘", " 夏合宿 ", true), kResult);
  EXPECT_EQ(lookup("", "a+b", true), kResult);
  const auto lines = server_.request_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "GET " + target("%20%E5%A4%8F%E5%90%88%E5%AE%BF%20", "%E3%82%A6%E3%83%9E%20%E5%A8%98") +
                " HTTP/1.1");
  // A "+" is sent as %2B, so the server cannot read it as a space.
  EXPECT_EQ(lines[1], "GET " + target("a%2Bb") + " HTTP/1.1");
}

TEST_F(EventLookupTest, OnlyStatus200Counts) {
  struct Case {
    int status;
    const char* answer;
  };
  // The route is replaced for each status. Any status but 200 gives the empty text, even though
  // the body is the same.
  for (const Case c : {Case{200, kResult}, Case{204, ""}, Case{404, ""}, Case{500, ""}}) {
    server_.route(kEventPath, reply_with(respond(c.status, kResult)));
    EXPECT_EQ(lookup("", "x", true), c.answer) << c.status;
  }
}

// A 200 answer whose body is not valid UTF-8 is dropped as a whole.
TEST_F(EventLookupTest, BodyThatIsNotUtf8GivesTheEmptyText) {
  server_.route(kEventPath, reply_with(respond(200, "{\"eventName\":\"\xFF\"}")));
  EXPECT_EQ(lookup("", "x", true), "");
}

TEST_F(EventLookupTest, NoServerGivesTheEmptyText) {
  // The server is destroyed after its URL is taken, so the request goes to a port that no longer
  // answers.
  auto gone = std::make_unique<HttpServer>();
  const EventLookupSetup closed{gone->base_url(), setup().event_file};
  gone.reset();
  EXPECT_EQ(get_eventvalue_with(closed, "", "x", true), "");
}

TEST_F(EventLookupTest, SlowButInTimeAnswersCount) {
  HttpReply late = respond(200, kResult);
  // 1.5 s is well inside the five-second bound for the head.
  late.delay = milliseconds(1500);
  server_.route(kEventPath, reply_with(late));
  EXPECT_EQ(lookup("", "x", true), kResult);
}

TEST(EventLookupBounds, WaitsFiveSecondsForTheHeadAndFiveForTheBody) {
  EXPECT_EQ(kEventAnswerTimeouts.response, seconds(5));
  EXPECT_EQ(kEventAnswerTimeouts.body, seconds(5));
}

// Short bounds stand in for the five seconds; the limit on the wait lies below those, so it
// shows they were used.
TEST_F(EventLookupTest, AServerThatNeverAnswersGivesTheEmptyTextAfterTheBound) {
  // A route that never answers can only be ended by the client's timeout.
  HttpReply silent;
  silent.never_answer = true;
  server_.route(kEventPath, reply_with(silent));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get_eventvalue_with(setup(), "", "x", true, {milliseconds(200), milliseconds(200)}),
            "");
  // Four seconds lies below the five-second defaults, so finishing in time shows the 200 ms bounds
  // passed here were the ones used.
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(4));
  // Exactly one request was made: the lookup does not retry after a timeout.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(EventLookupTest, ABodyThatStallsGivesTheEmptyText) {
  HttpReply stalled = respond(200, kResult);
  // stall_after without resume_after leaves the body unfinished, so the default body bound of five
  // seconds ends the read.
  stalled.stall_after = 5;
  server_.route(kEventPath, reply_with(stalled));
  EXPECT_EQ(lookup("", "x", true), "");
}

// The body has its own bound, started when the head has arrived: a late head followed by a
// slow body is answered although the whole exchange takes longer than either bound.
TEST_F(EventLookupTest, ResponseAndBodyAreBoundSeparately) {
  HttpReply slow = respond(200, kResult);
  // Three seconds for the head and three more for the rest of the body: about six seconds in all,
  // above five, yet each part is under its own bound.
  slow.delay = milliseconds(3000);
  slow.stall_after = 5;
  slow.resume_after = milliseconds(3000);
  server_.route(kEventPath, reply_with(slow));
  EXPECT_EQ(lookup("", "x", true), kResult);
}

TEST(HttpGet, GivesStatusAndBodyWhateverTheStatus) {
  HttpServer server;
  server.route("/v", reply_with(respond(404, "missing")));
  // http_get gives any status with its body. completed() tells whether an exchange happened at
  // all.
  const HttpResponse response = http_get(server.base_url() + "/v", 1024);
  EXPECT_TRUE(response.completed()) << response.error;
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.body, "missing");

  const HttpResponse refused = http_get("http://127.0.0.1:1/v", 1024);
  EXPECT_FALSE(refused.completed());
  EXPECT_EQ(refused.status, 0);
}

TEST(EventLookupSetupTest, DefaultsToTheBuiltInServerAndTheScannersWorkFolder) {
  const tallivex_test::TempDir temp;
  // The expected work folder is "vexscan-" followed by the effective user id, under TMPDIR, and is
  // made readable and writable only by its owner.
  const std::filesystem::path work = temp / ("vexscan-" + std::to_string(::geteuid()));
  std::filesystem::create_directory(work);
  std::filesystem::permissions(work, std::filesystem::perms::owner_all);
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = runtime != nullptr ? runtime : "";
  ::setenv("TMPDIR", temp.path().c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  // The environment is restored right after the calls and before any check, so a failing
  // expectation leaves TMPDIR and XDG_RUNTIME_DIR as they were. XDG_RUNTIME_DIR needs no action
  // when it was unset before, since it was unset for the test anyway.
  const EventLookupSetup setup = default_event_lookup_setup();
  const std::optional<std::string> event_file = setup.event_file();
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  if (runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
  EXPECT_EQ(setup.server, TALLIVEX_MAKER_SERVER);
  EXPECT_EQ(event_file, (work / "scr_ikusei_event.txt").string());
}

// A fresh event text file counts only when it is the user's own regular file under that name,
// and short: an event name is a few dozen bytes.
TEST_F(EventLookupTest, OnlyTheUsersOwnShortFileCounts) {
  constexpr uid_t kOtherUser = 65534;  // nobody
  const std::string word = "夏合宿";
  // The time is set an hour ahead so every case is fresh. AT_SYMLINK_NOFOLLOW sets a link's own
  // time, not its target's.
  const auto fresh = [this](const std::filesystem::path& file) {
    const std::time_t later = std::time(nullptr) + 3600;
    const timespec times[2] = {{later, 0}, {later, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // Each case lays a different kind of entry at the event file's path. The lookup uses force with
  // an empty event name, so the file is the only possible keyword.
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& file)> lay;
    bool counts;
  } cases[] = {
      {"the user's own file", [&](const auto& f) { write_file(f, word); }, true},
      {"as long as the bound",
       [&](const auto& f) { write_file(f, std::string(kMaxEventTextBytes, 'a')); }, true},
      {"one byte over the bound",
       [&](const auto& f) { write_file(f, std::string(kMaxEventTextBytes + 1, 'a')); }, false},
      {"a link to a file of the user's",
       [&](const auto& f) {
         write_file(temp_ / "secret", word);
         // The link's target is fresh too, so a rejected link cannot be blamed on staleness.
         fresh(temp_ / "secret");
         std::filesystem::create_symlink(temp_ / "secret", f);
       },
       false},
      {"another user's file",
       [&](const auto& f) {
         write_file(f, word);
         ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
       },
       false},
      {"a pipe", [](const auto& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = event_file();
    std::filesystem::remove(file);
    // The link case's target is removed as well, so it does not remain for later cases.
    std::filesystem::remove(temp_ / "secret");
    c.lay(file);
    fresh(file);
    const size_t before = server_.requests().size();
    EXPECT_EQ(lookup("", "", true), c.counts ? kResult : "");
    // A file that counts causes exactly one request, and one that does not causes none.
    EXPECT_EQ(server_.requests().size(), before + (c.counts ? 1 : 0));
  }
}

TEST_F(EventLookupTest, PollerEmitsEveryAnswerOnceASecond) {
  // Dated an hour ahead, the file stays fresh for the whole first phase.
  write_event("夏合宿", 3600);  // stays fresh
  vexdesk_test::EventRecorder recorder;
  // The thread is detached and keeps emitting after the test. The recorder's emitter holds its own
  // shared state, so it stays valid.
  std::thread(event_poll_loop_with, setup(), recorder.emitter()).detach();
  ASSERT_TRUE(recorder.wait_for_count(kEventRefreshEvent, 2));
  const auto events = recorder.events();
  EXPECT_EQ(events[0].payload, kResult);
  EXPECT_EQ(events[1].payload, kResult);
  // 900 ms rather than a full second leaves room for timing jitter between polls.
  EXPECT_GE(events[1].at - events[0].at, milliseconds(900));
  // The poller sends no event name, so its keyword is the file's text.
  EXPECT_EQ(targets()[0], target("%E5%A4%8F%E5%90%88%E5%AE%BF"));

  // A stale file: no request, the empty text every second.
  set_mtime(std::time(nullptr) - 10);
  // Once the file is stale, the poller keeps emitting, and the wait ends when the latest payload
  // is the empty text.
  ASSERT_TRUE(recorder.wait_until([](const std::vector<vexdesk_test::EmittedEvent>& all) {
    return !all.empty() && all.back().payload.empty();
  }));
}

}  // namespace
}  // namespace vexdesk
