// A stand-in for a local language-model server on loopback, speaking the
// chat-completions API, that records what it was asked.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

// Answers POST requests to the chat-completions path on a background thread with one fixed status
// and answer, and stores each parsed request body for the test to read. The constructor binds a
// free port before it starts the thread, so the port in `setting()` is valid as soon as the object
// exists. The handler and `requests()` run on different threads and share the list under `mutex_`.
class ModelServer {
  public:
    explicit ModelServer(int status = 200, std::string answer = "  Good evidence.\nAsk more.\n  ")
        : status_(status), answer_(std::move(answer)) {
        server_.set_tcp_nodelay(true);
        server_.Post(
            "/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(mutex_);
                    requests_.push_back(nlohmann::json::parse(req.body));
                }
                res.status = status_;
                nlohmann::json body;
                if (status_ == 200) {
                    body = {{"choices",
                             {{{"message", {{"role", "assistant"}, {"content", answer_}}}}}}};
                } else {
                    body = {{"error", {{"message", "model is loading"}}}};
                }
                res.set_content(body.dump(), "application/json");
            });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound already: connections wait in the backlog until it listens.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~ModelServer() {
        // Stopping makes the listening call return, without which the join would wait forever.
        // Joining here also ends the handler's thread before the members it uses are destroyed.
        server_.stop();
        thread_.join();
    }
    std::string setting() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/v1 tiny-model";
    }
    std::vector<nlohmann::json> requests() {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so a test can index it while the server still runs.
        return requests_;
    }

  private:
    int status_;
    std::string answer_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<nlohmann::json> requests_;
};

}  // namespace fixtures
