// Arbitrary version texts (two, split at the first NUL): parsing never
// crashes, "newer" is a strict order (never both ways, never a text against
// itself), and a parsed version printed back parses to the same numbers.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/update.h"

using namespace tamri::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::size_t nul = in.find('\0');
  std::string_view a = in.substr(0, nul);
  std::string_view b = nul == std::string_view::npos ? std::string_view() : in.substr(nul + 1);

  auto va = parse_version(a);
  if (va.size() > static_cast<std::size_t>(std::count(a.begin(), a.end(), '.')) + 1) abort();
  std::string printed;
  for (std::size_t i = 0; i < va.size(); ++i) printed += (i ? "." : "") + std::to_string(va[i]);
  if (parse_version(printed) != va) abort();

  if (is_newer_version(a, a)) abort();
  if (is_newer_version(a, b) && is_newer_version(b, a)) abort();
  // Printing drops unreadable pieces and nothing else that counts.
  if (is_newer_version(a, b) != is_newer_version(printed, b)) abort();
  return 0;
}
