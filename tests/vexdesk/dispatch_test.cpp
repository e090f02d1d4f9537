/*
 * Exercises dispatch_command through DispatchTest. The fixture runs each test in a fresh base
 * folder with its own log-watch state and recording emitter. Each call() turns a command name and
 * JSON argument text into an optional Answer: nullopt means the name is not handled, and otherwise
 * the answer is text, null or a rejection with its message. The tests cover exact name matching,
 * the wording of argument rejections, ignored extra members, text passed through byte for byte,
 * missing and oversized logs, and hostile file names and deeply nested arguments, which must never
 * reach outside the folders.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desk_fixture.hpp"
#include "dispatch.hpp"
#include "log_files.hpp"
#include "log_watcher.hpp"
#include "xvfb.hpp"

namespace vexdesk {
namespace {

using host::Answer;
using host::Invocation;
using host::Json;
using tallivex_test::write_file;
using vexdesk_test::BaseFolderTest;

class DispatchTest : public BaseFolderTest {
 protected:
  // The log watch is stopped before the base TearDown puts the previous folder back, so a watch
  // started by start_logwatch in a test ends while the temporary base folder is still the current
  // folder.
  void TearDown() override {
    stop_logwatch(*state_);
    BaseFolderTest::TearDown();
  }

  // The argument text goes through Json::parse, so every test passes well-formed JSON; argument
  // problems are expected to come back as rejected answers, not as parse errors. The default "{}"
  // is an empty object.
  std::optional<Answer> call(const std::string& name, const std::string& args_json = "{}") {
    return dispatch_command(Invocation{name, Json::parse(args_json)}, *state_, recorder_.emitter());
  }

  // A missing display: take_screenshot answers at once.
  tallivex_test::ScopedDisplay no_display_;
  // A new state is made for each test, so no watch carries over between tests.
  std::shared_ptr<LogWatchState> state_ = make_log_watch_state();
  vexdesk_test::EventRecorder recorder_;
};

// The near misses differ from real names only by case, a surrounding space, a trailing newline,
// one character fewer or one more, so matching has to be exact.
TEST_F(DispatchTest, OnlyTheExactNamesAreHandled) {
  for (const char* name : {"Get_path", "get_path ", " get_path", "GET_PATH", "get_pat", "get_paths",
                           "", "get_filelog_last", "stop_logwatch\n", "unknown"}) {
    EXPECT_EQ(call(name), std::nullopt) << name;
  }
  // Each command is paired with the smallest arguments it accepts, so a nullopt here could only
  // come from the name.
  const char* handled[][2] = {
      {"get_path", "{}"},
      {"take_screenshot", "{}"},
      {"filelogging", R"({"filename": "a"})"},
      {"get_filelog", R"({"filename": "a"})"},
      {"get_loglists", "{}"},
      {"get_imagelist", R"({"page": 1, "num": 0})"},
      {"stop_logwatch", "{}"},
      {"get_eventvalue", R"({"musumename": "", "eventname": "", "force": false})"},
      {"start_logwatch", R"({"filename": "a"})"},
      {"get_filelog_lastline", R"({"lognoStr": "0", "filename": "a"})"},
  };
  for (const auto& [name, args] : handled) EXPECT_NE(call(name, args), std::nullopt) << name;
}

// get_path answers the base folder because the fixture made it the current folder. filelogging
// only echoes the name into a sentence: an empty name gives two spaces in a row.
TEST_F(DispatchTest, PathAndFileLoggingAnswers) {
  EXPECT_EQ(call("get_path"), Answer::of_text(base().string()));
  EXPECT_EQ(call("filelogging", R"({"filename": "x.tsv"})"),
            Answer::of_text("Filename x.tsv is enabled."));
  EXPECT_EQ(call("filelogging", R"({"filename": ""})"), Answer::of_text("Filename  is enabled."));
  // No answer above may create the out folder as a side effect.
  EXPECT_FALSE(std::filesystem::exists(out())) << "filelogging creates nothing";
}

// Every rejection reads "invalid args `key` for command `name`: " plus a reason. Numbers that are
// not plain non-negative integers are refused as u64: 1e2 arrives as floating point 100.0 and is
// rejected although its value is whole, and a 30-digit integer is held as the float
// 1.2345678901234568e+29. A top-level array has no members, so it reports the key as missing.
TEST_F(DispatchTest, ArgumentRejections) {
  const std::string bad_page = "invalid args `page` for command `get_imagelist`: invalid type: ";
  struct Case {
    const char* name;
    const char* args;
    std::string rejection;
  };
  const Case cases[] = {
      {"get_imagelist", R"({"page": 1})",
       "invalid args `num` for command `get_imagelist`: command get_imagelist missing required "
       "key num"},
      {"get_imagelist", R"({"page": 1.5, "num": 0})",
       bad_page + "floating point `1.5`, expected u64"},
      {"get_imagelist", R"({"page": -1, "num": 0})", bad_page + "integer `-1`, expected u64"},
      {"get_imagelist", R"({"page": "1", "num": 0})", bad_page + "string \"1\", expected u64"},
      {"get_imagelist", R"({"page": 123456789012345678901234567890, "num": 0})",
       bad_page + "floating point `1.2345678901234568e+29`, expected u64"},
      {"get_imagelist", R"({"page": 1e2, "num": 0})",
       bad_page + "floating point `100.0`, expected u64"},
      {"get_eventvalue", R"({"musumename": "", "eventname": "", "force": "true"})",
       "invalid args `force` for command `get_eventvalue`: invalid type: string \"true\", expected "
       "a boolean"},
      {"get_eventvalue", R"({"eventname": "", "force": true})",
       "invalid args `musumename` for command `get_eventvalue`: command get_eventvalue missing "
       "required key musumename"},
      {"get_filelog_lastline", "{}",
       "invalid args `lognoStr` for command `get_filelog_lastline`: command get_filelog_lastline "
       "missing required key lognoStr"},
      {"get_filelog_lastline", R"({"lognoStr": 0, "filename": "a"})",
       "invalid args `lognoStr` for command `get_filelog_lastline`: invalid type: integer `0`, "
       "expected a string"},
      {"filelogging", R"({"filename": null})",
       "invalid args `filename` for command `filelogging`: invalid type: null, expected a string"},
      {"get_filelog", R"({"filename": ["a"]})",
       "invalid args `filename` for command `get_filelog`: invalid type: sequence, expected a "
       "string"},
      {"get_filelog", R"(["a"])",
       "invalid args `filename` for command `get_filelog`: command get_filelog missing required "
       "key filename"},
      {"start_logwatch", "{}",
       "invalid args `filename` for command `start_logwatch`: command start_logwatch missing "
       "required key filename"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.name, c.args), Answer::rejected(c.rejection)) << c.name << c.args;
  }
  // The out folder was never made, which shows that start_logwatch without a filename stopped at
  // the argument check.
  EXPECT_FALSE(std::filesystem::exists(out())) << "a rejected start_logwatch runs no body";
}

// Commands that take no arguments still answer text when the arguments are an array, null or an
// object of unrelated keys. Commands with required keys ignore members beyond them.
TEST_F(DispatchTest, ExtraMembersAreIgnored) {
  for (const char* name : {"get_path", "get_loglists", "take_screenshot"}) {
    for (const char* args : {"[1, 2]", R"({"x": {"y": [1]}})", "null"}) {
      const auto answer = call(name, args);
      ASSERT_TRUE(answer.has_value()) << name;
      EXPECT_EQ(answer->kind, Answer::Kind::kText) << name << args;
    }
  }
  EXPECT_EQ(call("filelogging", R"({"filename": "x", "state": 1, "appHandle": "h", "more": []})"),
            Answer::of_text("Filename x is enabled."));
  EXPECT_EQ(call("get_imagelist", R"({"num": 0, "page": 1, "state": {}})"), Answer::of_text("[]"));
  EXPECT_EQ(call("stop_logwatch"), Answer::null());
  EXPECT_EQ(call("stop_logwatch", R"({"state": 5})"), Answer::null());
}

TEST_F(DispatchTest, TextAnswersReachThePageUnchanged) {
  // The text mixes a quote, a backslash, a newline, a tab, non-ASCII characters and an ideographic
  // space, each of which a careless escape or trim would change.
  const std::string tricky = "a\"b\\c\nd\t育成\u3000完了";
  const auto answer = call("filelogging", Json{{"filename", tricky}}.dump());
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, "Filename " + tricky + " is enabled.");

  // get_filelog reads the named file from the out folder, so the file is written there.
  write_file(make_out() / "q.tsv", tricky);
  const auto log = call("get_filelog", R"({"filename": "q.tsv"})");
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(*log, Answer::of_text(tricky));

  // What the host sends: one JSON string whose value is the text.
  for (const std::string& text : {answer->text, log->text}) {
    // The host serializes the answer as one JSON string: the dump must escape the quote and the
    // newline, and parsing it back must give the same text.
    const std::string sent = Json(text).dump();
    EXPECT_EQ(Json::parse(sent).get<std::string>(), text);
    EXPECT_NE(sent.find("\\\""), std::string::npos);
    EXPECT_NE(sent.find("\\n"), std::string::npos);
  }
}

// The two readers differ on a missing file: get_filelog rejects it with kNotReadFile, while
// get_filelog_lastline answers the empty text even with a lognoStr that is not a number.
TEST_F(DispatchTest, GetFilelogOfAMissingLogIsRejected) {
  const auto answer = call("get_filelog", R"({"filename": "missing.tsv"})");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->kind, Answer::Kind::kRejected);
  EXPECT_EQ(answer->text, kNotReadFile);
  EXPECT_EQ(call("get_filelog_lastline", R"({"lognoStr": "x", "filename": "missing.tsv"})"),
            Answer::of_text(""));
}

// One byte past kMostChartedLogBytes is enough for a rejection, and its message carries the file's
// actual size.
TEST_F(DispatchTest, GetFilelogOfALogTooBigForTheChartsIsRejectedWithItsSize) {
  write_file(make_out() / "big.tsv", std::string(kMostChartedLogBytes + 1, 'a'));
  EXPECT_EQ(call("get_filelog", R"({"filename": "big.tsv"})"),
            Answer::rejected(log_too_big(kMostChartedLogBytes + 1)));
}

// secret.tsv sits in the base folder, one level above out, where "../secret.tsv" or its absolute
// path could reach it. No answer of a file command may contain its content.
TEST_F(DispatchTest, BadInputNeverAnswersOutsideTheFolders) {
  make_out();
  write_file(base() / "secret.tsv", "SECRET\n");
  std::filesystem::create_directory(base() / "screenshot");
  std::string deep = "1";
  // Each turn wraps the previous text in an object and an array, so 400 turns give about 800
  // levels of nesting.
  for (int i = 0; i < 400; ++i) deep = R"({"a": [)" + deep + "]}";
  const std::string names[] = {
      "../secret.tsv", (base() / "secret.tsv").string(), std::string(10000, 'x'), "..", "/", "\\"};
  for (const std::string& name : names) {
    for (const char* command : {"get_filelog", "filelogging", "start_logwatch"}) {
      const auto answer = call(command, Json{{"filename", name}}.dump());
      ASSERT_TRUE(answer.has_value());
      EXPECT_EQ(answer->text.find("SECRET"), std::string::npos) << command;
    }
    const auto last =
        call("get_filelog_lastline", Json{{"lognoStr", "0"}, {"filename", name}}.dump());
    // Only the first 30 characters are printed, so the 10000-character name stays short in a
    // failure message.
    EXPECT_EQ(last, Answer::of_text("")) << name.substr(0, 30);
  }
  // A lognoStr of 30 digits, too large for any integer, gives the empty text rather than a
  // rejection.
  EXPECT_EQ(call("get_filelog_lastline",
                 R"({"lognoStr": "123456789012345678901234567890", "filename": "a"})"),
            Answer::of_text(""));
  // The largest u64 is accepted as a page, and with num 0 the list is empty.
  EXPECT_EQ(call("get_imagelist", R"({"page": 18446744073709551615, "num": 0})"),
            Answer::of_text("[]"));
  // On its own, the deep object has none of the required keys. In the second form every key holds
  // that object instead of a string or number, so each command has to reject it.
  for (const char* command : {"get_filelog", "get_imagelist", "get_eventvalue", "filelogging",
                              "start_logwatch", "get_filelog_lastline"}) {
    for (const std::string& args :
         {deep, R"({"filename": )" + deep + R"(, "page": )" + deep + R"(, "lognoStr": )" + deep +
                    R"(, "musumename": )" + deep + "}"}) {
      const auto answer = call(command, args);
      ASSERT_TRUE(answer.has_value()) << command;
      EXPECT_EQ(answer->kind, Answer::Kind::kRejected) << command;
    }
  }
}

}  // namespace
}  // namespace vexdesk
