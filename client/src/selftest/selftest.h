#pragma once
// The seven checks of the self-test, and fix-all.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tamri::selftest {

struct CheckItem {
  std::uint32_t id = 0;
  bool ok = false;
  std::string label;
  std::string detail;
  std::optional<std::string> fix;

  bool operator==(const CheckItem&) const = default;
};

struct SelfTestReport {
  std::vector<CheckItem> items;
  bool all_ok = false;
  bool session_expired = false;
};

Result<SelfTestReport> run_self_test();
std::string self_test_report_json(const SelfTestReport& report);

// Repairs the configuration and the export line, then tests again.
Result<SelfTestReport> fix_all();

// The answers of self_test and fix_all: the report's JSON form.
Result<JsonText> self_test_command();
Result<JsonText> fix_all_command();

}  // namespace tamri::selftest
