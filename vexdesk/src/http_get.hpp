// A small blocking HTTP client, built anew for every request.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vexdesk {

struct HttpTimeouts {
  // From sending the request to the end of the response's head.
  std::chrono::milliseconds response{5000};
  // From the end of the head to the end of the body, timed on its own.
  std::chrono::milliseconds body{5000};
};

// What one GET gave: the status and the body as received, or the transport error (no
// connection, a time-out, a broken transfer); `error` is empty when the exchange completed.
struct HttpResponse {
  long status = 0;
  std::string body;
  std::string error;
  // Whether the response's head arrived: tells "no response" from "the body failed".
  bool head_received = false;
  // The Content-Type header as sent, empty when there was none.
  std::string content_type;
  bool completed() const { return error.empty(); }
};

// Sends a GET of `url` with no headers of its own and waits for the whole answer. Redirects are
// followed (at most 10, to http and https only); the status and body are the final answer's.
// A body longer than `max_body` bytes is not read further and fails the exchange.
HttpResponse http_get(const std::string& url, size_t max_body, const HttpTimeouts& timeouts = {});

}  // namespace vexdesk
