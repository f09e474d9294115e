// Arbitrary status and body through the answer rules: never a crash or an
// exception, 2xx is either the payload or code "error", 401 is always
// "unauthorized", every other status is "http" naming the status, and no
// error has an empty message. A body nested deeper than the limit, or with
// a byte-order mark before the value, counts as not JSON.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "api/gateway.h"
#include "base/json.h"

using namespace tamri::api;

namespace {

// The deepest nesting of a valid text, read as events (no tree is built).
struct DepthSax : nlohmann::json_sax<json> {
  int depth = 0, deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

bool is_answer_json(const std::string& body) {
  if (body.starts_with("\xEF\xBB\xBF")) return false;
  DepthSax sax;
  return json::sax_parse(body, &sax) && sax.deepest <= tamri::max_json_depth;
}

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
    bool success =
        value.is_object() && value.contains("success") && value["success"].is_boolean() && value["success"].get<bool>();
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
  if (!body.empty() && !is_answer_json(body)) {
    if (r.ok() || !r.error().message.starts_with(body)) abort();
  }
  return 0;
}
