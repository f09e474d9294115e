#include "bench_probe.h"

#include <dirent.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

struct State {
  std::string name;
  bool full = false;
  long long t0_ns = 0;
  int calls = 1000;
  bool first_seen = false;
  bool loops_started = false;
  bool concurrent = false;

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

long long realtime_ns() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

void emit(const std::string& key, const std::string& value) {
  std::printf("%s.%s=%s\n", state().name.c_str(), key.c_str(), value.c_str());
  std::fflush(stdout);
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

// Parent pid of each process, from /proc.
std::map<int, int> parents() {
  std::map<int, int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char st;
    int ppid;
    if (rest >> st >> ppid) out[pid] = ppid;
  }
  closedir(d);
  return out;
}

long rss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void report_memory() {
  auto pp = parents();
  std::set<int> tree{static_cast<int>(getpid())};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : pp)
      if (tree.count(ppid) && tree.insert(pid).second) grew = true;
  }
  long total = 0;
  for (int pid : tree) total += rss_kb(pid);
  emit("rss_kb", std::to_string(total));
  emit("processes", std::to_string(tree.size()));
}

std::string loop_script(int calls, bool concurrent) {
  std::string s = "const n = " + std::to_string(calls) + ";\n";
  s += R"JS(
const api = window.__TAMRI__;
const mark = (p) => api.invoke('bench_phase:' + p, {}).catch(() => {});
async function loop(cmd, args) {
  for (let i = 0; i < n; i++) { try { await api.invoke(cmd, args); } catch (e) {} }
}
// Warm the page's and the shell's paths first, so no phase pays for it.
await mark('warm');
for (let i = 0; i < n / 5; i++) { await api.invoke('get_model', {}); await api.invoke('redeem', {}).catch(() => {}); }
await mark('sync'); await loop('get_model', {});
await mark('async'); await loop('redeem', {});
await mark('assets');
const script = document.querySelector('script[src]');
let rps = 0, bytes = 0;
if (script) {
  const m = Math.max(50, n / 5);
  const t = performance.now();
  for (let i = 0; i < m; i++) {
    const r = await fetch(script.src, { cache: 'no-store' });
    bytes = (await r.arrayBuffer()).byteLength;
  }
  rps = m / ((performance.now() - t) / 1000);
}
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
return JSON.stringify({ rps: rps, bytes: bytes });
)JS";
  return s;
}

void report_phase(const std::string& phase, const std::string& label) {
  std::vector<double> gaps;
  {
    std::lock_guard lock(state().mu);
    gaps = state().gaps_us[phase];
  }
  emit(label + "_n", std::to_string(gaps.size()));
  emit(label + "_median_us", num(percentile(gaps, 0.5)));
  emit(label + "_p99_us", num(percentile(gaps, 0.99)));
}

void on_loops_done(GObject* object, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, &error);
  if (!value) {
    emit("error", error ? error->message : "script failed");
    std::fflush(stdout);
    _exit(1);
  }
  char* text = jsc_value_to_string(value);
  std::string json = text ? text : "";
  g_free(text);
  g_object_unref(value);

  report_phase("sync", "sync");
  report_phase("async", "async");
  if (state().concurrent) {
    report_phase("idle", "idle_sync");
    report_phase("loaded", "loaded_sync");
  }
  // {"rps":R,"bytes":B}
  auto field = [&](const char* key) {
    auto at = json.find(std::string("\"") + key + "\":");
    return at == std::string::npos ? std::string("0") : std::to_string(std::atof(json.c_str() + at + std::strlen(key) + 3));
  };
  emit("bundle_rps", field("rps"));
  emit("bundle_bytes", field("bytes"));
  std::fflush(stdout);
  // The web processes follow the UI process out within a few seconds.
  _exit(0);
}

gboolean start_loops(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  report_memory();
  std::string body = loop_script(state().calls, state().concurrent);
  webkit_web_view_call_async_javascript_function(view, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                 nullptr, nullptr, nullptr, on_loops_done, nullptr);
  return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || state().loops_started) return;
  state().loops_started = true;
  // Let the page finish its own start-up calls and settle.
  g_timeout_add(2000, start_loops, view);
}

}  // namespace

void start(int argc, char** argv, const char* name) {
  State& s = state();
  s.name = name;
  s.full = argc > 1 && std::strcmp(argv[1], "full") == 0;
  if (const char* t0 = std::getenv("TAMRI_BENCH_T0")) s.t0_ns = std::atoll(t0);
  if (const char* n = std::getenv("TAMRI_BENCH_CALLS")) s.calls = std::max(10, std::atoi(n));
}

bool full_mode() { return state().full; }

void note_message(std::string_view cmd) {
  State& s = state();
  auto now = Clock::now();
  if (!s.first_seen) {
    s.first_seen = true;
    if (s.t0_ns > 0) emit("first_message_ms", num(static_cast<double>(realtime_ns() - s.t0_ns) / 1e6));
    if (!s.full) _exit(0);
  }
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

void attach(WebKitWebView* view, bool concurrent) {
  state().concurrent = concurrent;
  if (state().full) g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace bench
