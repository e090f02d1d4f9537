/*
 * Builds the page's content security policy and writes it into an HTML document as a meta element.
 * policy_with_script_hash appends a script-src directive to the configured text. with_policy_meta
 * escapes the policy for an attribute and inserts it at the offset after_head_tag finds. That
 * offset is found in a lowercased copy whose bytes line up one to one with the original.
 */
#include "content_policy.hpp"

#include <algorithm>
#include <cctype>

namespace host {

std::string policy_with_script_hash(const std::string& configured, const std::string& script_hash) {
  std::string policy = configured;
  // The separator is added only after configured text: "" with hash "sha256-x" gives "script-src
  // 'self' sha256-x".
  if (!policy.empty()) policy += "; ";
  policy += "script-src 'self'";
  if (!script_hash.empty()) policy += " " + script_hash;
  return policy;
}

namespace {

// Replaces &, " and < with entities so the text cannot close the double-quoted content attribute;
// every other byte is copied as is.
std::string attribute_escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

// Position just after the opening <head ...> tag; without one, just after the doctype (a meta
// element before it would switch the document to quirks mode), else 0.
size_t after_head_tag(const std::string& html) {
  std::string lower(html.size(), '\0');
  std::transform(html.begin(), html.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  size_t at = 0;
  size_t fallback = 0;
  // Skips any mix of whitespace and the UTF-8 byte order mark bytes before looking for the
  // doctype.
  const size_t first = lower.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  if (first != std::string::npos && lower.compare(first, 9, "<!doctype") == 0) {
    const size_t close = lower.find('>', first);
    if (close != std::string::npos) fallback = close + 1;
  }
  while ((at = lower.find("<head", at)) != std::string::npos) {
    // Requires '>', whitespace or '/' after "<head" so that "<header" is not taken; past the end
    // the '\0' fails all three.
    const char next = at + 5 < lower.size() ? lower[at + 5] : '\0';
    if (next == '>' || std::isspace(static_cast<unsigned char>(next)) || next == '/') {
      const size_t close = lower.find('>', at);
      // A head tag with no closing '>' falls back to the doctype position or 0.
      return close == std::string::npos ? fallback : close + 1;
    }
    at += 5;  // "<header" and the like
  }
  return fallback;
}

}  // namespace

std::string with_policy_meta(const std::string& html, const std::string& policy) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + attribute_escaped(policy) + "\">";
  std::string out = html;
  out.insert(after_head_tag(html), meta);
  return out;
}

}  // namespace host
