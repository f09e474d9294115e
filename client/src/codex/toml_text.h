#pragma once
// Our own TOML writer: toml++'s formatter loses and breaks values (literal
// strings cut at ''', keys left bare, floats re-spelled), and config.toml
// must keep every key and value it holds.
#include <toml++/toml.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tamri::codex {

// The table as TOML text in the layout it was read in: inline tables and
// arrays stay inline, dotted keys dotted, [headers] and [[headers]] headers;
// tables built in code get headers. Each table's pairs come before its
// sub-tables' headers; strings as basic quoted strings, floats in their
// shortest form. The layout is read from toml++'s source regions, which a
// copy does not keep: hand over the parsed table itself, moved if need be.
std::string toml_text(const toml::table& root);

// For a table read from text, toml_text's text is at most this many times
// as long as that text, plus a few bytes: spaces around "=" and after ",",
// an escape for a raw tab, never a copy of anything per element.
inline constexpr std::size_t toml_text_growth = 3;
inline constexpr std::size_t toml_text_slack = 64;

// Same keys, types and values all the way down; NaN equals NaN, and 0.0 and
// -0.0 differ. Layout flags (inline, hex) are not values and do not count.
bool same_toml(const toml::node& a, const toml::node& b);

}  // namespace tamri::codex
