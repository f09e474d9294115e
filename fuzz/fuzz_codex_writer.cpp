// Arbitrary config.toml bytes through write_codex_config: no crash; a file
// that was not ours ends up byte for byte in a new backup; ours gets none;
// afterwards the file is ours.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "codex/config_state.h"
#include "codex/config_writer.h"
#include "codex/paths.h"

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
  const fs::path codex = home() / ".codex";
  fs::remove_all(codex);
  fs::create_directories(codex);
  std::string old_bytes(reinterpret_cast<const char*>(data), size);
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
  if (!config_uses_own_provider(read_all(codex / "config.toml"))) abort();
  return 0;
}
