#pragma once
// A loopback origin where nothing listens, for "the gateway is unreachable".
//
// The port is held bound (without listening and without any reuse option)
// for the object's lifetime, so a connection is refused at once and no other
// process, such as a concurrent test run, can start listening there. A fixed
// number like 1, or a port just freed, gives neither promise.
#include <string>

namespace tamri::test {

class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:PORT"

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tamri::test
