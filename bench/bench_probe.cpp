#include "bench_probe.h"

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tree_memory.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  std::string name;
  int calls = 1000;
  bool loops_started = false;
  bool concurrent = false;
  std::string redeem_rejection;
  // Growth mode: the tree's memory after `growth_first` calls, then after
  // `growth_last` calls in all, instead of the round-trip loops.
  int growth_first = 0, growth_last = 0;
  int growth_settle_ms = 3000;
  bool growth_first_taken = false;
  Memory growth_first_memory;

  // Message gaps, by the phase of the message that opened the gap.
  std::mutex mu;
  bool have_last = false;
  Clock::time_point last;
  std::string last_phase;
  std::string phase = "page";
  std::map<std::string, std::vector<double>> gaps_us;
};

State& state() {
  static State s;
  return s;
}

void emit(const std::string& key, const std::string& value) {
  std::printf("%s.%s=%s\n", state().name.c_str(), key.c_str(), value.c_str());
  std::fflush(stdout);
}

// Stops the probe: a figure taken from calls that did not answer as they
// must would time something else.
[[noreturn]] void fail(const std::string& what) {
  emit("failed", what);
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  _exit(1);
}

std::string num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// What every page script starts with: call() makes one call and stops the
// script at the first that answers otherwise than it must. get_model and
// everything else must resolve; redeem without its code must reject with
// `redeemRejection`, or resolve where that is empty (the baseline answers
// every call with null). The script resolves with null, or with the text
// saying which call failed and how.
constexpr const char* page_prelude = R"JS(
const api = window.__TAMRI__;
const made = new Map();
const said = (e) => {
  const t = typeof e === 'string' ? e : e instanceof Error ? String(e) : JSON.stringify(e);
  return String(t).replace(/\s+/g, ' ').slice(0, 300);
};
class Failure extends Error {}
async function call(cmd, args) {
  let rejected = false, rejection;
  try { await api.invoke(cmd, args); } catch (e) { rejected = true; rejection = e; }
  made.set(cmd, (made.get(cmd) || 0) + 1);
  const want = cmd === 'redeem' && redeemRejection !== '' ? redeemRejection : null;
  let wrong = null;
  if (want === null) { if (rejected) wrong = 'rejected with: ' + said(rejection); }
  else if (!rejected) wrong = 'resolved, where it must reject with: ' + want;
  else if (rejection !== want) wrong = 'rejected with: ' + said(rejection) + ' (it must reject with: ' + want + ')';
  if (wrong) throw new Failure(cmd + ': call ' + made.get(cmd) + ' ' + wrong);
}
const mark = (p) => api.invoke('bench_phase:' + p, {}).catch(() => {});
try {
)JS";

constexpr const char* page_coda = R"JS(
  return null;
} catch (e) {
  return e instanceof Failure ? e.message : 'the page script failed: ' + said(e);
}
)JS";

std::string loop_script(bool concurrent) {
  std::string s = page_prelude;
  s += R"JS(
async function loop(cmd, args) {
  for (let i = 0; i < n; i++) await call(cmd, args);
}
// Warm the page's and the shell's paths first, long enough for the script
// engine to have compiled the loop and the bridge, so no phase pays for it
// (the idle phase, a second sync loop run later, shows whether it was).
await mark('warm');
for (let i = 0; i < Math.max(n, 1000); i++) {
  await call('get_model', {});
  await call('redeem', {});
}
await mark('sync'); await loop('get_model', {});
await mark('async'); await loop('redeem', {});
)JS";
  if (concurrent) {
    // The 50 calls stay unanswered for the whole loop; nobody waits for them.
    s += R"JS(
await mark('idle'); await loop('get_model', {});
await mark('fire');
for (let i = 0; i < 50; i++)
  api.invoke('send_verification_code', { email: 'bench@example.com' }).catch(() => {});
await new Promise((r) => setTimeout(r, 200));
await mark('loaded'); await loop('get_model', {});
)JS";
  }
  s += R"JS(
await mark('done');
)JS";
  return s + page_coda;
}

// The page scripts' parameters: the loop length, what redeem must answer,
// and the growth stage's phase.
GVariant* script_arguments(int calls, const char* stage = "") {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "n", "i", calls);
  g_variant_dict_insert(&dict, "stage", "s", stage);
  g_variant_dict_insert(&dict, "redeemRejection", "s", state().redeem_rejection.c_str());
  return g_variant_dict_end(&dict);
}

// The script's own verdict: null when every call answered as it must.
void take_verdict(GObject* object, GAsyncResult* result) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (!value) fail(std::string("the page script failed: ") + (error ? error->message : "no result"));
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::string what = text ? text : "";
    g_free(text);
    fail(what);
  }
  g_object_unref(value);
}

