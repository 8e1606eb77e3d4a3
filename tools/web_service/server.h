// The local web service: the web application's connect page and the desktop
// interface, on a loopback address, over HTTP or (with a certificate) HTTPS.
//
// Besides the web application's own paths it answers a few control paths
// under /_control/ for tests and scripts (never counted as requests):
//   GET  /_control/requests       {"count": N, "requests": [last 50 requests]}
//   GET  /_control/state          the whole stored state
//   POST /_control/token          {"userId"} -> {"token"}: a device token without the browser
//   POST /_control/fail           {"status", "count"}: the next `count` requests under /v1/
//                                 answer `status`
//   POST /_control/hold           {"ms"}: the next request under /v1/ waits that long
//   POST /_control/redirect       {"status", "origin", "method", "count"}: the next `count`
//                                 requests under /v1/ (of `method` when given) answer
//                                 `status` with a Location of `origin` (none: this
//                                 service's own) and the request's own target
//   POST /_control/padding        {"workspace", "review"}: bytes added to those documents
//   POST /_control/signing-user   {"userId", "account"}: who the connect page signs in as
#pragma once

#include "store.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace web_double {

struct Options {
    std::string host = "127.0.0.1";    // a loopback address
    int port = 0;                      // 0: the system picks one
    std::filesystem::path state_file;  // empty: in memory only
    std::filesystem::path cert_file;   // both set: HTTPS
    std::filesystem::path key_file;
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query
    std::string content_type;
    std::string authorization;
    std::string body;
    std::size_t sequence = 0;  // 1 for the first request
};

class Server {
public:
    // Binds and starts serving; throws std::runtime_error when it cannot.
    explicit Server(Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    // "http(s)://127.0.0.1:{port}"
    std::string base_url() const;
    Store& store() { return store_; }

    // Requests to the connect page and the desktop interface since start.
    std::size_t request_count() const;
    std::vector<RecordedRequest> requests() const;
    // The next `count` requests under /v1/ answer `status`.
    void fail_next(int status, int count = 1);
    // The next request under /v1/ is held this long before it is answered.
    void hold_next(std::chrono::milliseconds delay);
    // The next `count` requests under /v1/ (those of `method` when it is not
    // empty) answer `status` with a Location of `origin` followed by their
    // own target; an empty origin gives the bare target, this service's own
    // address.
    void redirect_next(int status, std::string origin = "", std::string method = "",
                       int count = 1);

    void stop();

private:
    void add_routes();

    Options options_;
    Store store_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::size_t count_ = 0;
    std::vector<RecordedRequest> recent_;
    int fail_status_ = 0;
    int fail_count_ = 0;
    std::chrono::milliseconds hold_{0};
    int redirect_status_ = 0;
    int redirect_count_ = 0;
    std::string redirect_origin_;
    std::string redirect_method_;
};

}  // namespace web_double
