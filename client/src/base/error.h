#pragma once
// The one error record of the native side and its shared constructors.
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace tamri {

template <class T, class E>
class Result;
struct Unit;

struct ApiError {
  std::string code;
  std::string message;

  bool operator==(const ApiError&) const = default;
};

// {"code": ..., "message": ...} with the keys in that order.
nlohmann::ordered_json api_error_to_value(ApiError error);

// code "io", "文件操作失败：" + the system's text and error number.
ApiError io_error(const std::error_code& ec);
ApiError io_error(int errnum);
// For file errors the OS does not report (bad UTF-8 and the like).
ApiError io_error(const std::string& description);

// A failed write of the saved login: code "error", the text unchanged.
ApiError error_from_text(std::string text);
Result<Unit, ApiError> error_from_text(const Result<Unit, std::string>& outcome);

ApiError refresh_failed_error();

// "描述 (os error N)" for an errno value.
std::string os_error_text(int errnum);

}  // namespace tamri
