// The real entry with a context builder that fails, for the start-up test.
#include <stdexcept>

#include "lib/entry.h"

namespace {

tamri::AppContext failing_build(const tamri::shell::AssetSet&) {
  throw std::runtime_error("context fixture: the version text does not parse");
}

}  // namespace

int main() {
  tamri::entry_detail::run_with(failing_build, tamri::shell::embedded_assets());
  return 0;
}
