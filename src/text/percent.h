// Percent-encoding and -decoding of URL pieces.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `encoded` with every "%" + two hex digits turned into that byte; a "%"
// without two hex digits after it stays as it is. The result is bytes, not
// necessarily UTF-8: pass it through lossy_utf8 where text is wanted.
std::string percent_decode(std::string_view encoded);

// application/x-www-form-urlencoded form of `text`: space as "+", every byte
// other than ASCII letters, digits, "*", "-", "." and "_" percent-encoded.
std::string form_encode(std::string_view text);

}  // namespace text
