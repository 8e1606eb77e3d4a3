// What the program's page meets around it in a real run: the local web
// service (tools/web_service) at the program's own web base URL, a home in
// which the browser stand-in is the default browser, and the keyring's
// device token for a test that starts signed in.
//
//   e2e::LocalService service;                // serves the demo account
//   service.sign_in();                        // a stored device token
//   e2e::BrowserHome home;
//   AppSession app(home.options());
//   ...
//   EXPECT_TRUE(home.wait_for_browser("open " + service.url("/app/meetings")));
#pragma once

#include "core/auth/keychain.h"
#include "core/config.h"
#include "e2e/app_session.h"
#include "server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace e2e {

// The port of the web base URL the program was built with (80 without one).
inline int web_base_port() {
    static const std::regex port(R"(:(\d+)$)");
    std::smatch m;
    const std::string base(pm::config::WEB_BASE_URL);
    return std::regex_search(base, m, port) ? std::stoi(m[1].str()) : 80;
}

// The web base port is one for the whole machine: whoever serves on it holds
// this machine-wide lock while it does, so test runs from other checkouts
// wait their turn instead of sharing the port silently.
class WebBasePortLock {
  public:
    WebBasePortLock() {
        const std::string path = "/tmp/pellimoor-web-base-" + std::to_string(web_base_port()) + ".lock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("cannot lock " + path);
        }
    }
    ~WebBasePortLock() { ::close(fd_); }
    WebBasePortLock(const WebBasePortLock&) = delete;
    WebBasePortLock& operator=(const WebBasePortLock&) = delete;

  private:
    int fd_ = -1;
};

// The local web service, over plain HTTP, where the program looks for the
// web application; its state (the demo account with three meetings) lives in
// memory. Stored device tokens are forgotten at the start and the end. The
// port is one for the whole machine: the service holds a machine-wide lock
// on it while it lives, so test runs from other checkouts wait their turn
// instead of failing to bind.
class LocalService {
  public:
    // `state`: the service's whole state to start from (as Store::snapshot()
    // gives it); null: the demo account.
    explicit LocalService(const pm::Json& state = nullptr) {
        auth::forget();
        web_double::Options options;
        options.port = web_base_port();
        if (!state.is_null()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "pellimoor-service.XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
            state_dir_ = pattern;
            options.state_file = state_dir_ / "state.json";
            std::ofstream(options.state_file) << state.dump();
        }
        server_ = std::make_unique<web_double::Server>(options);
    }
    ~LocalService() {
        try {
            auth::forget();
        } catch (...) {
        }
        server_.reset();
        std::error_code ignored;
        if (!state_dir_.empty()) std::filesystem::remove_all(state_dir_, ignored);
    }
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    web_double::Server& server() { return *server_; }
    web_double::Store& store() { return server_->store(); }

    // The web base URL followed by `path`.
    static std::string url(const std::string& path) { return std::string(pm::config::WEB_BASE_URL) + path; }

    // A device token for `user` in the keyring, as a finished sign-in leaves it.
    void sign_in(const std::string& user = "u-demo") { auth::keychain().set(store().issue_token(user)); }

    // The recording `id` as the web service keeps it, or null.
    pm::Json recording(const std::string& id) {
        auto state = store().snapshot();
        auto& recordings = state["recordings"];
        return recordings.contains(id) ? recordings[id] : pm::Json(nullptr);
    }

  private:
    WebBasePortLock port_lock_;
    std::filesystem::path state_dir_;
    std::unique_ptr<web_double::Server> server_;
};

// A home for the program whose http and https links open the browser
// stand-in (tools/browser_standin), which approves the connect page and logs
// every step; removed at the end.
class BrowserHome {
  public:
    BrowserHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pellimoor-home.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        path_ = pattern;
        const char* source = std::getenv("PM_SOURCE_DIR");
        if (source == nullptr) throw std::runtime_error("PM_SOURCE_DIR is not set");
        const auto script = std::filesystem::path(source) / "tools/browser_standin/pm-browser-standin";
        // GLib reads the default handler from the data and the configuration folder.
        for (const char* sub : {"data", "config"}) {
            std::filesystem::create_directories(path_ / sub);
            std::string command = "'" + script.string() + "' --install '" + (path_ / sub).string() + "'";
            if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot install " + script.string());
        }
    }
    ~BrowserHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BrowserHome(const BrowserHome&) = delete;
    BrowserHome& operator=(const BrowserHome&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Options that start the program in this home (again, for a restart).
    AppOptions options() const {
        AppOptions options;
        options.home = path_;
        options.env["PM_BROWSER_DECISION"] = "approve";
        options.env["PM_BROWSER_LOG"] = browser_log_file().string();
        return options;
    }

    std::string browser_log() const {
        std::ifstream in(browser_log_file());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits until the browser stand-in has logged `line`.
    bool wait_for_browser(const std::string& line) const {
        return wait_until([&] { return browser_log().find(line) != std::string::npos; }, 60s);
    }

  private:
    std::filesystem::path browser_log_file() const { return path_ / "browser.log"; }

    std::filesystem::path path_;
};

}  // namespace e2e
