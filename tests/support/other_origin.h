// A web service on an origin of its own (HTTPS on another loopback port,
// with the test certificate) that answers every request 200 with a document
// that would pass for a token answer, and records what it received: the
// place a redirect must not carry a request's body to.
#pragma once

#include "support/local_web_service.h"

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class OtherOrigin {
public:
    struct Seen {
        std::string method;
        std::string target;  // path and query
        std::string authorization;
        std::string body;
    };

    OtherOrigin()
        : server_(tls_file("server.pem").c_str(), tls_file("server.key").c_str()) {
        server_.set_tcp_nodelay(true);
        auto answer = [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                seen_.push_back(
                    {req.method, req.target, req.get_header_value("Authorization"), req.body});
            }
            res.status = 200;
            res.set_content(R"({"token":"from-elsewhere","userId":"u-elsewhere"})",
                            "application/json");
        };
        server_.Get(".*", answer);
        server_.Post(".*", answer);
        server_.Patch(".*", answer);
        server_.Put(".*", answer);
        server_.Delete(".*", answer);
        // Listening from here on: early connections wait in the backlog.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~OtherOrigin() {
        server_.stop();
        thread_.join();
    }
    OtherOrigin(const OtherOrigin&) = delete;
    OtherOrigin& operator=(const OtherOrigin&) = delete;

    // "https://127.0.0.1:{port}": the web service's host and scheme, another port.
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

    std::vector<Seen> requests() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    httplib::SSLServer server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace testing_support
