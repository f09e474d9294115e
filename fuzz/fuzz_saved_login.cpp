// Arbitrary auth.json bytes: the decoder never crashes, refuses text that is
// not UTF-8, and whatever it accepts is written back in a form that decodes
// to the same store and is itself stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/store.h"
#include "base/text.h"

using namespace tamri::auth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto store = decode_auth_store(text);
  if (!store) return 0;
  if (!tamri::text::valid_utf8(text)) abort();

  std::string encoded = encode_auth_store(*store);
  if (!tamri::text::valid_utf8(encoded)) abort();
  auto again = decode_auth_store(encoded);
  if (!again || !(*again == *store)) abort();
  if (encode_auth_store(*again) != encoded) abort();
  return 0;
}
