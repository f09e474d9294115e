#pragma once
// Round-trip hooks shared by the baseline probe and the client probe, so both
// are timed the same way. Once the page has loaded and settled, the probe
// runs the round-trip loops in the page, prints the figures as "key=value"
// lines and exits. TAMRI_BENCH_CALLS sets the loop length (default 1000).
//
// Round trips are timed natively: the page sends each call right after the
// previous answer arrives, so the gap between two messages is one whole
// page -> native -> page trip, read with a nanosecond clock instead of the
// page's coarse one. Phases are marked by calls named "bench_phase:<name>",
// which no command table holds.
//
// Every call must answer as it should: get_model resolves, redeem without its
// code rejects with the program's missing-argument text. The first call that
// answers otherwise stops the page's script there, and the probe with status
// 1 and a "failed=" line naming the call and its answer. So does a loop of
// which the probe did not see as many calls as it was asked to make.
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace bench {

void start(const char* name);
// Called for every message the page sends, with its command name.
void note_message(std::string_view cmd);
// Call once the view exists; the loops start when its page has loaded.
// `concurrent` adds the phase with 50 async calls waiting on the gateway;
// `redeem_rejection` is the text redeem without its code must reject with
// (empty: it must resolve, as the baseline answers every call with null).
void attach(WebKitWebView* view, bool concurrent = false, std::string redeem_rejection = {});

}  // namespace bench
