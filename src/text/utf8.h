// Lossy UTF-8 reading for bytes from outside (C callers, URLs, files).
#pragma once

#include <string>
#include <string_view>

namespace text {

// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one
// U+FFFD REPLACEMENT CHARACTER, everything else is kept.
std::string lossy_utf8(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 throughout.
bool valid_utf8(std::string_view bytes);

// The length of the well-formed sequence at `bytes[at]`, with its code point
// in `code_point`; 0 when none starts there.
std::size_t utf8_sequence(std::string_view bytes, std::size_t at, char32_t& code_point);

}  // namespace text
