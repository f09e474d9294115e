#include "update/update.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "api/gateway.h"
#include "api/http.h"
#include "base/env.h"
#include "base/json.h"
#include "base/settings.h"
#include "base/text.h"

namespace tamri::update {
namespace {

constexpr std::chrono::milliseconds manifest_timeout{10'000};

std::string non_empty_string(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) return it->get<std::string>();
  return {};
}

}  // namespace

std::optional<std::uint64_t> next_version_part(std::string_view part) {
  part = text::trim(part);
  if (part.starts_with('+')) part.remove_prefix(1);
  if (!text::all_digits(part)) return std::nullopt;
  std::uint64_t n = 0;
  auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
  if (ec != std::errc() || p != part.data() + part.size()) return std::nullopt;
  return n;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
  std::vector<std::uint64_t> out;
  for (;;) {
    auto dot = text.find('.');
    if (auto n = next_version_part(text.substr(0, dot))) out.push_back(*n);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return out;
}

bool is_newer_version(std::string_view a, std::string_view b) {
  auto va = parse_version(a);
  auto vb = parse_version(b);
  for (std::size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
    std::uint64_t x = i < va.size() ? va[i] : 0;
    std::uint64_t y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string pick_download_url(const nlohmann::json& manifest) {
  if (manifest.is_object()) {
    if (auto url = non_empty_string(manifest, "download_url_macos"); !url.empty()) return url;
    if (auto url = non_empty_string(manifest, "download_url"); !url.empty()) return url;
  }
  return settings::chatgpt_download_page_url();
}

UpdateInfo check_update() {
  UpdateInfo info;
  if (env::switch_on("TAMRI_SIM_NEW_VERSION")) {
    info.latest_version = "0.0.2";
    info.has_update = true;
    info.notes = "（模拟）发现新版本，用于测试升级流程";
    info.download_url = settings::download_base_url() + "/Tamri-latest.dmg";
    return info;
  }

  http::Request req;
  req.url = settings::download_base_url() + "/latest.json";
  req.timeout = manifest_timeout;
  req.fatal_if_unbuildable = false;
  auto res = http::perform(req);
  if (!res || res->status < 200 || res->status > 299) return info;
  // The gateway's rule for its answers: a byte-order mark is not JSON.
  auto parsed = api::parse_answer_json(res->body);
  if (!parsed || !parsed->is_object()) return info;
  const nlohmann::json& manifest = *parsed;
  std::string version = non_empty_string(manifest, "version");
  if (version.empty()) return info;

  info.latest_version = version;
  info.notes = non_empty_string(manifest, "notes");
  info.download_url = pick_download_url(manifest);
  info.has_update = is_newer_version(info.latest_version, client_version);
  return info;
}

std::string update_info_to_json(const UpdateInfo& info) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["current_version"] = info.current_version;
  j["latest_version"] = info.latest_version;
  j["has_update"] = info.has_update;
  j["notes"] = info.notes;
  j["download_url"] = info.download_url;
  return to_json_text(j);
}

Result<JsonText> check_update_command() { return JsonText{update_info_to_json(check_update())}; }

}  // namespace tamri::update
