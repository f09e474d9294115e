#pragma once
// A real JavaScript engine (WebKit's own) for the scripts the shell injects;
// its global object stands in for the page's window. Only where the build
// has WebKit (TAMRI_HAVE_JSC).
#include <jsc/jsc.h>

#include <string>

namespace tamri::test {

struct JsEngine {
  JSCContext* ctx = jsc_context_new();
  JsEngine() { run("var window = globalThis;"); }
  ~JsEngine() { g_object_unref(ctx); }
  JsEngine(const JsEngine&) = delete;
  JsEngine& operator=(const JsEngine&) = delete;

  // The value as a string, or "exception: ..." when the code threw. Promise
  // jobs the code queued have run by the time this returns.
  std::string run(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(ctx, code.c_str(), static_cast<gssize>(code.size()));
    JSCException* e = jsc_context_get_exception(ctx);
    std::string out = e ? std::string("exception: ") + jsc_exception_get_message(e) : "";
    if (!e) {
      char* s = jsc_value_to_string(v);
      out = s ? s : "";
      g_free(s);
    }
    jsc_context_clear_exception(ctx);
    g_object_unref(v);
    return out;
  }
};

}  // namespace tamri::test
