#pragma once
// The page's files, compiled in as Brotli streams and served by URL path.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tamri::shell {

struct EmbeddedAsset {
  std::string_view key;  // "/" + path inside the page build
  std::string_view content_type;
  const unsigned char* data;  // one complete Brotli stream
  std::size_t size;
  std::size_t plain_size;
};

// Entries sorted by key.
struct AssetSet {
  std::span<const EmbeddedAsset> entries;

  const EmbeddedAsset* find(std::string_view key) const;
};

// The set generated from the page build at compile time.
const AssetSet& embedded_assets();

struct ServedAsset {
  std::string key;
  std::string content_type;
  std::string bytes;
};

// Finds the entry for a request path: the path itself, then with ".html",
// then with "/index.html", then the host document. Decompresses afresh.
std::optional<ServedAsset> serve_asset(const AssetSet& set, std::string_view request_path);

// The entry's key that serve_asset would answer, without decompressing.
const EmbeddedAsset* resolve_asset(const AssetSet& set, std::string_view request_path);

std::optional<std::string> decompress(const EmbeddedAsset& asset);

}  // namespace tamri::shell
