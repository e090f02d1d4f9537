/*
 * Performs one GET through libcurl's multi interface, driven in a loop so that two deadlines can
 * be timed apart. on_header stamps the end of the final response head, which moves the deadline
 * from sent + response to head_done + body. on_body stops the transfer at the body's cap, and that
 * stop is later reported as kBodyTooLarge. After the loop, the completion message is checked, then
 * the status and Content-Type are read. Attached is declared after both handles, so it is
 * destroyed first and the easy handle leaves the multi handle before either is cleaned up.
 */
#include "http_get.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>

namespace vexdesk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr const char* kRedirectProtocols = "http,https";
constexpr const char* kBodyTooLarge = "the body is larger than its cap";

// Both callbacks reach this through WRITEDATA and HEADERDATA; it lives on http_get's stack for the
// whole transfer.
struct Transfer {
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  // Whether the head being read names a Location: a 3xx with one is followed, not final.
  bool location_seen = false;
  std::optional<Clock::time_point> head_done;
  CURL* easy = nullptr;
};

// Stops the transfer at the cap instead of holding a body of any size a server sends.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // body.size() never exceeds max_body, so the subtraction cannot wrap: with a cap of 10 and 8
  // bytes held, a 3-byte chunk aborts. Returning 0 makes libcurl fail the transfer.
  if (n > transfer->max_body - transfer->body.size()) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, n);
  return n;
}

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The body's own bound starts at the blank line that ends the final response head: not a 1xx,
// and not a redirect that is followed.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each status line starts a new head, after a redirect or a 1xx, so a Location seen in an
  // earlier head is forgotten.
  if (starts_with_no_case(line, "http/")) {
    transfer->location_seen = false;
  } else if (starts_with_no_case(line, "location:")) {
    transfer->location_seen = true;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    // A 301 with Location is followed and not stamped; a 304 without one is final; a 100 is below
    // 200 and skipped.
    const bool followed = status >= 300 && status < 400 && transfer->location_seen;
    // Only the first final head is stamped.
    if (status >= 200 && !followed && !transfer->head_done) transfer->head_done = Clock::now();
  }
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Removes the easy handle from the multi handle before either is cleaned up.
struct Attached {
  CURLM* multi;
  CURL* easy;
  ~Attached() { curl_multi_remove_handle(multi, easy); }
};

constexpr auto kPollStep = std::chrono::milliseconds(50);

}  // namespace

HttpResponse http_get(const std::string& url, size_t max_body, const HttpTimeouts& timeouts) {
  static std::once_flag global_init;
  // call_once runs the global init once per process, even with concurrent first calls.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResponse response;
  const std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) {
    response.error = "client cannot be built";
    return response;
  }
  Transfer transfer;
  transfer.easy = easy.get();
  transfer.max_body = max_body;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // The connect limit reuses the response time-out, since connecting falls within that same wait.
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(timeouts.response.count()));
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, kRedirectProtocols);

  // This return comes before Attached exists, so no removal is attempted on a handle never added.
  if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) {
    response.error = "client cannot be built";
    return response;
  }
  const Attached attached{multi.get(), easy.get()};
  const Clock::time_point sent = Clock::now();
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      response.error = "transfer failed";
      return response;
    }
    if (running == 0) break;
    // With 5 s for each, a head ending 1.2 s after sending moves the deadline to 6.2 s after
    // sending.
    const Clock::time_point deadline =
        transfer.head_done ? *transfer.head_done + timeouts.body : sent + timeouts.response;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      response.head_received = transfer.head_done.has_value();
      response.error =
          transfer.head_done ? "timed out reading the body" : "timed out waiting for the response";
      return response;
    }
    // Waits of at most 50 ms let the deadline be checked even while no data arrives; rounding up
    // keeps a wait under 1 ms from becoming a 0 ms spin.
    const auto wait = std::min<Clock::duration>(deadline - now, kPollStep);
    curl_multi_poll(multi.get(), nullptr, 0,
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                    nullptr);
  }
  response.head_received = transfer.head_done.has_value();
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    // too_large tells the abort by on_body from any other failure.
    if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
      response.error =
          transfer.too_large ? kBodyTooLarge : curl_easy_strerror(message->data.result);
      return response;
    }
  }
  // Since redirects are followed, this is the final answer's status.
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) response.content_type = content_type;
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace vexdesk
