// The test servers themselves: each listens on a port of its own, and a port
// that is taken is an error rather than shared (a shared port splits one
// client's connections between two servers).
#include "fake_gateway/fake_gateway.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "base/settings.h"
#include "fake_gateway/raw_server.h"
#include "support/closed_port.h"

namespace tamri {
namespace {

// errno of binding a socket that asks for SO_REUSEPORT to 127.0.0.1:port (0 = bound).
int bind_with_reuseport(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

// errno of connecting to 127.0.0.1:port (0 = connected).
int connect_to(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

int port_of(const std::string& base_url) { return std::atoi(base_url.substr(base_url.rfind(':') + 1).c_str()); }

TEST(FakeGatewayPort, EachGatewayGetsAFreePortOfItsOwn) {
  fake::FakeGateway a, b;
  EXPECT_GT(a.port(), 0);
  EXPECT_NE(a.port(), b.port());
  EXPECT_EQ(a.base_url(), "http://127.0.0.1:" + std::to_string(a.port()));
}

TEST(FakeGatewayPort, ATakenPortIsAnErrorNotShared) {
  fake::FakeGateway a;
  EXPECT_THROW(fake::FakeGateway second(a.port()), std::runtime_error);
  // Nor can another program that asks for port sharing join it.
  EXPECT_EQ(bind_with_reuseport(a.port()), EADDRINUSE);
}

TEST(FakeGatewayPort, RawServerSharesItsPortWithNoOne) {
  fake::RawServer raw({fake::RawServer::response(200, "")});
  EXPECT_EQ(bind_with_reuseport(port_of(raw.base_url())), EADDRINUSE);
}

TEST(ClosedPort, RefusesConnectionsAndCannotBeTaken) {
  test::ClosedPort closed;
  EXPECT_EQ(closed.origin(), "http://127.0.0.1:" + std::to_string(closed.port()));
  EXPECT_EQ(connect_to(closed.port()), ECONNREFUSED);
  EXPECT_THROW(fake::FakeGateway taker(closed.port()), std::runtime_error);
  EXPECT_EQ(bind_with_reuseport(closed.port()), EADDRINUSE);
}

// The e2e build reads the gateway's origin from the environment; the
// product's settings never do.
TEST(ProductSettings, IgnoreTheTestGatewayVariable) {
  fake::FakeGateway gw;
  ::setenv("TAMRI_E2E_GATEWAY_ORIGIN", gw.base_url().c_str(), 1);
  EXPECT_EQ(settings::api_base_url(), TAMRI_BUILT_API_BASE_URL);
  EXPECT_EQ(settings::download_base_url(), TAMRI_BUILT_DOWNLOAD_BASE_URL);
  ::unsetenv("TAMRI_E2E_GATEWAY_ORIGIN");
}

}  // namespace
}  // namespace tamri
