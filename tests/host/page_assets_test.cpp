/*
 * Tests the page's asset lookup, its Brotli decoder and the content-security-policy helpers. A
 * request path maps to a table key, and a key that isn't found falls back to the page document.
 * Decoding must refuse truncated streams, trailing bytes and garbage. The policy goes into a meta
 * tag placed right after the head tag, or before the content when there is no head.
 */
#include "page_assets.hpp"

#include <gtest/gtest.h>

#include "content_policy.hpp"

namespace host {
namespace {

// Brotli of "hello, page".
const unsigned char kHello[] = {11, 5, 128, 104, 101, 108, 108, 111, 44, 32, 112, 97, 103, 101, 3};

TEST(PageAssets, LookupFallsBackToThePageDocument) {
  PageAssets assets;
  for (const char* key : {"/index.html", "/about.html", "/docs/index.html", "/app.js"}) {
    assets.table.emplace(key, kHello);
  }
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/app.js", "/app.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/missing.js", "/index.html"},
      {"/APP.JS", "/index.html"},
      {"/a b", "/index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_asset_key(assets, request_key(c.path)), c.key) << c.path;
  }
  // An empty table has no fallback document either, so the lookup gives nothing.
  EXPECT_EQ(find_asset_key(PageAssets{}, "/x"), std::nullopt);
}

TEST(PageAssets, DecodesBrotliAndRefusesDamagedStreams) {
  EXPECT_EQ(brotli_decode(kHello), "hello, page");
  // Dropping the last three bytes cuts the stream short.
  EXPECT_EQ(brotli_decode(std::span(kHello, sizeof kHello - 3)), std::nullopt);
  // A single extra byte after a complete stream is refused too.
  unsigned char trailing[sizeof kHello + 1];
  std::copy(std::begin(kHello), std::end(kHello), trailing);
  trailing[sizeof kHello] = 0;
  EXPECT_EQ(brotli_decode(trailing), std::nullopt);
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  EXPECT_EQ(brotli_decode(garbage), std::nullopt);
}

TEST(ContentPolicy, AddsTheScriptDirectiveAndPlacesTheMetaFirstInHead) {
  EXPECT_EQ(policy_with_script_hash("default-src 'self'", "'sha256-AB='"),
            "default-src 'self'; script-src 'self' 'sha256-AB='");
  const std::string meta = R"(<meta http-equiv="Content-Security-Policy" content="p">)";
  struct Case {
    const char* html;
    std::string served;
  };
  // The tag <header> must not be taken for <head>, and head matching ignores case and attributes.
  const Case cases[] = {
      {"<!doctype html><html><head><title>t</title></head></html>",
       "<!doctype html><html><head>" + meta + "<title>t</title></head></html>"},
      {"<HTML><HEAD lang=\"en\"><script></script>",
       "<HTML><HEAD lang=\"en\">" + meta + "<script></script>"},
      {"<html><header></header><head></head>", "<html><header></header><head>" + meta + "</head>"},
      {"<!DOCTYPE html><p>no head", "<!DOCTYPE html>" + meta + "<p>no head"},
      {"<p>bare", meta + "<p>bare"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_policy_meta(c.html, "p"), c.served) << c.html;
  // The content attribute's value must be escaped for HTML.
  EXPECT_NE(with_policy_meta("<head>", "a\"b&c").find("content=\"a&quot;b&amp;c\""),
            std::string::npos);
}

}  // namespace
}  // namespace host
