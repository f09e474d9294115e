/*
 * Checks the page assets compiled into the client. Every regular file of the page build directory
 * must appear in the set under its slash-rooted relative path, stay under its plain size plus 64
 * bytes, and decompress to the exact bytes on disk. Path lookup is checked on the real set and on
 * a small fixture set: the ".html" suffix is tried before "/index.html", percent escapes are
 * decoded, and unmatched paths fall back to "/index.html". A stream that does not decode is never
 * served.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace tamri::shell {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssets, EveryFileOfThePageBuildRoundTrips) {
  const fs::path dist = TAMRI_DIST_DIR;
  ASSERT_TRUE(fs::exists(dist / "index.html"));
  std::size_t files = 0;
  for (const auto& f : fs::recursive_directory_iterator(dist)) {
    if (!f.is_regular_file()) continue;
    ++files;
    // Keys are the path relative to the build directory with forward slashes and a leading "/", so
    // "index.html" is looked up as "/index.html".
    std::string key = "/" + fs::relative(f.path(), dist).generic_string();
    const EmbeddedAsset* a = embedded_assets().find(key);
    ASSERT_NE(a, nullptr) << key;
    // The stored form may be larger than the plain form only by under 64 bytes, so incompressible
    // files add little.
    EXPECT_LT(a->size, a->plain_size + 64) << key;
    auto plain = decompress(*a);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, test::read_file(f.path())) << key;
  }
  // Equal counts mean the set holds no entry beyond the files found on disk.
  EXPECT_EQ(files, embedded_assets().entries.size());
}

TEST(EmbeddedAssets, LookupAndFallBack) {
  const auto& set = embedded_assets();
  std::string script_key;
  // Keeps the last script entry under /assets/, so lookup is also tested on a real key below the
  // root.
  for (const auto& e : set.entries)
    if (e.key.starts_with("/assets/") && e.key.ends_with(".js")) script_key = e.key;
  ASSERT_FALSE(script_key.empty());

  struct Case {
    std::string path;
    std::string key;
  } cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"index.html", "/index.html"},
      {"/index", "/index.html"},       // path + ".html"
      {"/INDEX.HTML", "/index.html"},  // case differs: host document
      {"/no/such/file.js", "/index.html"},
      {script_key, script_key},
      {script_key + "/", script_key},  // one trailing slash dropped
  };
  for (const auto& c : cases) {
    auto served = serve_asset(set, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
  }
  EXPECT_EQ(serve_asset(set, script_key)->content_type, "text/javascript");
  EXPECT_EQ(serve_asset(set, "/")->content_type, "text/html");
}

// A fixture set shows the order of the fall-backs and percent decoding.
TEST(AssetLookup, FallBackOrderAndPercentEscapes) {
  static const unsigned char empty[] = {0x3b};  // brotli stream of nothing
  const EmbeddedAsset entries[] = {
      {"/a b.txt", "text/plain", empty, sizeof empty, 0},
      {"/docs.html", "text/html", empty, sizeof empty, 0},
      {"/docs/index.html", "text/html", empty, sizeof empty, 0},
      {"/guide/index.html", "text/html", empty, sizeof empty, 0},
      {"/index.html", "text/html", empty, sizeof empty, 0},
  };
  // Entries are in sorted key order, and each plain size of 0 matches the empty stream.
  AssetSet set{entries};
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/a%20b.txt", "/a b.txt"},      {"/docs", "/docs.html"},  // ".html" is tried before "/index.html"
      {"/guide", "/guide/index.html"}, {"/guide/", "/guide/index.html"},
      {"/%zz", "/index.html"},  // malformed escape kept, no entry
      {"/a%2", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* a = resolve_asset(set, c.path);
    ASSERT_NE(a, nullptr) << c.path;
    EXPECT_EQ(a->key, c.key) << c.path;
  }
  auto served = serve_asset(set, "/docs");
  ASSERT_TRUE(served);
  // A fall-back lookup still decompresses the entry it lands on; here that gives an empty body.
  EXPECT_EQ(served->bytes, "");
}

TEST(AssetLookup, CorruptStreamIsNotServed) {
  static const unsigned char junk[] = {1, 2, 3, 4, 5};
  // These bytes do not decode, so serve_asset must return nothing rather than raw or partial
  // bytes.
  const EmbeddedAsset entries[] = {{"/index.html", "text/html", junk, sizeof junk, 10}};
  AssetSet set{entries};
  EXPECT_FALSE(serve_asset(set, "/"));
}

}  // namespace
}  // namespace tamri::shell
