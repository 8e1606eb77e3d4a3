// HTTPS GET requests of the update component (libcurl, the system's trust
// store), with a limit on the size of what is received.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace updater {

struct HttpRequest {
    std::string url;
    std::string accept;      // the "Accept" header
    std::string user_agent;  // the component's name, "/", its version
    std::size_t max_body_bytes = 0;
    // A certificate bundle to trust instead of the system's, for tests.
    std::optional<std::string> ca_file;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Performs the request (HTTPS only, redirects followed within HTTPS); throws
// updater::Error on a network failure or a body over the limit. Any status
// is returned; judging it is the caller's.
HttpResponse https_get(const HttpRequest& request);

}  // namespace updater
