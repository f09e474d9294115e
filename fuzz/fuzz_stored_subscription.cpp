// Arbitrary JSON under "subscription": the decoder never crashes or throws,
// and a record it accepts survives its own stored form unchanged.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "auth/subscription.h"
#include "base/json.h"

using namespace tamri::auth;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The same bounded reader the saved login goes through.
  auto v = tamri::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!v) return 0;
  auto s = decode_stored_subscription(*v);
  if (!s) return 0;

  nlohmann::json stored = subscription_stored_form(*s);
  auto again = decode_stored_subscription(stored);
  if (!again || !(*again == *s)) abort();
  // The stored form goes through the file as text.
  auto reparsed = decode_stored_subscription(nlohmann::json::parse(stored.dump()));
  if (!reparsed || !(*reparsed == *s)) abort();
  if (subscription_to_json(*s).size() != 8) abort();
  return 0;
}
