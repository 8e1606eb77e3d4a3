// Lossy UTF-8 reading for bytes from outside (C callers, URLs, files).
#pragma once

#include <string>
#include <string_view>

namespace text {

// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one
// U+FFFD REPLACEMENT CHARACTER, everything else is kept.
std::string lossy_utf8(std::string_view bytes);

}  // namespace text
