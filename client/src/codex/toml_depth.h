#pragma once
// How deep a TOML text nests, counted before any parser sees it: toml++
// recurses once per level and a deep enough file overflows the stack. The
// same walk measures how deep each statement nests, which the writer must
// keep within the user's own.
#include <cstddef>
#include <string_view>

namespace tamri::codex {

// Deeper than any real config.toml (Codex itself stops at 80 header parts
// or 80 inline levels); toml++ needs about 170 KB of stack at this depth in
// its worst shape, a small part of a worker's 2 MiB under an unlimited
// stack rlimit.
inline constexpr std::size_t max_toml_depth = 128;

// The depth of the deepest value: the levels of its table header (an array
// of tables adds one per array on the path), every part of every key on the
// way down through inline tables, and one per enclosing array. Counting
// stops past `cap`, giving cap + 1. Never less than what toml++ would build
// from the same text; more for some text it rejects anyway. Linear in the
// text, no recursion.
std::size_t toml_depth(std::string_view text, std::size_t cap = max_toml_depth);

// How deep one statement of the text nests at most, counting the tables and
// arrays it opens: a header its parts (one more for [[ ]]), a pair its key's
// parts less one plus every array, inline table and inner dotted part of
// its value. Meant for text that parses; other text gets some figure.
std::size_t toml_nesting(std::string_view text);

}  // namespace tamri::codex
