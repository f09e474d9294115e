#pragma once
// How deep a TOML text nests, counted before any parser sees it: toml++
// frees its tree by recursion, one call per level, and so do our writer and
// comparison, so a deep enough file overflows the stack. The same walk
// measures how deep each statement nests, which the writer must keep within
// the user's own.
#include <cstddef>
#include <string_view>

namespace tamri::codex {

// Deeper than any real config.toml (Codex itself stops at 80 header parts
// or 80 inline levels); toml++ needs about 170 KB of stack at this depth in
// its worst shape, a small part of a worker's 2 MiB under an unlimited
// stack rlimit. Arrays and inline tables toml++ refuses by itself past 256
// levels; a header's parts and a dotted key's have no such limit, so the
// chains they make are what this bound stops.
inline constexpr std::size_t max_toml_depth = 128;

// The depth of the deepest value in toml++'s tree: the parts of its table
// header plus one for the element of each array of tables on the header's
// path (an earlier [[ ]] header whose path, keys read as toml++ reads them,
// is a prefix of this one and lies in the latest elements), every part of
// every key on the way down through inline tables, and one per array that
// holds it. On text toml++ parses, exactly the depth of the tree it builds;
// on other text never less than what it builds before it stops. Counting
// stops past `cap`, giving cap + 1. Linear in the text in time and memory,
// no recursion.
std::size_t toml_depth(std::string_view text, std::size_t cap = max_toml_depth);

// How deep one statement of the text nests at most, counting the tables and
// arrays it opens: a header its parts (one more for [[ ]]), a pair its key's
// parts less one plus every array, inline table and inner dotted part of
// its value. Meant for text that parses; other text gets some figure.
std::size_t toml_nesting(std::string_view text);

}  // namespace tamri::codex
