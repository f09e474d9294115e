/*
 * Serves the compiled-in page files. A request path is percent-decoded, loses one trailing and one
 * leading slash, and is tried against the sorted entry keys in a fixed fallback order. The chosen
 * entry's Brotli stream is then decompressed into a buffer of its recorded plain size.
 */
#include "shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace tamri::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

// This is a binary search, so it finds nothing unless entries are sorted by key.
const EmbeddedAsset* AssetSet::find(std::string_view key) const {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

const EmbeddedAsset* resolve_asset(const AssetSet& set, std::string_view request_path) {
  // "/docs/" becomes "docs" and is tried as /docs, /docs.html, /docs/index.html, then /index.html;
  // "/" becomes the empty path, which tries /index.html first.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  for (const std::string& key :
       {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")})
    if (const EmbeddedAsset* a = set.find(key)) return a;
  return nullptr;
}

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.plain_size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.size, asset.data, &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // A stream that decodes to more than plain_size fails for lack of room, and one that decodes to
  // less fails the size check.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.plain_size) return std::nullopt;
  return out;
}

std::optional<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path) {
  const EmbeddedAsset* a = resolve_asset(set, request_path);
  if (!a) return std::nullopt;
  auto bytes = decompress(*a);
  if (!bytes) return std::nullopt;
  return ServedAsset{std::string(a->key), std::string(a->content_type), std::move(*bytes)};
}

}  // namespace tamri::shell
