#pragma once
// Helpers for the account tests: a fake gateway the client talks to, a
// fresh home, and command calls through the dispatcher.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/store.h"
#include "base/settings.h"
#include "fake_gateway/fake_gateway.h"
#include "lib/dispatch.h"
#include "support/commands.h"
#include "support/temp_home.h"

namespace tamri::test {

// While it lives, no file of this process can grow past a few bytes, so
// every save of the login fails while reading still works (root included).
class WritesFail {
 public:
  WritesFail() {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit low = old_;
    low.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~WritesFail() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  WritesFail(const WritesFail&) = delete;
  WritesFail& operator=(const WritesFail&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A signed-out home and a fake gateway that the client points at.
class AccountTest : public ::testing::Test {
 protected:
  AccountTest() { settings::override_api_base_url_for_testing(gw.base_url()); }

  // Saves a login the gateway accepts, as a sign-in would.
  void sign_in_locally() {
    std::string token = gw.issue_login();
    auth::AuthStore s = auth::load_auth_store();
    s.token = token;
    s.refresh_cookie = gw.current_refresh_cookie();
    ASSERT_TRUE(auth::save_auth_store(s).ok());
  }

  std::string auth_file_text() { return read_file(home / ".tamri/auth.json"); }

  TempHome home;
  fake::FakeGateway gw;
};

}  // namespace tamri::test
