// Browser sign-in: the connect page opens in the default browser with a
// one-time proof-key challenge (PKCE, S256) and a redirect to a listener of
// our own on 127.0.0.1; the approval comes back there as a one-time code,
// which is exchanged at the web service for a device token kept in the
// keyring. The core never sees the user's credentials.
#pragma once

#include "core/auth/callback_listener.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

namespace auth {

// Counts sign-in attempts. A sign-in remembers the value after its own
// increment and ends with "Sign-in was restarted." once the counter moves on
// (a newer sign-in, or `cancel_sign_in`). Never reset.
extern std::atomic<std::uint64_t> ATTEMPT;

// How long a sign-in waits for the browser, from the moment it was opened.
inline constexpr std::chrono::seconds WAIT_LIMIT{300};
// The longest wait for a request between two looks at the attempt counter
// and the deadline.
inline constexpr std::chrono::milliseconds TURN{200};

// `count` bytes (at most 256 per draw) from the system's secure random
// source, as URL-safe base64 without padding. Throws pm::Failure with the
// system's text when the source fails.
std::string random_text(std::size_t count);

// The S256 challenge of a proof key: URL-safe base64 of its SHA-256.
std::string challenge_of(std::string_view proof_key);

// The connect page's address: base + "/desktop/connect?" with redirect_uri,
// state, code_challenge and code_challenge_method=S256, in this order.
std::string connect_address(std::string_view base_url, std::string_view redirect_uri,
                            std::string_view state, std::string_view challenge);

// What a request line on the listener turned out to be.
struct NotCallback {
    bool operator==(const NotCallback&) const = default;
};
struct Refusal {
    bool operator==(const Refusal&) const = default;
};
struct Code {
    std::string value;
    bool operator==(const Code&) const = default;
};
using CallbackOutcome = std::variant<NotCallback, Refusal, Code>;

// Reads one request line: "GET" (exactly) with target path "/callback", the
// "state" parameter equal byte for byte to `expected_state`; then "error"
// (any value) is a refusal, else a non-empty "code" is the approval. For each
// parameter the first occurrence counts. Anything else is not a callback.
CallbackOutcome parse_callback(std::string_view line, std::string_view expected_state);

// The whole HTTP answer written to the browser: status line, headers and a
// small page holding `message`.
std::string callback_page(std::string_view status, std::string_view message);

// Writes `callback_page(status, message)` to the connection; write errors
// are ignored. The caller closes the connection.
void answer(int connection, std::string_view status, std::string_view message);

// The whole sign-in, reading the monotonic time from `now` (tests move it).
// Throws pm::Failure with the page's text.
void sign_in(const std::function<std::chrono::steady_clock::time_point()>& now);

}  // namespace auth
