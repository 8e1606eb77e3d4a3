// The client of the web application's desktop interface: every request the
// core makes to the web service, one new connection per request.
//
// Requests go to fixed paths under the web base URL. HTTPS is verified
// against the root certificates compiled into the program, never the
// system's store; plain HTTP is allowed only for a loopback base URL.
// Request bodies are compact JSON with sorted keys. Answers are read as JSON
// up to a size limit that is enforced while the body arrives.
//
// Redirects are followed as an ordinary HTTP client follows them, and the
// bearer text is sent only to the web base URL's own origin; a request with
// a body never follows a redirect to another origin (it fails with "server
// answered {status} {reason}"). Only a final 2xx answer counts as success;
// see `perform` for how each redirect status is followed.
//
// No call waits forever on a dead peer: connecting gives up after
// CONNECT_TIMEOUT, and a transfer that moves no byte for STALL_LIMIT is
// abandoned. A slow transfer that still moves is never cut short.
#pragma once

#include "core/failure.h"
#include "core/json.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace workspace {

// Limits on answer bodies.
inline constexpr std::size_t DOCUMENT_LIMIT = 10 * 1024 * 1024;  // 10485760 bytes
inline constexpr std::size_t REVIEW_LIMIT = 8 * 1024 * 1024;     // 8388608 bytes

// Bounds on a dead connection.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{30};
inline constexpr std::chrono::seconds STALL_LIMIT{60};
// The token exchange answers a small document at once; its whole request
// (connection included) is bounded by this, so a sign-in whose browser side
// has finished never waits longer than this for the web service.
inline constexpr std::chrono::seconds TOKEN_EXCHANGE_LIMIT{60};

// A request that failed: its final answer had a status other than 2xx
// (`status` set), or no answer came at all (name resolution, connection,
// TLS, transport; `status` empty). `text` is the client's error text.
struct ClientError {
    std::optional<long> status;
    std::string text;
};

// The page's message for a failed request: "Sign in again." (401),
// "Recording not found." (404), "Review changed elsewhere. Reopen it before
// editing." (409), else "Workspace unavailable. Check {web base URL}. {text}".
std::string api_error(const ClientError& error);

// Thrown by the request functions below when the request itself failed; its
// message is `api_error(error())`, so callers that need no more than the
// page's text let it pass. (A read failure of a successful answer is a plain
// pm::Failure with the client's text.)
class RequestFailed : public pm::Failure {
public:
    explicit RequestFailed(ClientError error);
    const ClientError& error() const { return error_; }

private:
    ClientError error_;
};

// The web base URL the client talks to: the compiled-in setting, or the one
// a test installed with `testing::use_service`.
std::string web_base_url();

// The bearer text of authorised requests, "Bearer " followed by the stored
// device token; throws pm::Failure("Sign in again.") without one.
std::string token();

// GET /v1/desktop/workspace: the workspace document (limit 10 MiB).
pm::Json workspace(const std::string& bearer);

// GET /v1/desktop/workspace?recording={id}: the review document (limit
// 8 MiB). `id` must have passed the recording-id check: it is inserted as is.
pm::Json read_review(const std::string& bearer, const std::string& id);

// PATCH /v1/desktop/workspace?recording={id} with `review` as the body: the
// web service's answer (limit 8 MiB).
pm::Json update_review(const std::string& bearer, const std::string& id, const pm::Json& review);

// POST /v1/desktop/workspace with the upload record as the body; the answer
// is not read.
void upload(const std::string& bearer, const pm::Json& job_upload);

// DELETE /v1/desktop/workspace; the answer is not read. Throws RequestFailed
// (a 401 included: the caller decides what it means).
void disconnect(const std::string& bearer);

// POST /v1/desktop/token with the token request, without authorization:
// the device token of the answer. A failed request throws pm::Failure
// "Couldn't finish sign-in: {text}"; an answer that is not JSON, or has no
// single string `token`, throws pm::Failure with the read error's text.
std::string exchange_token(const pm::Json& token_request);

namespace testing {
// Test-only: talk to `base_url` and trust the roots in `ca_pem` (PEM text) in
// place of the compiled-in set. Empty texts restore the defaults.
void use_service(const std::string& base_url, const std::string& ca_pem);
}  // namespace testing

}  // namespace workspace
