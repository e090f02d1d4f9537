// A small real HTTP/1.1 server for tests on 127.0.0.1 (a free port), one thread a connection,
// one request a connection. Answers are programmed per path, or by a default handler (404).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tallivex_test {

struct HttpRequest {
  std::string line;    // the request line as sent, "GET /a?b=1 HTTP/1.1"
  std::string method;  // "GET"
  std::string target;  // "/a?b=1"
  std::string path;    // "/a"
  std::string query;   // "b=1" (without "?")
  std::vector<std::pair<std::string, std::string>> headers;
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  // Waited before anything is sent.
  std::chrono::milliseconds delay{0};
  // Sends the head and only this many bytes of the body, then holds the connection open: until
  // `resume_after` has passed (then the rest follows), or else until the server stops.
  std::optional<size_t> stall_after;
  std::optional<std::chrono::milliseconds> resume_after;
  // Sends nothing at all and holds the connection open until the server stops.
  bool never_answer = false;
  // Sends the head without a length, then body bytes without end until the client goes away or
  // the server stops; `body` is not sent.
  bool endless = false;
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// A reply with `status` (and its usual reason phrase) and `body`.
HttpReply respond(int status, std::string body);

// The same reply for every request.
HttpHandler reply_with(HttpReply reply);

class HttpServer {
 public:
  HttpServer();   // listens at once; throws std::runtime_error when it cannot
  ~HttpServer();  // ends held connections and joins every thread
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", no closing "/".
  std::string base_url() const;

  // Answers requests for `path` (the target without its query) with `handler`.
  void route(const std::string& path, HttpHandler handler);
  // Answers every path without a route.
  void set_default(HttpHandler handler);

  // Every request received so far, in order of arrival.
  std::vector<HttpRequest> requests() const;
  std::vector<std::string> request_lines() const;

 private:
  void accept_loop();
  void serve(int client);
  void send_endless(int client, const HttpReply& reply);
  // Waits `duration` or until the server stops; false when it stopped.
  bool wait_unless_stopped(std::chrono::milliseconds duration);

  int listen_fd_ = -1;
  int wake_fd_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
  std::map<std::string, HttpHandler> routes_;
  HttpHandler default_handler_;
  std::vector<HttpRequest> requests_;
  std::vector<int> clients_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tallivex_test
