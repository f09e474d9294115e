// Arbitrary config.toml text, all in memory: whatever parses is written as
// text that reads back as the same table, is at most a few times as long as
// the input and nests no statement deeper than the input's deepest; what the
// client reads (parse_config), it reads again once written. Fast
// enough for inputs of megabytes: deep header chains and long keys repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "codex/config_writer.h"
#include "codex/toml_depth.h"
#include "codex/toml_text.h"

using namespace tamri::codex;

namespace {

constexpr std::size_t writer_depth = 4096;

std::optional<toml::table> parse_unbounded(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tamri::text::valid_utf8(text)) return 0;
  auto parsed = parse_config(text);
  const bool client_reads = parsed.has_value();
  if (!parsed) {
    if (toml_depth(text) <= max_toml_depth) return 0;  // not TOML
    if (toml_depth(text, writer_depth) > writer_depth) return 0;
    parsed = parse_unbounded(text);
    if (!parsed) return 0;
  }
  const std::string written = toml_text(*parsed);
  // As deep as the table itself, however the scan counts its text.
  auto back = parse_unbounded(written);
  if (!back || !same_toml(*back, *parsed)) abort();
  if (client_reads && !parse_config(written)) abort();
  if (written.size() > toml_text_growth * size + toml_text_slack) abort();
  if (toml_nesting(written) > toml_nesting(text)) abort();
  return 0;
}
