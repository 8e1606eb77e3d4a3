// A web service on loopback for the workspace tests: answers the desktop
// workspace endpoints with what the test set, and records every request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace workspace_tests {

struct SeenRequest {
    std::string method;
    std::string target;  // path and query
    std::string authorization;
    std::string content_type;
    std::string body;
};

class ServiceDouble {
  public:
    struct Answer {
        int status = 200;
        std::string body = "{}";
    };

    ServiceDouble() {
        server_.set_tcp_nodelay(true);
        auto handle = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            std::string target = req.path;
            if (!req.params.empty()) {
                target += "?";
                bool first = true;
                for (const auto& [k, v] : req.params) {
                    if (!first) target += "&";
                    target += k + "=" + v;
                    first = false;
                }
            }
            seen_.push_back({req.method, target, req.get_header_value("Authorization"),
                             req.get_header_value("Content-Type"), req.body});
            auto it = answers_.find(req.method);
            Answer answer = it != answers_.end() ? it->second : Answer{404, "{}"};
            res.status = answer.status;
            res.set_content(answer.body, "application/json");
        };
        server_.Get("/v1/desktop/workspace", handle);
        server_.Patch("/v1/desktop/workspace", handle);
        server_.Delete("/v1/desktop/workspace", handle);
        server_.Post("/v1/desktop/workspace", handle);
        // Bound and listening from here on: early connections wait in the backlog.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ServiceDouble() {
        server_.stop();
        thread_.join();
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // What the service answers to `method` from now on.
    void answer(const std::string& method, int status, std::string body = "{}") {
        std::lock_guard lock(mutex_);
        answers_[method] = Answer{status, std::move(body)};
    }

    std::vector<SeenRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<SeenRequest> seen_;
};

}  // namespace workspace_tests
