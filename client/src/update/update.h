#pragma once
// Whether a newer client is published on the download host.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/version.h"

namespace tamri::update {

inline constexpr std::string_view client_version = app_version;

struct UpdateInfo {
  std::string current_version{client_version};
  std::string latest_version;
  bool has_update = false;
  std::string notes;
  std::string download_url;

  bool operator==(const UpdateInfo&) const = default;
};

// One part between full stops: trimmed, an optional "+", then decimal
// digits within 64 bits; anything else is unreadable.
std::optional<std::uint64_t> next_version_part(std::string_view part);

// The readable parts in order; unreadable ones are left out.
std::vector<std::uint64_t> parse_version(std::string_view text);

// Missing parts count as 0.
bool is_newer_version(std::string_view a, std::string_view b);

std::string pick_download_url(const nlohmann::json& manifest);

// Never fails: any problem gives an answer without a latest version.
UpdateInfo check_update();

std::string update_info_to_json(const UpdateInfo& info);

// The answer of check_update: never a rejection.
Result<JsonText> check_update_command();

}  // namespace tamri::update
