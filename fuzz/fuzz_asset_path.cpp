// Request paths from the window against the asset lookup: every path finds an
// entry (the host document at worst), a single trailing "/" or escaping every
// byte changes nothing, a key names itself, and the embedded set's answer
// decompresses to its recorded size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/assets.h"

using tamri::shell::AssetSet;
using tamri::shell::EmbeddedAsset;

namespace {

const unsigned char no_bytes[1] = {0};
// Sorted by key, as the generator writes them.
const EmbeddedAsset entries[] = {
    {"/a", "text/plain", no_bytes, 0, 0},
    {"/a.html", "text/html", no_bytes, 0, 0},
    {"/a/b", "text/plain", no_bytes, 0, 0},
    {"/a/index.html", "text/html", no_bytes, 0, 0},
    {"/assets/index-x.js", "text/javascript", no_bytes, 0, 0},
    {"/index.html", "text/html", no_bytes, 0, 0},
    {"/x y", "text/plain", no_bytes, 0, 0},
};
const AssetSet asset_set{entries};

std::string escape_all(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

void check(const AssetSet& set, std::string_view path) {
  const EmbeddedAsset* a = tamri::shell::resolve_asset(set, path);
  if (!a) abort();  // "/index.html" is always present
  bool plain = path.find('%') == std::string_view::npos;
  if (path.empty() || path.back() != '/') {
    std::string slashed(path);
    slashed += '/';
    if (tamri::shell::resolve_asset(set, slashed) != a) abort();
    // Escaping every byte names the same file.
    if (plain && tamri::shell::resolve_asset(set, escape_all(path)) != a) abort();
  }
  // A path that is a key answers that key.
  if (plain && set.find(path)) {
    if (a != set.find(path)) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view path(reinterpret_cast<const char*>(data), size);
  check(asset_set, path);

  const AssetSet& real = tamri::shell::embedded_assets();
  if (real.find("/index.html")) {
    check(real, path);
    auto served = tamri::shell::serve_asset(real, path);
    if (!served) abort();
    const EmbeddedAsset* a = tamri::shell::resolve_asset(real, path);
    if (served->bytes.size() != a->plain_size || served->key != a->key) abort();
  }
  return 0;
}