// The gaps that the phase's calls opened: one per call, each closed by the
// next message. Fewer or more than the loop was asked for, and the figure
// would time something other than that loop.
std::vector<double> phase_gaps(const std::string& phase, int calls) {
  std::vector<double> gaps;
  {
    std::lock_guard lock(state().mu);
    gaps = state().gaps_us[phase];
  }
  if (gaps.size() != static_cast<std::size_t>(calls))
    fail(phase + ": " + std::to_string(gaps.size()) + " calls made of the " + std::to_string(calls) + " asked");
  return gaps;
}

void report_phase(const std::string& phase, const std::string& label) {
  std::vector<double> gaps = phase_gaps(phase, state().calls);
  emit(label + "_n", std::to_string(gaps.size()));
  emit(label + "_median_us", num(percentile(gaps, 0.5)));
}

void on_loops_done(GObject* object, GAsyncResult* result, gpointer) {
  take_verdict(object, result);

  report_phase("sync", "sync");
  report_phase("async", "async");
  if (state().concurrent) {
    report_phase("idle", "idle_sync");
    report_phase("loaded", "loaded_sync");
  }
  // The web processes follow the UI process out within a few seconds.
  _exit(0);
}

// One growth stage: `n` calls in the phase named `stage`, closed by a mark.
std::string growth_script() {
  return std::string(page_prelude) + R"JS(
await mark(stage);
for (let i = 0; i < n; i++) await call('get_model', {});
await mark(stage + ' done');
)JS" + page_coda;
}

void run_growth_calls(WebKitWebView* view, const char* stage, int calls);

// After each stage the page's engine and the processes get a moment to
// settle before the tree is read.
gboolean after_growth_stage(gpointer data) {
  State& s = state();
  Memory m = read_memory(tree_of(static_cast<int>(getpid())));
  if (!s.growth_first_taken) {
    phase_gaps("growth_first", s.growth_first);
    s.growth_first_taken = true;
    s.growth_first_memory = m;
    run_growth_calls(static_cast<WebKitWebView*>(data), "growth_last", s.growth_last - s.growth_first);
    return G_SOURCE_REMOVE;
  }
  phase_gaps("growth_last", s.growth_last - s.growth_first);
  emit("growth_first_calls", std::to_string(s.growth_first));
  emit("growth_last_calls", std::to_string(s.growth_last));
  emit("growth_first_dirty_kb", std::to_string(s.growth_first_memory.dirty));
  emit("growth_last_dirty_kb", std::to_string(m.dirty));
  emit("growth_first_uss_kb", std::to_string(s.growth_first_memory.uss));
  emit("growth_last_uss_kb", std::to_string(m.uss));
  _exit(0);
}

void on_growth_stage(GObject* object, GAsyncResult* result, gpointer) {
  take_verdict(object, result);
  g_timeout_add(static_cast<guint>(state().growth_settle_ms), after_growth_stage, object);
}

void run_growth_calls(WebKitWebView* view, const char* stage, int calls) {
  std::string body = growth_script();
  GVariant* args = script_arguments(calls, stage);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), args, nullptr,
                                                 nullptr, nullptr, on_growth_stage, nullptr);
}

gboolean start_loops(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  if (state().growth_last > 0) {
    run_growth_calls(view, "growth_first", state().growth_first);
    return G_SOURCE_REMOVE;
  }
  std::string body = loop_script(state().concurrent);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()),
                                                 script_arguments(state().calls), nullptr, nullptr, nullptr,
                                                 on_loops_done, nullptr);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || state().loops_started) return;
  state().loops_started = true;
  // Let the page finish its own start-up calls and settle.
  g_timeout_add(2000, start_loops, view);
}

}  // namespace

void start(const char* name) {
  State& s = state();
  s.name = name;
  if (const char* n = std::getenv("TAMRI_BENCH_CALLS")) s.calls = std::max(10, std::atoi(n));
  // "FIRST:LAST[:SETTLE_MS]", e.g. "1000:100000".
  if (const char* g = std::getenv("TAMRI_BENCH_GROWTH")) {
    int first = 0, last = 0, settle = 0;
    int got = std::sscanf(g, "%d:%d:%d", &first, &last, &settle);
    if (got >= 2 && first > 0 && last > first) {
      s.growth_first = first;
      s.growth_last = last;
      if (got == 3 && settle > 0) s.growth_settle_ms = settle;
    }
  }
}

void note_message(std::string_view cmd) {
  State& s = state();
  auto now = Clock::now();
  std::lock_guard lock(s.mu);
  constexpr std::string_view marker = "bench_phase:";
  if (s.have_last) s.gaps_us[s.last_phase].push_back(std::chrono::duration<double, std::micro>(now - s.last).count());
  if (cmd.substr(0, marker.size()) == marker) {
    s.phase = std::string(cmd.substr(marker.size()));
    s.last_phase = "marker";
  } else {
    s.last_phase = s.phase;
  }
  s.last = now;
  s.have_last = true;
}

void attach(WebKitWebView* view, bool concurrent, std::string redeem_rejection) {
  state().concurrent = concurrent;
  state().redeem_rejection = std::move(redeem_rejection);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace bench
