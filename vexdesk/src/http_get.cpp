#include "http_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace vexdesk {

namespace {

using Clock = std::chrono::steady_clock;

struct Transfer {
  std::string body;
  std::optional<Clock::time_point> head_done;
  CURL* easy = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

// The body's own bound starts at the blank line that ends a final (non-1xx) response head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !transfer->head_done) transfer->head_done = Clock::now();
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

HttpResponse http_get(const std::string& url, const HttpTimeouts& timeouts) {
  static std::once_flag global_init;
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
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(timeouts.response.count()));
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);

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
    const Clock::time_point deadline =
        transfer.head_done ? *transfer.head_done + timeouts.body : sent + timeouts.response;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      response.head_received = transfer.head_done.has_value();
      response.error =
          transfer.head_done ? "timed out reading the body" : "timed out waiting for the response";
      return response;
    }
    const auto wait = std::min<Clock::duration>(deadline - now, kPollStep);
    curl_multi_poll(multi.get(), nullptr, 0,
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()),
                    nullptr);
  }
  response.head_received = transfer.head_done.has_value();
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE && message->data.result != CURLE_OK) {
      response.error = curl_easy_strerror(message->data.result);
      return response;
    }
  }
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* content_type = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &content_type);
  if (content_type != nullptr) response.content_type = content_type;
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace vexdesk
