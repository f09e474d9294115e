// Asset figures without a window: the time to decompress the script bundle
// against copying its plain bytes, and the page's files stored against plain.
//
//   bench_assets [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/assets.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returns the median of `rounds` timings in microseconds, the sorted element at size/2 (index 100
// of 200), so a few slow rounds do not move it; main always passes at least 5.
template <class F>
double median_us(int rounds, F&& f) {
  std::vector<double> t;
  t.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto s = Clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A count under 5, or text that atoi reads as 0, becomes 5.
  int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 200;
  const auto& set = tamri::shell::embedded_assets();

  const tamri::shell::EmbeddedAsset* bundle = nullptr;
  std::size_t stored = 0, plain = 0;
  for (const auto& a : set.entries) {
    stored += a.size;
    plain += a.plain_size;
    // The bundle is the JavaScript asset with the most plain bytes; on a tie the first stays.
    if (a.content_type == "text/javascript" && (!bundle || a.plain_size > bundle->plain_size)) bundle = &a;
  }
  std::printf("assets.files=%zu\nassets.stored_bytes=%zu\nassets.plain_bytes=%zu\n", set.entries.size(), stored, plain);
  if (!bundle) {
    std::fprintf(stderr, "no script bundle among the embedded assets\n");
    return 1;
  }

  // Decompressed once, untimed, so the copy moves exactly the bytes decompression yields.
  std::string plain_bytes = *tamri::shell::decompress(*bundle);
  std::string copy(plain_bytes.size(), '\0');
  // Each timed body reads one result byte into this volatile, so the compiler cannot drop the
  // work.
  volatile char sink = 0;
  double decompress = median_us(rounds, [&] {
    auto out = tamri::shell::decompress(*bundle);
    sink = sink + (*out)[out->size() / 2];
  });
  double memcopy = median_us(rounds, [&] {
    std::memcpy(copy.data(), plain_bytes.data(), plain_bytes.size());
    sink = sink + copy[copy.size() / 2];
  });
  // Times the whole serving path for the bundle's key, not decompress alone.
  double serve = median_us(rounds, [&] {
    auto out = tamri::shell::serve_asset(set, bundle->key);
    sink = sink + static_cast<char>(out->bytes.size());
  });
  std::printf("assets.bundle_plain_bytes=%zu\nassets.bundle_stored_bytes=%zu\n", bundle->plain_size, bundle->size);
  std::printf("assets.decompress_us=%.3f\nassets.copy_us=%.3f\nassets.serve_us=%.3f\n", decompress, memcopy, serve);
  return 0;
}
