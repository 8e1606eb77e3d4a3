// The default-browser stand-in (tools/browser_standin) installed as the
// handler of http and https URLs in a temporary XDG folder, so that opening
// a URL the way the desktop does (g_app_info_launch_default_for_uri) starts
// it. It approves or declines on the connect page like a person would.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace testing_support {

class BrowserStandIn {
public:
    // Installs the stand-in for this process (once: GLib reads the XDG
    // folders only on first use) and trusts `ca_file` for https.
    explicit BrowserStandIn(const std::string& ca_file) {
        static const Folder folder{install()};
        log_ = folder.path / ("browser-" + std::to_string(++serial()) + ".log");
        std::filesystem::remove(log_);
        ::setenv("PM_BROWSER_CA", ca_file.c_str(), 1);
        ::setenv("PM_BROWSER_LOG", log_.c_str(), 1);
        decide("approve");
    }

    // "approve", "decline" or "ignore".
    void decide(const std::string& decision) {
        ::setenv("PM_BROWSER_DECISION", decision.c_str(), 1);
    }

    // Opens `url` in the default browser, as the desktop shell does.
    static void open(const std::string& url) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string text = error ? error->message : "cannot launch the browser";
            if (error) g_error_free(error);
            throw std::runtime_error(text);
        }
    }

    // What the stand-in logged so far.
    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Waits (generously) until the log holds `text`.
    bool wait_for_log(const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

private:
    struct Folder {
        std::filesystem::path path;
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };

    static int& serial() {
        static int n = 0;
        return n;
    }

    static std::filesystem::path install() {
        const char* source = std::getenv("PM_SOURCE_DIR");
        if (source == nullptr) throw std::runtime_error("PM_SOURCE_DIR is not set");
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pm-browser.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        std::filesystem::path folder = pattern;
        std::string script =
            (std::filesystem::path(source) / "tools/browser_standin/pm-browser-standin").string();
        std::string command = "'" + script + "' --install '" + folder.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot install " + script);
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        return folder;
    }

    std::filesystem::path log_;
};

}  // namespace testing_support
