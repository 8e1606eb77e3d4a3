// A desktop for headless tests: records what the core asked of it.
#pragma once

#include "core/desktop.h"
#include "core/failure.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Turns requests to the desktop into lines of text that a test can compare. Most requests go
// through `note`, which either fails with the chosen text or appends to the call list; emitted
// events have a list of their own and are not affected by `fail_with`. One mutex guards both
// lists, and the getters return copies, so a test can look while other threads still add. The
// public fields are set without that lock.
class FakeDesktop : public pm::Desktop {
public:
    std::filesystem::path data_folder = std::filesystem::temp_directory_path() / "pm-test-data";
    std::string fail_with;  // when set, shell commands fail with this text
    // When set, runs after open_url has been noted (a browser stand-in, or a
    // test that acts once the browser was asked to open).
    std::function<void(const std::string& url)> on_open_url;

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    std::filesystem::path data_dir() override { return data_folder; }
    void open_url(const std::string& url) override {
        note("open_url " + url);
        // Runs after `note` has released the mutex, so the hook can itself call `calls` or
        // `events`. If `fail_with` is set, `note` throws and the hook does not run.
        if (on_open_url) on_open_url(url);
    }
    void emit(std::string_view event, const pm::Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back(std::string(event) + " " + payload.dump());
    }
    void quit() override { note("quit"); }
    void notify(const std::string& title, const std::string& body) override {
        note("notify " + title + " | " + body);
    }
    void set_tray(const pm::ParsedJson& args) override { note("set_tray " + args.value.dump()); }
    pm::Json window_mode(pm::CallingWindow, bool compact, bool pin) override {
        note(std::string("window_mode ") + (compact ? "compact" : "normal") + (pin ? " pin" : ""));
        return nullptr;
    }
    void show_window() override { note("show_window"); }
    // Leaves no entry in the call list and checks only that the account is an object, not its
    // fields.
    std::optional<pm::Json> read_account(const pm::ParsedJson& args) override {
        auto it = args.value.find("account");
        if (it == args.value.end() || it->is_null()) return std::nullopt;
        if (!it->is_object()) throw pm::Failure("invalid args `account` for command `show_account`");
        return *it;
    }
    void show_account(pm::CallingWindow, const std::optional<pm::Json>& account, double x, double y,
                      bool can_sign_out) override {
        // The casts drop the fraction, so 12.9 is noted as 12.
        note("show_account " + (account ? account->dump() : std::string("none")) + " " +
             std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) +
             (can_sign_out ? " signout" : ""));
    }
    void system_settings(const std::string& section) override { note("system_settings " + section); }

private:
    void note(std::string text) {
        std::lock_guard lock(mutex_);
        // Throws before the append, so a failed request is missing from `calls`.
        if (!fail_with.empty()) throw pm::Failure(fail_with);
        calls_.push_back(std::move(text));
    }

    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<std::string> events_;
};

}  // namespace testing_support
