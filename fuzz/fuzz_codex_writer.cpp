// Arbitrary config.toml bytes: whatever parses is written as text that reads
// back as the same table; through write_codex_config a file that was not
// ours ends up byte for byte in a new backup, ours gets none, and
// afterwards the file is ours and keeps every other key of what it held.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/text.h"
#include "codex/config_writer.h"
#include "codex/paths.h"
#include "codex/toml_text.h"

namespace fs = std::filesystem;
using namespace tamri::codex;

namespace {

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

char g_home[] = "/tmp/tamri-fuzz-home-XXXXXX";

const fs::path& home() {
  static const fs::path dir = [] {
    if (!mkdtemp(g_home)) abort();
    setenv("HOME", g_home, 1);
    // Plain buffer, so the cleanup outlives every static.
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(g_home, ec);
    });
    return fs::path(g_home);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string old_bytes(reinterpret_cast<const char*>(data), size);
  std::optional<toml::table> parsed;
  if (tamri::text::valid_utf8(old_bytes)) parsed = parse_config(old_bytes);
  if (parsed) {
    // The round trip on its own, before the writer changes anything.
    auto text = serialize_config(*parsed);
    if (!text) abort();
    auto back = parse_config(*text);
    if (!back || !same_toml(*back, *parsed)) abort();
  }

  const fs::path codex = home() / ".codex";
  fs::remove_all(codex);
  fs::create_directories(codex);
  {
    std::ofstream out(codex / "config.toml", std::ios::binary);
    out << old_bytes;
  }
  bool was_ours = config_uses_own_provider(old_bytes);

  if (!write_codex_config()) abort();  // a writable home never fails

  std::vector<fs::path> backups;
  for (const auto& e : fs::directory_iterator(codex))
    if (e.path().filename().string().starts_with(backup_prefix)) backups.push_back(e.path());
  if (was_ours) {
    if (!backups.empty()) abort();
  } else {
    if (backups.size() != 1 || read_all(backups[0]) != old_bytes) abort();
  }
  const std::string written = read_all(codex / "config.toml");
  if (!config_uses_own_provider(written)) abort();
  if (parsed) {
    // Only what the writer sets may differ.
    auto after = parse_config(written);
    if (!after) abort();
    for (const auto& [k, v] : *parsed) {
      if (k == "openai_base_url" || k == "model" || k == "model_provider" || k == "model_providers") continue;
      const auto* kept = after->get(k);
      if (!kept || !same_toml(*kept, v)) abort();
    }
    const auto* now = after->get_as<toml::table>("model_providers");
    if (!now) abort();
    if (const auto* providers = parsed->get_as<toml::table>("model_providers"))
      for (const auto& [k, v] : *providers) {
        if (k == provider_id) continue;
        const auto* kept = now->get(k);
        if (!kept || !same_toml(*kept, v)) abort();
      }
  }
  return 0;
}
