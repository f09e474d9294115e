/*
 * Tests the error shape the page sees. ApiError serialises as an object with code before message.
 * io_error builds an "io" error from an errno value or a std::error_code. error_from_text turns a
 * failed text result into code "error", and refresh_failed_error is a fixed "unauthorized" error.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/result.h"
#include "shell/call.h"

namespace tamri {
namespace {

TEST(ApiError, JsonFormHasCodeThenMessage) {
  struct Case {
    ApiError e;
    const char* json;
  } cases[] = {
      {{"network", ""}, R"({"code":"network","message":""})"},
      {{"http", "坏了（HTTP 502 Bad Gateway）"}, R"({"code":"http","message":"坏了（HTTP 502 Bad Gateway）"})"},
      {{"error", "a \"q\" / \\ \n"}, R"({"code":"error","message":"a \"q\" / \\ \n"})"},
  };
  for (auto& c : cases) EXPECT_EQ(to_json_text(api_error_to_value(c.e)), c.json);
}

TEST(ApiError, IoErrorOfAMissingFileNamesTheSystemTextAndNumber) {
  ApiError e = io_error(ENOENT);
  EXPECT_EQ(e.code, "io");
  // The message ends with the system text followed by "(os error N)". ENOENT is 2 on Linux.
  EXPECT_EQ(e.message, "文件操作失败：No such file or directory (os error 2)");
  // The errno and std::error_code overloads must give equal errors.
  EXPECT_EQ(io_error(std::error_code(ENOENT, std::generic_category())), e);
}

TEST(ApiError, ErrorFromText) {
  EXPECT_TRUE(error_from_text(Result<Unit, std::string>(Unit{})).ok());
  auto failed = error_from_text(Result<Unit, std::string>(Err{std::string("磁盘已满")}));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), (ApiError{"error", "磁盘已满"}));
}

TEST(ApiError, RefreshFailed) {
  EXPECT_EQ(refresh_failed_error(), (ApiError{"unauthorized", "刷新登录态失败，请重新登录"}));
}

}  // namespace
}  // namespace tamri
