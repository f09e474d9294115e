// Arbitrary status and body through the answer rules: never a crash or an
// exception, 2xx is either the payload or code "error", 401 is always
// "unauthorized", every other status is "http" naming the status, and no
// error has an empty message.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/gateway.h"

using namespace tamri::api;

namespace {

void expect_error(const tamri::Result<json>& r, const char* code) {
  if (r.ok()) abort();
  if (r.error().code != code || r.error().message.empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::uint16_t status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  std::string body(reinterpret_cast<const char*>(data + 2), size - 2);

  json value = parse_body_or_message(body);
  auto r = envelope_result(status, body);
  if (status >= 200 && status <= 299) {
    bool success = value.is_object() && value.contains("success") && value["success"].is_boolean() &&
                   value["success"].get<bool>();
    if (success) {
      if (!r.ok()) abort();
      json expected = value.contains("data") ? value["data"] : json(nullptr);
      if (*r != expected) abort();
    } else {
      expect_error(r, "error");
    }
  } else if (status == 401) {
    expect_error(r, "unauthorized");
  } else {
    expect_error(r, "http");
    std::string text = status_text(status);
    std::string code = std::to_string(status);
    if (code.size() < 3) code.insert(0, 3 - code.size(), '0');  // never sent by a server; padded
    if (!text.starts_with(code + " ")) abort();
    if (r.error().message.find("（HTTP " + text + "）") == std::string::npos) abort();
  }
  // A body that is not JSON becomes the message as it is.
  if (!body.empty() && nlohmann::json::parse(body, nullptr, false).is_discarded()) {
    if (r.ok() || !r.error().message.starts_with(body)) abort();
  }
  return 0;
}
