/*
 * Turns a request path into a key of the embedded table, falls back through page-style candidates
 * and decodes the chosen Brotli stream in 64 KiB chunks. is_html_key tells whether the decoded
 * file is a page document.
 */
#include "page_assets.hpp"

#include <brotli/decode.h>

#include <memory>

namespace host {

namespace {
constexpr std::string_view kPageDocument = "/index.html";
}

std::string request_key(std::string_view decoded_path) {
  std::string key(decoded_path);
  if (!key.empty() && key.back() == '/') key.pop_back();
  // Both "/" and "" are empty once the trailing slash is dropped, so both map to the page
  // document.
  if (key.empty()) return std::string(kPageDocument);
  if (key.front() != '/') key.insert(key.begin(), '/');
  return key;
}

std::optional<std::string> find_asset_key(const PageAssets& assets, std::string_view key) {
  // For example "/settings" tries "/settings", "/settings.html", "/settings/index.html", then
  // "/index.html", so any unknown path ends on the page document.
  const std::string candidates[] = {std::string(key), std::string(key) + ".html",
                                    std::string(key) + "/index.html", std::string(kPageDocument)};
  for (const auto& candidate : candidates) {
    if (assets.table.contains(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  size_t available_in = stream.size();
  const uint8_t* next_in = stream.data();
  uint8_t buffer[64 * 1024];
  for (;;) {
    size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS)
      return available_in == 0 ? std::optional(out) : std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // an error, or a stream cut short
  }
}

bool is_html_key(std::string_view key) { return key.ends_with(".html") || key.ends_with(".htm"); }

}  // namespace host
