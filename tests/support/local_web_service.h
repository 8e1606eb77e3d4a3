// The local web service (tools/web_service) on a loopback port, over HTTPS
// with the test certificate authority, with the core's web-service client
// pointed at it for as long as it lives.
#pragma once

#include "core/workspace/web_service.h"
#include "server.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace testing_support {

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The test certificates: "ca", "server" (signed by ca), "other-ca" and
// "other-server" (signed by a CA nobody trusts).
inline std::filesystem::path tls_file(const std::string& name) {
    return std::filesystem::path(PM_TEST_TLS_DIR) / name;
}

class LocalWebService {
public:
    struct Settings {
        bool tls = true;
        bool unknown_ca = false;           // serve a certificate of the untrusted CA
        std::filesystem::path state_file;  // empty: in memory
    };

    LocalWebService() : LocalWebService(Settings{}) {}
    explicit LocalWebService(Settings settings) : settings_(std::move(settings)) { start(); }
    ~LocalWebService() { workspace::testing::use_service("", ""); }

    web_double::Server& server() { return *server_; }
    std::string base_url() const { return server_->base_url(); }
    std::string ca_file() const { return tls_file("ca.pem").string(); }

    // A device token for `user_id`, made without the browser.
    std::string token_for(const std::string& user_id = "u-demo") {
        return server_->store().issue_token(user_id);
    }

    // Stops and starts again on the same port with the same state file.
    void restart() {
        int port = server_->port();
        server_.reset();
        start(port);
    }

private:
    void start(int port = 0) {
        web_double::Options options;
        options.port = port;
        options.state_file = settings_.state_file;
        if (settings_.tls) {
            std::string prefix = settings_.unknown_ca ? "other-" : "";
            options.cert_file = tls_file(prefix + "server.pem");
            options.key_file = tls_file(prefix + "server.key");
        }
        server_ = std::make_unique<web_double::Server>(options);
        workspace::testing::use_service(server_->base_url(),
                                        settings_.tls ? read_text(tls_file("ca.pem")) : "");
    }

    Settings settings_;
    std::unique_ptr<web_double::Server> server_;
};

}  // namespace testing_support
