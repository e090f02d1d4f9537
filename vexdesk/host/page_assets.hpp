// The page files compiled into the program: Brotli streams by key, decoded on every request.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace host {

struct PageAssets {
  // Key: the file's path below the front-end folder, beginning with "/". Several keys may
  // share one stream.
  std::map<std::string, std::span<const unsigned char>, std::less<>> table;
  // "'sha256-<base64>'" of the page script that the page document names.
  std::string script_hash;
};

// Generated at build time from the front-end folder.
PageAssets embedded_page_assets();

// The key a request path maps to: percent-decoded path, trailing "/" dropped, the bare origin
// meaning "/index.html".
std::string request_key(std::string_view decoded_path);

// Exact key, then key + ".html", key + "/index.html", then "/index.html" itself; nullopt only
// when the table has no page document either.
std::optional<std::string> find_asset_key(const PageAssets& assets, std::string_view key);

// Decodes one Brotli stream; nullopt when the stream is damaged.
std::optional<std::string> brotli_decode(std::span<const unsigned char> stream);

bool is_html_key(std::string_view key);

}  // namespace host
