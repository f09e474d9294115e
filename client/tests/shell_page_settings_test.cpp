// The settings script handed to our own pages: whatever the values hold,
// they arrive as data, the global cannot be replaced or changed, and the
// context carries the settings this process really runs with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "base/settings.h"
#include "lib/app_context.h"
#include "shell/page_settings.h"

#ifdef TAMRI_HAVE_JSC
#include "support/js_engine.h"
#endif

namespace tamri::shell {
namespace {

// Values that would end a string literal, a script element or a line if they
// were pasted into script text as they are.
const std::string hostile[] = {
    "http://127.0.0.1:4321",  "</script><script>window.evil=1</script>",
    R"(");window.evil=1;//)", R"(');window.evil=1;//)",
    "back\\slash\\\"",        "line\u2028sep\u2029para\nnew",
    "`${window.evil=1}`",     "中文 ✓",
};

nlohmann::json settings_with(const std::string& value) {
  return {{"api_base_url", value}, {"support_email", "support@example.com"}, {"__proto__", value}};
}

// The text JSON.parse gets in the page, read back out of the script.
nlohmann::json carried(const std::string& script) {
  const std::string open = "Object.freeze(JSON.parse(";
  const std::string close = ")), writable: false";
  auto from = script.find(open);
  auto to = script.find(close);
  if (from == std::string::npos || to == std::string::npos || to < from) return nullptr;
  from += open.size();
  auto literal = nlohmann::json::parse(script.substr(from, to - from), nullptr, false);
  if (!literal.is_string()) return nullptr;
  return nlohmann::json::parse(literal.get<std::string>(), nullptr, false);
}

TEST(PageSettingsScript, CarriesEveryValueAsData) {
  for (const auto& v : hostile) {
    nlohmann::json settings = settings_with(v);
    std::string script = page_settings_script(settings.dump());
    ASSERT_FALSE(script.empty()) << v;
    EXPECT_EQ(carried(script), settings) << script;
  }
}

TEST(PageSettingsScript, RefusesAnythingButAFlatObjectOfTexts) {
  const char* refused[] = {
      "",
      "not json",
      "[]",
      "\"text\"",
      "null",
      R"({"a":1})",
      R"({"a":{"b":"c"}})",
      R"({"a":["b"]})",
      R"({"a":"b"} trailing)",
  };
  for (const char* text : refused) EXPECT_EQ(page_settings_script(text), "") << text;
  EXPECT_NE(page_settings_script("{}"), "");
}

#ifdef TAMRI_HAVE_JSC
using Engine = test::JsEngine;

TEST(PageSettingsScript, DefinesAFrozenGlobalInAScriptEngine) {
  for (const auto& v : hostile) {
    Engine js;
    nlohmann::json settings = settings_with(v);
    EXPECT_EQ(js.run(page_settings_script(settings.dump())), "undefined") << v;
    EXPECT_EQ(nlohmann::json::parse(js.run("JSON.stringify(window.__TAMRI_RUNTIME_SETTINGS__)")), settings) << v;
    EXPECT_EQ(js.run("typeof window.evil"), "undefined") << v;
    // "__proto__" stays a plain key and gives the object no other prototype.
    EXPECT_EQ(js.run("Object.getPrototypeOf(window.__TAMRI_RUNTIME_SETTINGS__) === Object.prototype"), "true");
    EXPECT_EQ(js.run("Object.isFrozen(window.__TAMRI_RUNTIME_SETTINGS__)"), "true");
    auto d = nlohmann::json::parse(
        js.run("JSON.stringify(Object.getOwnPropertyDescriptor(window, '__TAMRI_RUNTIME_SETTINGS__'))"));
    EXPECT_EQ(d["writable"], false);
    EXPECT_EQ(d["configurable"], false);
    // A page script can neither replace the object nor change a value.
    js.run("window.__TAMRI_RUNTIME_SETTINGS__ = { api_base_url: 'https://evil.example' };");
    js.run("try { window.__TAMRI_RUNTIME_SETTINGS__.api_base_url = 'https://evil.example'; } catch (e) {}");
    js.run("try { delete window.__TAMRI_RUNTIME_SETTINGS__; } catch (e) {}");
    EXPECT_EQ(js.run("window.__TAMRI_RUNTIME_SETTINGS__.api_base_url"), v);
  }
}

TEST(PageSettingsScript, ASecondRunKeepsTheFirstValues) {
  Engine js;
  js.run(page_settings_script(R"({"api_base_url":"http://127.0.0.1:1111"})"));
  EXPECT_EQ(js.run(page_settings_script(R"({"api_base_url":"http://127.0.0.1:2222"})")), "undefined");
  EXPECT_EQ(js.run("window.__TAMRI_RUNTIME_SETTINGS__.api_base_url"), "http://127.0.0.1:1111");
}
#endif

TEST(PageSettings, TheContextHoldsTheSettingsThisProcessUses) {
  settings::override_api_base_url_for_testing("http://127.0.0.1:4321");
  settings::override_download_base_url_for_testing("http://127.0.0.1:4321/download");
  AppContext ctx = build_app_context(embedded_assets());
  auto j = nlohmann::json::parse(ctx.page_settings_json);
  EXPECT_EQ(j, (nlohmann::json{{"api_base_url", "http://127.0.0.1:4321"},
                               {"download_base_url", "http://127.0.0.1:4321/download"},
                               {"chatgpt_download_page_url", settings::chatgpt_download_page_url()},
                               {"support_email", settings::support_email()}}));
  EXPECT_EQ(carried(page_settings_script(ctx.page_settings_json)), j);
}

}  // namespace
}  // namespace tamri::shell
