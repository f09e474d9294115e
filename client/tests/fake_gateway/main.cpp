// fake_gateway [--port N] [--state-dir DIR] [--any-password]
//
// The fake gateway as a program, for the real-window tests. Without --port
// (or with --port 0) it listens on a free loopback port; a taken port is an
// error, never shared. The e2e build is pointed at it at run time with
// TAMRI_E2E_GATEWAY_ORIGIN=http://127.0.0.1:PORT and then talks to that
// origin (api_base_url) and to ORIGIN/download (download_base_url).
//
// Default scenario (see fake_gateway.h for every path):
//   - one account: user name "tester", e-mail "tester@example.com",
//     password "Passw0rd!" (--any-password: every password signs in);
//     quota 500000, used 1250, created_time 1700000000;
//   - sign-in answers an access token and the refresh cookie
//     "new_api_refresh"; both are checked on every call and rotate on
//     POST /api/user/auth/refresh;
//   - token list: one active token (id 1, expired_time 1900000000) whose
//     key is "sk-fakekey0123456789abcdef" (answered without "sk-");
//   - redeem code "REDEEM-100" adds 100000 quota once;
//   - password change: POST /api/verify with the current password, then
//     PUT /api/user/self with the proof;
//   - mails always succeed; the verification code is "123456", the reset
//     link's token "reset-token-1", the reset's new password "NewPassw0rd!";
//   - registration: the name "tester" is taken ("用户名已存在 (username
//     already exists)"); any other name with code "123456" creates the
//     account, which then replaces "tester" as the one that signs in;
//   - GET /v1/models with the key: gpt-5, gpt-5-codex, gpt-4.1;
//   - GET /download/latest.json: {"version":"0.0.3","notes":"",
//     "download_url_macos":"http://127.0.0.1:PORT/download/Tamri-latest.dmg"}.
//
// Control paths for tests that drive it from outside:
//   GET  /__fake/requests      every request so far (method, path, query,
//                              headers, body) as JSON
//   POST /__fake/expire_token  the current access token stops working
//   POST /__fake/script        {"method","path","status","body",
//                              "headers":[[name,value]],"delay_ms"}; without
//                              "status" the path returns to the scenario
//
// Once listening it prints "fake gateway listening on ORIGIN". With
// --state-dir DIR every request is appended to DIR/requests.jsonl as it
// arrives, and DIR/ready ("ready PORT") appears whole once it listens.
// Runs until SIGINT or SIGTERM.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "fake_gateway.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
  std::cerr << "usage: fake_gateway [--port N] [--state-dir DIR] [--any-password]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string state_dir;
  bool any_password = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (!end || *end || v < 0 || v > 65535) return usage();
      port = static_cast<int>(v);
    } else if (a == "--state-dir" && i + 1 < argc) {
      state_dir = argv[++i];
    } else if (a == "--any-password") {
      any_password = true;
    } else {
      return usage();
    }
  }

  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  try {
    tamri::fake::FakeGateway gw(port);
    gw.enable_control_paths();
    if (any_password) gw.with_scenario([](tamri::fake::Scenario& s) { s.accept_any_password = true; });

    std::mutex log_mu;
    std::ofstream log;
    if (!state_dir.empty()) {
      std::filesystem::create_directories(state_dir);
      log.open(std::filesystem::path(state_dir) / "requests.jsonl", std::ios::app);
      gw.on_request([&](const tamri::fake::RecordedRequest& r) {
        nlohmann::json headers = nlohmann::json::array();
        for (const auto& [n, v] : r.headers) headers.push_back(nlohmann::json::array({n, v}));
        nlohmann::json line{
            {"method", r.method}, {"path", r.path}, {"query", r.query}, {"headers", headers}, {"body", r.body}};
        std::lock_guard lock(log_mu);
        log << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
      });
      // Written beside and renamed, so a reader never sees half of it.
      const auto ready = std::filesystem::path(state_dir) / "ready";
      const auto partial = std::filesystem::path(state_dir) / ".ready.partial";
      {
        std::ofstream out(partial, std::ios::trunc);
        out << "ready " << gw.port() << "\n";
        if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
      }
      std::filesystem::rename(partial, ready);
    }
    std::cout << "fake gateway listening on " << gw.base_url() << std::endl;
    while (!g_stop) ::usleep(100 * 1000);
    gw.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake_gateway: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
