// The content security policy of the page and its delivery inside each HTML document.
#pragma once

#include <string>

namespace host {

// The configured directives followed by "script-src 'self' <hash>".
std::string policy_with_script_hash(const std::string& configured, const std::string& script_hash);

// The document with a policy meta element placed right after its <head> tag (or first of all
// when it has none), so that it governs every element after it.
std::string with_policy_meta(const std::string& html, const std::string& policy);

}  // namespace host
