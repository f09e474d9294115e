/*
 * Checks the application context built from the embedded assets: the single main window's
 * settings, the identity, package and build values, the packaged icon list, and the decoded
 * default window icon. The icon is checked two ways. One test samples pixels of the built context.
 * Another compares every byte with an independent GdkPixbuf decode of icons/32x32.png beside the
 * sources. The last test pins down which version texts parse_semver accepts.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/version.h"
#include "lib/app_context.h"
#include "lib/app_icon.h"

namespace tamri {
namespace {

// Exactly one window. Optional sizes and positions must all be unset, and every flag must hold its
// stated default.
TEST(AppContext, WindowMainAsConfigured) {
  AppContext ctx = build_app_context(shell::embedded_assets());
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const WindowConfig& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tamri");
  EXPECT_EQ(w.width, 960);
  EXPECT_EQ(w.height, 640);
  EXPECT_EQ(w.min_width, 820);
  EXPECT_EQ(w.min_height, 560);
  EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
  EXPECT_FALSE(w.center || w.fullscreen || w.maximized || w.always_on_top || w.transparent);
  EXPECT_TRUE(w.create && w.resizable && w.visible && w.focus && w.decorations && w.closable);
  EXPECT_FALSE(ctx.config.csp || ctx.config.dev_csp);
}

TEST(AppContext, IdentityPackageAndBuild) {
  AppContext ctx = build_app_context(shell::embedded_assets());
  EXPECT_EQ(ctx.config.identity.product_name, "Tamri");
  // The version is pinned both as a literal and as app_version, so a version bump must update this
  // test too.
  EXPECT_EQ(ctx.config.identity.version, "0.0.3");
  EXPECT_EQ(ctx.config.identity.version, app_version);
  EXPECT_EQ(ctx.config.identity.identifier, "com.tamri.client");
  EXPECT_EQ(ctx.package.name, "Tamri");
  // SemVer holds major, minor and patch, then the prerelease and build texts, both empty here.
  EXPECT_EQ(ctx.package.version, (SemVer{0, 0, 3, "", ""}));
  EXPECT_EQ(ctx.package.package_name, "client");
  EXPECT_EQ(ctx.config.build.dev_url.scheme, "http");
  EXPECT_EQ(ctx.config.build.dev_url.port, 1420);
  EXPECT_EQ(ctx.config.build.dist_dir, "../dist");
  EXPECT_EQ(ctx.config.packaging.icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  // Compared by address: the context refers to the same embedded asset set.
  EXPECT_EQ(ctx.assets, &shell::embedded_assets());
}

TEST(AppContext, DefaultIconIsDecoded32x32Rgba) {
  WindowIcon icon = build_app_context(shell::embedded_assets()).default_icon;
  ASSERT_NE(icon.rgba, nullptr);
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes of RGBA = 4096. Index 3 is the alpha of the corner pixel (0,0).
  ASSERT_EQ(icon.size, 4096u);
  // Transparent corners, the opaque red dot in the middle (#EA4335).
  EXPECT_EQ(icon.rgba[3], 0);
  // Pixel (16,16) begins at byte (16·32 + 16)·4 = 2112.
  const unsigned char* centre = icon.rgba + (16 * 32 + 16) * 4;
  EXPECT_GT(centre[0], 200);
  EXPECT_LT(centre[1], 120);
  EXPECT_EQ(centre[3], 255);
}

TEST(AppContext, DefaultIconHoldsEveryPixelOfTheIconFile) {
  // Decoded here on its own, so a stale or mis-strided generated file shows.
  auto png = std::filesystem::path(__FILE__).parent_path().parent_path() / "icons" / "32x32.png";
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
  ASSERT_NE(pixbuf, nullptr) << png << ": " << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  ASSERT_EQ(gdk_pixbuf_get_n_channels(pixbuf), 4);
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  std::string want;
  // Copies width·4 bytes per row because the rowstride may pad a row beyond that. The padding must
  // not reach want, or the comparison would fail on bytes that are not pixels.
  for (int y = 0; y < height; ++y)
    want.append(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(pixbuf)) + y * stride, width * 4);
  g_object_unref(pixbuf);

  WindowIcon icon = default_window_icon();
  EXPECT_EQ(icon.width, static_cast<unsigned>(width));
  EXPECT_EQ(icon.height, static_cast<unsigned>(height));
  ASSERT_EQ(icon.size, want.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon.rgba), icon.size), want);
}

// Exactly three numeric parts, no leading zeros, and an optional non-empty prerelease after "-"
// and build after "+". A numeric prerelease with a leading zero fails, while a build of "001"
// passes. A part too large to hold fails.
TEST(SemVer, ParsesStrictVersions) {
  struct Case {
    const char* text;
    std::optional<SemVer> want;
  } cases[] = {
      {"0.0.3", SemVer{0, 0, 3, "", ""}},
      {"1.20.300", SemVer{1, 20, 300, "", ""}},
      {"1.0.0-alpha.1+build.5", SemVer{1, 0, 0, "alpha.1", "build.5"}},
      {"1.0.0+001", SemVer{1, 0, 0, "", "001"}},
      {"0.0", std::nullopt},
      {"0.0.3.4", std::nullopt},
      {"01.0.0", std::nullopt},
      {"v0.0.3", std::nullopt},
      {"0.0.3-", std::nullopt},
      {"0.0.3-01", std::nullopt},
      {"0.0.3+", std::nullopt},
      {"0..3", std::nullopt},
      {"0.0.x", std::nullopt},
      {"", std::nullopt},
      {"99999999999999999999.0.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tamri
