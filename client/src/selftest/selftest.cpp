/*
 * Runs the seven self-test checks in id order and shapes their report. Checks 1 to 3 look at the
 * local ChatGPT install, the config state and the environment export. Checks 4 to 7 need a stored
 * login, the fetched API key and the stored subscription. fix_all rewrites what it can under the
 * Codex files lock and then runs the whole test again, and the two command functions turn either
 * report into ordered JSON for the page.
 */
#include "selftest/selftest.h"

#include "api/http.h"
#include "auth/api_key.h"
#include "auth/store.h"
#include "auth/subscription.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/settings.h"
#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/env_export.h"
#include "codex/files.h"
#include "codex/paths.h"

namespace tamri::selftest {
namespace {

constexpr const char* check_labels[] = {
    "ChatGPT 桌面版是否安装", "ChatGPT 配置是否已写入", "环境变量是否已注入", "网关连通性",
    "Key 是否有效",           "额度是否充足",           "账号是否到期",
};

// The id selects the label from check_labels, so it must be 1 to 7; a passing check never carries
// a fix.
CheckItem item(std::uint32_t id, bool ok, std::string detail, std::optional<std::string> fix = std::nullopt) {
  return CheckItem{id, ok, check_labels[id - 1], std::move(detail), ok ? std::nullopt : std::move(fix)};
}

// Checks 4 to 7 failing alike.
void fail_remote(SelfTestReport& r, const std::string& gateway_detail, const std::string& account_detail) {
  r.items.push_back(item(4, false, gateway_detail));
  r.items.push_back(item(5, false, gateway_detail));
  r.items.push_back(item(6, false, account_detail));
  r.items.push_back(item(7, false, account_detail));
}

// Answers the HTTP status of GET /v1/models, or nullopt when no response arrived at all; without a
// key the probe only tests reachability.
std::optional<long> probe_models(const std::optional<std::string>& key) {
  http::Request req;
  req.url = settings::api_base_url() + "/v1/models";
  req.timeout = http::gateway_timeout;
  if (key) req.headers.emplace_back("Authorization", "Bearer " + *key);
  // The status decides; a body that stalls or never ends must not.
  req.status_only = true;
  auto res = http::perform(req);
  if (!res) return std::nullopt;
  return res->status;
}

CheckItem quota_check() {
  auto sub = auth::stored_subscription();
  if (!sub) return item(6, false, "未能获取额度信息");
  if (sub->unlimited_quota) return item(6, true, "不限额度");
  if (sub->remain_quota > 0) return item(6, true, "额度充足");
  return item(6, false, "额度不足，请充值");
}

CheckItem expiry_check() {
  auto sub = auth::stored_subscription();
  if (!sub) return item(7, false, "未能获取到期信息");
  // A negative or zero expired_time passes; otherwise the check fails once the time lies before
  // now, so 1000 against a clock of 2000 fails.
  if (sub->expired_time < 0) return item(7, true, "未设置到期（额度停为主）");
  if (sub->expired_time == 0) return item(7, true, "未到期");
  if (sub->expired_time < clock::now_unix_seconds()) return item(7, false, "已到期，请续费");
  return item(7, true, "未到期");
}

// All four remote checks fail with one shared message, and nothing is probed, in three cases: no
// stored token, a key fetch refused as unauthorized (which also sets session_expired), or a fetch
// that fails for any reason other than the network.
void remote_checks(SelfTestReport& r) {
  if (!auth::load_auth_store().token) {
    fail_remote(r, "请先登录后检测", "请先登录后检测");
    return;
  }
  auto key = auth::fetch_api_key();
  if (!key && key.error().code == "unauthorized") {
    r.session_expired = true;
    fail_remote(r, "登录已过期，请重新登录", "登录已过期，请重新登录");
    return;
  }
  if (!key && key.error().code != "network") {
    fail_remote(r, "未找到 API Key，请联系管理员开通", "未找到 API Key");
    return;
  }

  // A fetch lost to the network is a gateway out of reach, not a missing
  // key: the probes would fail the same way, so they are not sent.
  bool reachable = key && probe_models(std::nullopt).has_value();
  r.items.push_back(item(4, reachable, reachable ? "网关连通正常" : "无法连接网关，请检查网络"));

  // A key fetch lost to the network leaves status 0, so check 5 reads as HTTP 0, the same as a
  // probe that got no response.
  long status = key ? probe_models(*key).value_or(0) : 0;
  if (status == 200)
    r.items.push_back(item(5, true, "Key 有效"));
  else if (status == 401 || status == 403)
    r.items.push_back(item(5, false, "Key 无效或已被禁用"));
  else
    r.items.push_back(item(5, false, "校验异常（HTTP " + std::to_string(status) + "）"));

  r.items.push_back(quota_check());
  r.items.push_back(expiry_check());
}

}  // namespace

Result<SelfTestReport> run_self_test() {
  SelfTestReport r;
  bool installed = codex::is_chatgpt_installed();
  r.items.push_back(item(1, installed, installed ? "已检测到 ChatGPT" : "未检测到 ChatGPT，请先安装"));

  auto state = codex::detect_config_state();
  // If the config state cannot be read, the whole test fails, not just check 2.
  if (!state) return std::move(state).error();
  r.items.push_back(item(2, state->codex_configured,
                         state->codex_configured ? "config.toml 已指向中转网关" : "config.toml 未配置中转地址",
                         "write_toml"));
  r.items.push_back(item(3, state->env_key_set,
                         state->env_key_set ? "TAMRI_API_KEY 已注入" : "环境变量缺失（key 未注入）", "set_env"));

  remote_checks(r);

  // all_ok ends true only when every item pushed above passed.
  r.all_ok = true;
  for (const auto& i : r.items) r.all_ok = r.all_ok && i.ok;
  return r;
}

// Keys keep this insertion order in the output, and a missing fix is written as null.
std::string self_test_report_json(const SelfTestReport& report) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& i : report.items) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    j["id"] = i.id;
    j["ok"] = i.ok;
    j["label"] = i.label;
    j["detail"] = i.detail;
    j["fix"] = i.fix ? nlohmann::ordered_json(*i.fix) : nlohmann::ordered_json(nullptr);
    items.push_back(std::move(j));
  }
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["items"] = std::move(items);
  j["all_ok"] = report.all_ok;
  j["session_expired"] = report.session_expired;
  return to_json_text(j);
}

Result<SelfTestReport> fix_all() {
  {
    // The same lock as configure, held only for file work, never while the
    // gateway answers.
    std::lock_guard lock(codex::codex_files_lock());
    auto state = codex::detect_config_state();
    if (!state) return std::move(state).error();
    // The write's outcome is dropped here; the fresh run_self_test below reports whether it took.
    if (!state->codex_configured) (void)codex::write_codex_config();
  }
  // The key fetch waits on the network, so it runs only after the lock is released.
  if (auto key = auth::fetch_api_key()) (void)codex::write_env_export(*key);
  return run_self_test();
}

namespace {
Result<JsonText> answer(Result<SelfTestReport> r) {
  if (!r) return std::move(r).error();
  return JsonText{self_test_report_json(*r)};
}
}  // namespace

Result<JsonText> self_test_command() { return answer(run_self_test()); }
Result<JsonText> fix_all_command() { return answer(fix_all()); }

}  // namespace tamri::selftest
