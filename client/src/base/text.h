#pragma once
// Byte-tolerant text helpers: user files may hold bytes that are not UTF-8,
// and those bytes must pass through untouched.
#include <string>
#include <string_view>
#include <vector>

namespace tamri::text {

bool valid_utf8(std::string_view s);

// Non-empty and ASCII digits only.
bool all_digits(std::string_view s);

// Full Unicode lower-casing by the character tables, whatever the locale;
// text that is not UTF-8 (or holds NUL) only has A-Z lowered.
std::string unicode_lower(const std::string& text);

// The White_Space property: GLib's set plus vertical tab and U+0085.
bool is_unicode_space(char32_t c);

// Unicode white space removed at the ends; bytes that are not UTF-8 stop
// the trimming and stay.
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::string_view trim(std::string_view s);

// Lines at each "\n"; a "\r" right before it is dropped; the text after the
// last "\n" is a line only when not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// Equal when only A-Z and a-z differ in case, whatever the process locale
// (header names, URL schemes and hosts).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tamri::text
