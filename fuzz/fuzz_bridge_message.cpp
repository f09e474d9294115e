// Arbitrary bytes as a message posted by the page: never a crash; a message
// that is accepted is a JSON object within the size and depth limits whose
// key and command are strings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "shell/bridge.h"

using namespace tamri;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = shell::parse_bridge_message(text);
  if (!m.ok()) {
    if (m.error().empty()) abort();
    return 0;
  }
  if (size > shell::max_bridge_message_bytes) abort();
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object()) abort();
  if ((*parsed)["key"] != m->key || (*parsed)["cmd"] != m->cmd) abort();
  if (m->args.is_null()) abort();
  return 0;
}
