#include "command.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

// Every test invocation is for the command get_imagelist, which is why each expected rejection
// message names that command.
Invocation call(const std::string& args_json) {
  return Invocation{"get_imagelist", Json::parse(args_json)};
}

TEST(ArgReader, UnsignedIntegerKinds) {
  struct Case {
    const char* args;
    std::optional<uint64_t> value;
    const char* rejection;
  };
  // 2^64 parses as a floating point and is refused, and so are 1.0 and 1e2 although they are
  // integral; cases with a null rejection check only that the read fails, not the message. A
  // top-level array has no keys, so it reads as a missing key.
  const Case cases[] = {
      {R"({"page": 0})", 0, nullptr},
      {R"({"page": 18446744073709551615})", UINT64_MAX, nullptr},
      {R"({"page": 18446744073709551616})", std::nullopt,
       "invalid args `page` for command `get_imagelist`: invalid type: floating point "
       "`1.8446744073709552e+19`, expected u64"},
      {R"({"page": 1.5})", std::nullopt,
       "invalid args `page` for command `get_imagelist`: invalid type: floating point `1.5`, "
       "expected u64"},
      {R"({"page": 1.0})", std::nullopt, nullptr},
      {R"({"page": 1e2})", std::nullopt, nullptr},
      {R"({"page": -1})", std::nullopt,
       "invalid args `page` for command `get_imagelist`: invalid type: integer `-1`, expected u64"},
      {R"({"page": "1"})", std::nullopt,
       "invalid args `page` for command `get_imagelist`: invalid type: string \"1\", expected u64"},
      {R"({"page": [1]})", std::nullopt, nullptr},
      {R"({})", std::nullopt,
       "invalid args `page` for command `get_imagelist`: command get_imagelist missing required "
       "key page"},
      {R"([1, 2])", std::nullopt,
       "invalid args `page` for command `get_imagelist`: command get_imagelist missing required "
       "key page"},
  };
  for (const Case& c : cases) {
    const Invocation inv = call(c.args);
    ArgReader r(inv);
    EXPECT_EQ(r.u64("page"), c.value) << c.args;
    // failed() must be true exactly when no value came back.
    EXPECT_EQ(r.failed(), !c.value.has_value()) << c.args;
    if (c.rejection != nullptr) {
      EXPECT_EQ(r.rejection().value_or(""), c.rejection) << c.args;
    }
  }
}

TEST(ArgReader, TextAndBooleanAcceptOnlyTheirJsonTypes) {
  const Invocation inv = call(R"({"s": "a\"b\\c\n日本", "t": true, "f": "true", "n": 1})");
  ArgReader ok(inv);
  EXPECT_EQ(ok.text("s"), "a\"b\\c\n日本");
  EXPECT_EQ(ok.boolean("t"), true);
  EXPECT_FALSE(ok.failed());

  // Each failure gets a fresh reader, since a reader stops reading after its first failure.
  ArgReader bad_bool(inv);
  EXPECT_EQ(bad_bool.boolean("f"), std::nullopt);
  EXPECT_EQ(bad_bool.rejection().value_or(""),
            "invalid args `f` for command `get_imagelist`: invalid type: string \"true\", "
            "expected a boolean");

  ArgReader bad_text(inv);
  EXPECT_EQ(bad_text.text("n"), std::nullopt);
  EXPECT_TRUE(bad_text.failed());
}

TEST(ArgReader, FirstFailureWinsAndLaterReadsAreSkipped) {
  const Invocation inv = call(R"({"num": 3})");
  ArgReader r(inv);
  EXPECT_EQ(r.text("lognoStr"), std::nullopt);
  EXPECT_EQ(r.u64("num"), std::nullopt);  // readable, but not read after the first failure
  // The rejection stays the message of the first failure, even though num itself was present.
  EXPECT_EQ(r.rejection().value_or(""),
            "invalid args `lognoStr` for command `get_imagelist`: command get_imagelist missing "
            "required key lognoStr");
}

}  // namespace
}  // namespace host
