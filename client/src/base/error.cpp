/*
 * Builds ApiError values from a code and message, including ones made from OS error numbers and
 * store error text.
 */
#include "base/error.h"

#include <cstring>

#include "base/result.h"

namespace tamri {

nlohmann::ordered_json api_error_to_value(ApiError error) {
  nlohmann::ordered_json v = nlohmann::ordered_json::object();
  v["code"] = std::move(error.code);
  v["message"] = std::move(error.message);
  return v;
}

std::string os_error_text(int errnum) {
  char buf[256];
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(errnum, buf, sizeof buf);
  // For errno 2 the result is the system's text for it followed by " (os error 2)".
  return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

ApiError io_error(const std::error_code& ec) {
  // System and generic categories go through the errno text with its number; any other category
  // uses its own message.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) return io_error(ec.value());
  return io_error(ec.message());
}

ApiError io_error(int errnum) { return io_error(os_error_text(errnum)); }

ApiError io_error(const std::string& description) { return ApiError{"io", "文件操作失败：" + description}; }

ApiError error_from_text(std::string text) { return ApiError{"error", std::move(text)}; }

// A store result's error string becomes an ApiError with code "error"; success stays Unit.
Result<Unit, ApiError> error_from_text(const Result<Unit, std::string>& outcome) {
  if (outcome.ok()) return Unit{};
  return error_from_text(outcome.error());
}

// The code unauthorized is the one validate_session_command answers by clearing the saved login.
ApiError refresh_failed_error() { return ApiError{"unauthorized", "刷新登录态失败，请重新登录"}; }

}  // namespace tamri
