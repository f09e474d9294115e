#pragma once
// The model list the page offers, fetched with the account's API key.
#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tamri::auth {

// The gateway's model ids, in its order.
Result<nlohmann::json> list_models_command();

}  // namespace tamri::auth
