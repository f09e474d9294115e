#pragma once
// A loopback server that keeps each request exactly as it came off the
// wire (header order and spelling included) and answers with fixed raw
// bytes, one connection at a time.
#include <memory>
#include <string>
#include <vector>

namespace tamri::fake {

class RawServer {
 public:
  // One raw answer per connection in turn; the last one repeats.
  explicit RawServer(std::vector<std::string> answers);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string base_url() const;
  // Each request's head and body as received.
  std::vector<std::string> requests() const;

  // "HTTP/1.1 {status} X\r\n" + headers + Content-Length + body.
  static std::string response(int status, const std::string& body, const std::vector<std::string>& header_lines = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Request header lines (without the request line) in the order sent.
std::vector<std::string> header_lines(const std::string& raw_request);

}  // namespace tamri::fake
