// The update check's decision and its fetch, against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_server.hpp"
#include "update_check.hpp"

namespace {

using tallivex_test::HttpReply;
using tallivex_test::HttpServer;
using vexdesk::UpdateOutcome;

constexpr const char* kOpenRule = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// One row of the outcome table: the installed version text, the fetched body as it came, and the
// outcome expected for that pair.
struct OutcomeCase {
  const char* name;
  std::string current;
  std::string fetched;
  UpdateOutcome expected;
};

// Plain byte order decides. A fetched text that sorts after the current one is newer, and one that
// is equal or sorts before it is up to date. Only the exact text "0" is a failure. '1' (0x31)
// sorts below '9' (0x39), so 1.1.10 counts as older than 1.1.9. '<' (0x3C) sorts above every
// digit, so an HTML page counts as newer. A text that has the current one as its prefix sorts
// after it.
TEST(UpdateOutcome, ComparesVersionTextsAsBytes) {
  const OutcomeCase cases[] = {
      {"newer patch", "1.1.4", "1.1.5", UpdateOutcome::kNewer},
      {"same version", "1.1.4", "1.1.4", UpdateOutcome::kUpToDate},
      {"trailing line feed makes it longer", "1.1.4", "1.1.4\n", UpdateOutcome::kNewer},
      {"1.1.10 sorts before 1.1.9", "1.1.9", "1.1.10", UpdateOutcome::kUpToDate},
      {"older published version", "1.1.4", "1.1.3", UpdateOutcome::kUpToDate},
      {"html page sorts after digits", "1.1.4", "<!DOCTYPE html><title>404</title>",
       UpdateOutcome::kNewer},
      {"empty body", "1.1.4", "", UpdateOutcome::kUpToDate},
      {"body exactly 0", "1.1.4", "0", UpdateOutcome::kFailure},
      {"0 with a line feed is a text like any other", "1.1.4", "0\n", UpdateOutcome::kUpToDate},
      {"bytes above 0x7f sort after ASCII", "1.1.4", "1.1.\xC3\xA9", UpdateOutcome::kNewer},
      {"major difference", "1.1.4", "2.0.0", UpdateOutcome::kNewer},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexdesk::choose_update_outcome(c.current, c.fetched), c.expected) << c.name;
  }
}

// Every outcome has its own fixed dialog text, and each is compared byte for byte.
TEST(UpdateOutcome, EachOutcomeHasItsText) {
  EXPECT_STREQ(vexdesk::update_dialog_text(UpdateOutcome::kFailure),
               "更新チェックに失敗しました。");
  EXPECT_STREQ(vexdesk::update_dialog_text(UpdateOutcome::kNewer),
               "新しいバージョンがあります。ダウンロードしますか？");
  EXPECT_STREQ(vexdesk::update_dialog_text(UpdateOutcome::kUpToDate), "最新バージョンです。");
}

// The body comes back as UTF-8 in every case here. With no charset, or a label that is not known,
// it is read as UTF-8. A quoted or lower-case label is still recognised. Each invalid byte, and a
// multi-byte sequence cut short at the end, becomes one replacement character (EF BF BD). Spaces
// and line ends are kept.
TEST(DecodeBody, UsesTheNamedCharsetAndReplacesWhatCannotBeDecoded) {
  struct Case {
    const char* name;
    std::string body;
    std::string content_type;
    std::string expected;
  };
  const Case cases[] = {
      {"no content type: UTF-8", "1.1.5", "", "1.1.5"},
      {"kept untrimmed", " 1.1.5\r\n", "text/plain", " 1.1.5\r\n"},
      {"invalid byte replaced", "1.1.\xFF", "text/plain", "1.1.\xEF\xBF\xBD"},
      {"truncated sequence replaced once", "a\xE3\x81", "", "a\xEF\xBF\xBD"},
      {"latin-1 named", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"quoted label", "caf\xE9", "text/plain;charset=\"iso-8859-1\"", "caf\xC3\xA9"},
      {"shift_jis named", "\x82\xA0", "text/plain; charset=Shift_JIS", "\xE3\x81\x82"},
      {"unknown label falls back to UTF-8", "\xE3\x81\x82\xFF", "text/plain; charset=nonesuch",
       "\xE3\x81\x82\xEF\xBF\xBD"},
      {"utf-8 named", "\xE3\x81\x82", "text/html; charset=utf-8", "\xE3\x81\x82"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vexdesk::decode_body(c.body, c.content_type), c.expected) << c.name;
  }
}

