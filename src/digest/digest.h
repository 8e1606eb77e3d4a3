// SHA-256 and the text forms of bytes.
#pragma once

#include <string>
#include <string_view>

namespace digest {

// The 32 bytes of the SHA-256 of `bytes`.
std::string sha256(std::string_view bytes);

// Standard base64 with "=" padding (RFC 4648 section 4).
std::string base64(std::string_view bytes);
// URL-safe base64 without padding (RFC 4648 section 5).
std::string base64url(std::string_view bytes);
// Lower-case hexadecimal, two digits a byte.
std::string hex(std::string_view bytes);

// The content-security-policy source that allows exactly `bytes` as an
// inline script or style: "'sha256-" + base64 of their SHA-256 + "'".
std::string policy_hash(std::string_view bytes);

}  // namespace digest
