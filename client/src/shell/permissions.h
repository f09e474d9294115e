#pragma once
// What the page may ask of the shell's plugins: grants resolved at build
// time, and the link opener's URL scope. Nothing is granted at run time.
#include <string>
#include <string_view>
#include <vector>

namespace tamri::shell {

// A "*" in a pattern stands for any run of characters; everything else is
// compared byte for byte.
bool glob_match(std::string_view pattern, std::string_view text);

struct Grant {
  std::string key;             // "plugin:<plugin>|<command>"
  std::string window_pattern;  // glob over window labels
  bool local_only = true;      // only for pages served from the embedded assets
};

struct UrlScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  // Allowed when some allowed pattern matches and no denied one does.
  bool permits(std::string_view url) const;
};

struct PermissionSet {
  std::vector<Grant> grants;
  UrlScope opener_urls;

  bool allows(std::string_view key, std::string_view window_label, bool own_page) const;
};

}  // namespace tamri::shell
