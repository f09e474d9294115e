// Arbitrary config.toml text, all in memory: whatever parses is written as
// text that reads back as the same table, is at most a few times as long as
// the input and nests no statement deeper than the input's deepest. Fast
// enough for inputs of megabytes: deep header chains and long keys repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "codex/config_writer.h"
#include "codex/toml_depth.h"
#include "codex/toml_text.h"

using namespace tamri::codex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!tamri::text::valid_utf8(text)) return 0;
  auto parsed = parse_config(text);
  if (!parsed) return 0;
  const std::string written = toml_text(*parsed);
  auto back = parse_config(written);
  if (!back || !same_toml(*back, *parsed)) abort();
  if (written.size() > toml_text_growth * size + toml_text_slack) abort();
  if (toml_nesting(written) > toml_nesting(text)) abort();
  return 0;
}
