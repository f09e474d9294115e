#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tamri::fake {

struct RawServer::Impl {
  int listen_fd = -1;
  int port = 0;
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex mu;
  std::vector<std::string> answers;
  std::vector<std::string> seen;

  // Lowercases a copy so the header matches in any spelling. 17 is the length of
  // "\r\ncontent-length:", so strtoul starts right after the colon and skips the spaces there. The
  // leading CRLF keeps the request line from matching. With no header, as for a GET, the body
  // length is 0.
  static std::size_t content_length(const std::string& head) {
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto p = lower.find("\r\ncontent-length:");
    if (p == std::string::npos) return 0;
    return std::strtoul(lower.c_str() + p + 17, nullptr, 10);
  }

  void serve_one(int fd, std::size_t index) {
    std::string data;
    char buf[4096];
    std::size_t head_end = std::string::npos;
    // Reading stops once the buffer holds the head, the 4-byte blank line and Content-Length more
    // bytes. For example, head_end 100 with Content-Length 20 stops at 124 bytes. A 5-second
    // silence or a closed peer ends the read early, and whatever arrived is recorded.
    while (head_end == std::string::npos || data.size() < head_end + 4 + content_length(data.substr(0, head_end))) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
    }
    std::string answer;
    {
      std::lock_guard lock(mu);
      seen.push_back(data);
      // The constructor refuses an empty list, so size() - 1 never wraps. Connections past the end
      // all get the last answer.
      answer = answers[std::min(index, answers.size() - 1)];
    }
    std::size_t off = 0;
    // send may write only part of the answer, so the loop resends the rest. MSG_NOSIGNAL keeps a
    // client that has already closed from raising SIGPIPE; the loop just stops.
    while (off < answer.size()) {
      ssize_t n = ::send(fd, answer.data() + off, answer.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  void run() {
    std::size_t index = 0;
    while (!stop) {
      pollfd p{listen_fd, POLLIN, 0};
      // The short poll lets the loop notice stop within about 50 ms instead of blocking in accept.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) continue;
      // Serving inline means a second client waits in the listen backlog until this one is
      // answered.
      serve_one(fd, index++);
    }
  }
};

RawServer::RawServer(std::vector<std::string> answers) : impl_(std::make_unique<Impl>()) {
  if (answers.empty()) throw std::invalid_argument("RawServer needs an answer");
  impl_->answers = std::move(answers);
  impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the choice back. No SO_REUSEPORT is set, so
  // no other socket can share the port.
  addr.sin_port = 0;
  if (impl_->listen_fd < 0 || ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(impl_->listen_fd, 16) != 0)
    throw std::runtime_error("RawServer: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  impl_->port = ntohs(addr.sin_port);
  // The thread starts last, after answers and port are set.
  impl_->thread = std::thread([this] { impl_->run(); });
}

// The thread is joined before listen_fd is closed, so run never polls a closed descriptor. A
// connection still being served can delay the join by up to its 5-second read timeout.
RawServer::~RawServer() {
  impl_->stop = true;
  if (impl_->thread.joinable()) impl_->thread.join();
  ::close(impl_->listen_fd);
}

std::string RawServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->seen;
}

std::string RawServer::response(int status, const std::string& body, const std::vector<std::string>& header_lines) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& h : header_lines) out += h + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return out;
}

// Starts at the first CRLF, so the request line is skipped, and stops at the blank line. For
// example, "GET / HTTP/1.1\r\nHost: a\r\nX: b\r\n\r\n" gives {"Host: a", "X: b"}.
std::vector<std::string> header_lines(const std::string& raw_request) {
  std::vector<std::string> lines;
  std::size_t end = raw_request.find("\r\n\r\n");
  std::size_t pos = raw_request.find("\r\n");
  while (pos != std::string::npos && pos < end) {
    std::size_t next = raw_request.find("\r\n", pos + 2);
    lines.push_back(raw_request.substr(pos + 2, next - pos - 2));
    pos = next;
  }
  return lines;
}

}  // namespace tamri::fake
