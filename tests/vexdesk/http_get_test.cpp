// What the maker's server can make the program hold, and where its redirects may lead: the
// event lookup and the update check against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "event_lookup.hpp"
#include "http_get.hpp"
#include "http_server.hpp"
#include "update_check.hpp"

namespace {

using tallivex_test::HttpReply;
using tallivex_test::HttpRequest;
using tallivex_test::HttpServer;
using tallivex_test::reply_with;
using tallivex_test::respond;

constexpr const char* kEventPath = "/archives/tallivex/api/event.php";

// The two requests of the program, each with its cap and what it gives for a body it refuses.
// The lookups here name their event: there is no event text file to read.
const auto kNoEventFile = [] { return std::optional<std::string>(); };

struct Caller {
  const char* name;
  size_t cap;
  std::function<std::string(const std::string& server)> fetch;
};

const Caller kCallers[] = {
    {"event lookup", vexdesk::kMaxEventAnswerBytes,
     [](const std::string& server) {
       return vexdesk::get_eventvalue_with({server, kNoEventFile}, "", "x", true);
     }},
    {"version file", vexdesk::kMaxVersionFileBytes,
     [](const std::string& server) { return vexdesk::fetch_latest_version(server); }},
};

// The process's peak resident size in KiB since the last reset.
long peak_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(BodyCap, ABodyUpToItsCapIsReadAndOnePastItCannotBeRead) {
  for (const Caller& caller : kCallers) {
    struct Case {
      size_t size;
      bool read;
    };
    for (const Case c :
         {Case{caller.cap, true}, Case{caller.cap + 1, false}, Case{20 * 1024 * 1024, false}}) {
      HttpServer server;
      server.set_default(reply_with(respond(200, std::string(c.size, '7'))));
      const std::string fetched = caller.fetch(server.base_url());
      EXPECT_EQ(fetched.size(), c.read ? c.size : 0) << caller.name << " " << c.size;
    }
  }
}

// A body without end is cut at the cap: the client never holds more than that.
TEST(BodyCap, ABodyWithoutEndIsCutAtTheCap) {
  for (const Caller& caller : kCallers) {
    HttpServer server;
    HttpReply endless = respond(200, "");
    endless.endless = true;
    server.set_default(reply_with(endless));
    reset_peak_rss();
    const long before = peak_rss_kib();
    EXPECT_EQ(caller.fetch(server.base_url()), "") << caller.name;
    const long grown = peak_rss_kib() - before;
    EXPECT_LT(grown, 16 * 1024) << caller.name << " grew by " << grown << " KiB";
  }
}

// "/hop/N" moves to "/hop/N+1" until N reaches `hops`, which answers `body` with `status`.
tallivex_test::HttpHandler hops_to(int hops, int status, const std::string& body) {
  return [=](const HttpRequest& request) {
    const int at = std::stoi(request.path.substr(request.path.rfind('/') + 1));
    if (at >= hops) return respond(status, body);
    HttpReply moved = respond(302, "moved on");
    moved.headers.push_back({"Location", "/hop/" + std::to_string(at + 1)});
    return moved;
  };
}

TEST(Redirects, AreFollowedUpToTenTimesAndTheFinalAnswerCounts) {
  struct Case {
    const char* name;
    int hops;
    int status;
    long expected_status;  // 0: no answer
    const char* expected_body;
  };
  const Case cases[] = {
      {"no move", 0, 200, 200, "1.1.5"},
      {"one move", 1, 200, 200, "1.1.5"},
      {"ten moves", 10, 200, 200, "1.1.5"},
      {"eleven moves", 11, 200, 0, ""},
      {"a move to a missing file", 1, 404, 404, "1.1.5"},
  };
  for (const Case& c : cases) {
    HttpServer server;
    server.set_default(hops_to(c.hops, c.status, "1.1.5"));
    const vexdesk::HttpResponse response = vexdesk::http_get(server.base_url() + "/hop/0", 1024);
    EXPECT_EQ(response.status, c.expected_status) << c.name;
    EXPECT_EQ(response.body, c.expected_body) << c.name;
    EXPECT_EQ(response.completed(), c.expected_status != 0) << c.name << ": " << response.error;
  }
}

TEST(Redirects, LeadToHttpAndHttpsOnly) {
  for (const char* target :
       {"file:///etc/hostname", "ftp://127.0.0.1/version.txt", "gopher://127.0.0.1/version.txt"}) {
    HttpServer server;
    HttpReply moved = respond(301, "moved");
    moved.headers.push_back({"Location", target});
    server.set_default(reply_with(moved));
    const vexdesk::HttpResponse response = vexdesk::http_get(server.base_url() + "/v", 1024);
    EXPECT_FALSE(response.completed()) << target;
    EXPECT_EQ(response.body, "") << target;
  }
}

// A version file moved elsewhere is read from where it went, not from the move's own page.
TEST(Redirects, TheUpdateCheckReadsAMovedVersionFile) {
  HttpServer server;
  HttpReply moved = respond(301, "<html><body>Moved Permanently</body></html>");
  moved.headers.push_back({"Location", server.base_url() + "/new/version.txt"});
  server.route("/archives/tallivex/api/version.txt", reply_with(moved));
  server.route("/new/version.txt", reply_with(respond(200, "1.1.4")));
  EXPECT_EQ(vexdesk::fetch_latest_version(server.base_url()), "1.1.4");
}

// The status rule of the event lookup applies to the final answer.
TEST(Redirects, TheEventLookupTakesTheFinalStatus) {
  for (const int status : {200, 404}) {
    HttpServer server;
    HttpReply moved = respond(302, "{}");
    moved.headers.push_back({"Location", "/elsewhere"});
    server.route(kEventPath, reply_with(moved));
    server.route("/elsewhere", reply_with(respond(status, R"({"eventName":"x","events":[]})")));
    const std::string answer =
        vexdesk::get_eventvalue_with({server.base_url(), kNoEventFile}, "", "x", true);
    EXPECT_EQ(answer, status == 200 ? R"({"eventName":"x","events":[]})" : "") << status;
  }
}

}  // namespace
