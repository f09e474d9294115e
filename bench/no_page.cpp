// An empty page, linked in place of the embedded one, to size the
// executables without their page.
#include "shell/assets.h"

namespace tamri::shell {
const AssetSet& embedded_assets() {
  static const AssetSet set{};
  return set;
}
}  // namespace tamri::shell