TEST(DownloadPage, PassesTheShellOpenRule) {
  // The download page takes the same /archives/tallivex/ path under the maker server that the
  // version file request uses.
  const std::string url = vexdesk::download_page_url(vexdesk::maker_server());
  EXPECT_TRUE(url.ends_with("/archives/tallivex/")) << url;
  EXPECT_TRUE(vexdesk::may_open_url(kOpenRule, url)) << url;
  EXPECT_TRUE(vexdesk::may_open_url(kOpenRule, "http://127.0.0.1:9/archives/tallivex/"));
  EXPECT_TRUE(vexdesk::may_open_url(kOpenRule, "https://example.org/x"));
  EXPECT_FALSE(vexdesk::may_open_url(kOpenRule, "file:///etc/passwd"));
  EXPECT_FALSE(vexdesk::may_open_url(kOpenRule, "javascript:alert(1)"));
  EXPECT_FALSE(vexdesk::may_open_url(kOpenRule, "http://"));
  // A third slash where \w+ expects a word character fails the rule, even though a path follows.
  EXPECT_FALSE(vexdesk::may_open_url(kOpenRule, "http:///archives/tallivex/"));
}

struct FetchCase {
  const char* name;
  HttpReply reply;
  std::string expected;
};

// Any status gives back the decoded body. A 404 page or a 500 with "0" therefore reaches
// choose_update_outcome as text, and a 500 whose body is "0" reads the same as no answer at all.
TEST(FetchLatestVersion, ReadsTheBodyWhateverTheStatus) {
  // The body byte 0xE9 is only decoded correctly if the charset label in the added Content-Type
  // header is honoured.
  HttpReply latin1 = tallivex_test::respond(200, "1.1.\xE9");
  latin1.headers.push_back({"Content-Type", "text/plain; charset=iso-8859-1"});
  const FetchCase cases[] = {
      {"200 newer", tallivex_test::respond(200, "1.1.5"), "1.1.5"},
      {"200 equal with line feed", tallivex_test::respond(200, "1.1.4\n"), "1.1.4\n"},
      {"404 with html", tallivex_test::respond(404, "<html><body>Not Found</body></html>"),
       "<html><body>Not Found</body></html>"},
      {"500 with body 0", tallivex_test::respond(500, "0"), "0"},
      {"empty body", tallivex_test::respond(200, ""), ""},
      {"charset named by the response", latin1, "1.1.\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // A fresh server for each case keeps its request log to this one fetch, so exactly one request
    // can be asserted.
    HttpServer server;
    server.set_default(tallivex_test::reply_with(c.reply));
    EXPECT_EQ(vexdesk::fetch_latest_version(server.base_url()), c.expected) << c.name;
    ASSERT_EQ(server.requests().size(), 1u) << c.name;
    // The version file sits at a fixed path under the base URL, asked for with a plain GET over
    // HTTP/1.1.
    EXPECT_EQ(server.requests()[0].line, "GET /archives/tallivex/api/version.txt HTTP/1.1")
        << c.name;
  }
}

TEST(FetchLatestVersion, NoResponseGivesZero) {
  std::string refused_base;
  {
    // The server goes out of scope before the fetch, so its base URL names a port that no longer
    // answers.
    HttpServer closed;
    refused_base = closed.base_url();
  }
  // "0" is the one body text that choose_update_outcome turns into a failure.
  EXPECT_EQ(vexdesk::fetch_latest_version(refused_base), "0");
}

TEST(FetchLatestVersion, WaitsFiveSecondsForTheHeadAndFiveForTheBody) {
  EXPECT_EQ(vexdesk::kVersionFileTimeouts.response, std::chrono::seconds(5));
  EXPECT_EQ(vexdesk::kVersionFileTimeouts.body, std::chrono::seconds(5));
}

// The bound is what matters here: without it the check would wait for ever. Short bounds stand
// in for the five seconds; the limit on the wait lies below those, so it shows they were used.
TEST(FetchLatestVersion, ServerThatNeverAnswersGivesZeroAfterTheResponseBound) {
  HttpServer server;
  HttpReply silent;
  // With never_answer set, the server sends nothing, so only the response bound can end the wait.
  silent.never_answer = true;
  server.set_default(tallivex_test::reply_with(silent));
  const vexdesk::HttpTimeouts short_bounds{std::chrono::milliseconds(200),
                                           std::chrono::milliseconds(200)};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vexdesk::fetch_latest_version(server.base_url(), short_bounds), "0");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // One request shows the fetch gave up after the bound instead of asking again.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(FetchLatestVersion, BodyThatStallsGivesTheEmptyText) {
  HttpServer server;
  HttpReply stalled = tallivex_test::respond(200, "1.1.5");
  // The expected empty text, not "0", keeps a stalled body apart from no answer, and
  // choose_update_outcome reads an empty text as up to date.
  stalled.stall_after = 2;
  server.set_default(tallivex_test::reply_with(stalled));
  EXPECT_EQ(vexdesk::fetch_latest_version(server.base_url()), "");
}

}  // namespace
