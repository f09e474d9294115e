#pragma once
// Our own TOML writer: toml++'s formatter loses and breaks values (literal
// strings cut at ''', keys left bare, floats re-spelled), and config.toml
// must keep every key and value it holds.
#include <toml++/toml.h>

#include <string>

namespace tamri::codex {

// The table as TOML text: plain keys first, then [tables], then [[arrays of
// tables]]; strings as basic quoted strings, floats in their shortest form.
std::string toml_text(const toml::table& root);

// Same keys, types and values all the way down; NaN equals NaN, and 0.0 and
// -0.0 differ. Layout flags (inline, hex) are not values and do not count.
bool same_toml(const toml::node& a, const toml::node& b);

}  // namespace tamri::codex
