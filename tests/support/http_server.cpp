/*
 * Serves HTTP on a kernel-chosen loopback port: the constructor binds and starts the acceptor
 * thread, which polls the listening socket and an eventfd and starts one serve() thread per
 * connection. serve() reads the request head, records it, picks the handler by path or the
 * default, and then stays silent, streams without end, or sends a full, delayed or stalled reply.
 * mutex_ guards the routes, the default handler, the recorded requests, the open client sockets,
 * the threads and stopped_; the destructor raises stopped_, wakes every wait and the poll, and
 * joins all threads.
 */
#include "http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tallivex_test {

namespace {

constexpr size_t kMaxHead = 64 * 1024;

// Loops over partial sends and retries on EINTR; MSG_NOSIGNAL makes a peer that went away an error
// instead of SIGPIPE ending the test process.
bool send_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Needs two spaces in the request line, or the request is not parsed. For "GET /a?b=1 HTTP/1.1":
// sp1 = 3, sp2 = 10, target = substr(4, 6) = "/a?b=1", path "/a", query "b=1". Header lines
// without a colon are skipped, and only spaces leading a value are dropped.
std::optional<HttpRequest> parse_head(const std::string& head) {
  HttpRequest request;
  size_t end = head.find("\r\n");
  request.line = head.substr(0, end);
  const size_t sp1 = request.line.find(' ');
  const size_t sp2 = request.line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
  if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
  request.method = request.line.substr(0, sp1);
  request.target = request.line.substr(sp1 + 1, sp2 - sp1 - 1);
  const size_t q = request.target.find('?');
  request.path = request.target.substr(0, q);
  if (q != std::string::npos) request.query = request.target.substr(q + 1);
  while (end != std::string::npos && end + 2 < head.size()) {
    const size_t next = head.find("\r\n", end + 2);
    const std::string field = head.substr(end + 2, next - end - 2);
    const size_t colon = field.find(':');
    if (colon != std::string::npos) {
      size_t value = colon + 1;
      while (value < field.size() && field[value] == ' ') ++value;
      request.headers.emplace_back(field.substr(0, colon), field.substr(value));
    }
    end = next;
  }
  return request;
}

}  // namespace

// Any status not listed gets the reason phrase "Status".
HttpReply respond(int status, std::string body) {
  HttpReply reply;
  reply.status = status;
  switch (status) {
    case 200:
      reply.reason = "OK";
      break;
    case 204:
      reply.reason = "No Content";
      break;
    case 404:
      reply.reason = "Not Found";
      break;
    case 500:
      reply.reason = "Internal Server Error";
      break;
    default:
      reply.reason = "Status";
      break;
  }
  reply.body = std::move(body);
  return reply;
}

HttpHandler reply_with(HttpReply reply) {
  return [reply](const HttpRequest&) { return reply; };
}

HttpServer::HttpServer() {
  // Until set_default() is called, every path without a route gets 404 "not found".
  default_handler_ = reply_with(respond(404, "not found"));
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || wake_fd_ < 0) throw std::runtime_error("http server: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back by getsockname().
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listen_fd_);
    ::close(wake_fd_);
    throw std::runtime_error("http server: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
  {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    // Client sockets are shut down, not closed, under the lock; serve() closes its socket only
    // while it holds the same lock, after erasing it, so a descriptor shut down here is never
    // already closed.
    for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
  }
  // Wakes every reply held in wait_unless_stopped().
  stopped_cv_.notify_all();
  const uint64_t one = 1;
  // Writing the eventfd makes the acceptor's poll return.
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  // The acceptor is joined first because it is what appends to threads_.
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

std::string HttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HttpServer::route(const std::string& path, HttpHandler handler) {
  const std::lock_guard lock(mutex_);
  routes_[path] = std::move(handler);
}

void HttpServer::set_default(HttpHandler handler) {
  const std::lock_guard lock(mutex_);
  default_handler_ = std::move(handler);
}

std::vector<HttpRequest> HttpServer::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> HttpServer::request_lines() const {
  std::vector<std::string> lines;
  for (const HttpRequest& r : requests()) lines.push_back(r.line);
  return lines;
}

bool HttpServer::wait_unless_stopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, so this is true only when the full duration passed
  // without a stop; a zero duration just reads stopped_.
  return !stopped_cv_.wait_for(lock, duration, [this] { return stopped_; });
}

void HttpServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // The wake descriptor is checked before the listener, so a pending connection cannot delay the
    // stop.
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    const std::lock_guard lock(mutex_);
    // A connection accepted after the stop is closed and no thread is started for it.
    if (stopped_) {
      ::close(client);
      return;
    }
    clients_.push_back(client);
    threads_.emplace_back([this, client] { serve(client); });
  }
}

// Sends no Content-Length, then 64 KiB chunks of 'x', checking for a stop before each chunk, until
// a send fails.
void HttpServer::send_endless(int client, const HttpReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Connection: close\r\n\r\n";
  const std::string chunk(64 * 1024, 'x');
  bool open = send_all(client, head.data(), head.size());
  while (open && wait_unless_stopped(std::chrono::milliseconds(0))) {
    open = send_all(client, chunk.data(), chunk.size());
  }
}

void HttpServer::serve(int client) {
  std::string head;
  char buffer[4096];
  // Reads until the blank line ending the head or 64 KiB; a closed or failed read ends early, and
  // any body is never read.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxHead) {
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    head.append(buffer, static_cast<size_t>(n));
  }
  // Without a blank line, find gives npos and the whole text is parsed.
  std::optional<HttpRequest> request = parse_head(head.substr(0, head.find("\r\n\r\n")));
  if (request) {
    HttpHandler handler;
    {
      const std::lock_guard lock(mutex_);
      // The request is recorded before its handler runs; the handler is copied under the lock and
      // called outside it, so a slow handler does not hold the lock.
      requests_.push_back(*request);
      const auto route = routes_.find(request->path);
      handler = route != routes_.end() ? route->second : default_handler_;
    }
    const HttpReply reply = handler(*request);
    if (reply.never_answer) {
      wait_unless_stopped(std::chrono::hours(1));
    } else if (reply.endless) {
      send_endless(client, reply);
    } else if (wait_unless_stopped(reply.delay)) {
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
      for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n";
      // With a 10-byte body and stall_after 4: Content-Length says 10, 4 bytes go out, and the
      // other 6 follow after resume_after (an hour by default) unless the server stops first.
      const size_t sent = std::min(reply.body.size(), reply.stall_after.value_or(SIZE_MAX));
      out.append(reply.body, 0, sent);
      if (send_all(client, out.data(), out.size()) && reply.stall_after &&
          wait_unless_stopped(reply.resume_after.value_or(std::chrono::hours(1))) &&
          sent < reply.body.size()) {
        send_all(client, reply.body.data() + sent, reply.body.size() - sent);
      }
    }
  }
  const std::lock_guard lock(mutex_);
  std::erase(clients_, client);
  ::close(client);
}

}  // namespace tallivex_test
