#pragma once
// Measuring hooks shared by the baseline and the client probe, so both are
// timed the same way.
//
// Modes (first argument): "startup" prints the time from TAMRI_BENCH_T0
// (nanoseconds, CLOCK_REALTIME, taken by the driver just before exec) to the
// page's first message and exits; "full" waits for the page to load, reads
// the resident memory of the process tree, runs the round-trip loops and the
// bundle fetches in the page, prints the figures as "key=value" lines and
// exits. TAMRI_BENCH_CALLS sets the loop length (default 1000).
//
// Round trips are timed natively: the page sends each call right after the
// previous answer arrives, so the gap between two messages is one whole
// page -> native -> page trip, read with a nanosecond clock instead of the
// page's coarse one. Phases are marked by calls named "bench_phase:<name>",
// which no command table holds.
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace bench {

void start(int argc, char** argv, const char* name);
// Called for every message the page sends, with its command name.
void note_message(std::string_view cmd);
// Call once the view exists; the loops start when its page has loaded.
// `concurrent` adds the phase with 50 async calls waiting on the gateway.
void attach(WebKitWebView* view, bool concurrent = false);
bool full_mode();

}  // namespace bench
