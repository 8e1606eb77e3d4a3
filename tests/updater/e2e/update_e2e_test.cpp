// End to end: the real program under Xvfb updated from the update host double
// with a release made by scripts/make-release. The program runs from a copy
// in a temporary install folder; the release holds a build that runs as
// version 0.2.0. Intervals are shortened through the test's environment.
#include "e2e/app_session.h"
#include "update_host.h"
#include "updater/support.h"

#include <gio/gdesktopappinfo.h>
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using namespace updater_test;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

const std::string FEED = "/linux/latest.json";
const std::string BUNDLE = "/releases/pellimoor-0.2.0-linux-x86_64.tar.gz";

struct Start {
    int pid;
    std::string version;
    bool operator==(const Start&) const = default;
};

class UpdateEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        key = std::make_unique<KeyPair>(dir.path, "release");
        root = dir.path / "host";
        fs::create_directories(root / "linux");
        host = std::make_unique<update_host::UpdateHost>(root, tls_file("server.pem"),
                                                         tls_file("server.key"));
        install = dir.path / "apps" / "PelliMoor";
        copy_program(PM_TEST_OLD_PROGRAM, install);
        write_file(install / MARKER, "");  // as unpacked from a release
        old_bytes = read_file(install / "pellimoor");
        new_bytes = read_file(PM_TEST_NEW_PROGRAM);
    }

    static void copy_program(const fs::path& from, const fs::path& folder) {
        fs::create_directories(folder);
        fs::copy_file(from, folder / "pellimoor");
        fs::permissions(folder / "pellimoor", fs::perms(0755));
    }

    // Makes a release of `program` with the release script, signed by
    // `signer`, into `out`.
    void make_release(const fs::path& program, const std::string& version, const KeyPair& signer,
                      const fs::path& out) {
        fs::path stage = dir.path / ("stage-" + version) / "PelliMoor";
        copy_program(program, stage);
        run(std::string(PM_TEST_MAKE_RELEASE) + " --version " + version + " --folder " +
            quote(stage) + " --key " + quote(signer.secret_file) + " --base-url " +
            quote(host->url("/releases")) + " --out " + quote(out) + " >/dev/null");
    }

    // Makes the 0.2.0 release and serves it on the feed.
    void publish(const KeyPair& signer) {
        make_release(PM_TEST_NEW_PROGRAM, "0.2.0", signer, root / "releases");
        fs::rename(root / "releases" / "latest.json", root / "linux" / "latest.json");
    }

    e2e::AppOptions options(int check_seconds = 1) {
        e2e::AppOptions o;
        o.program = install / "pellimoor";
        o.env = {{"PM_TEST_UPDATE_ENDPOINT", host->url(FEED)},
                 {"PM_TEST_UPDATE_PUBKEY", key->configured()},
                 {"PM_TEST_UPDATE_CA_FILE", tls_file("ca.pem")},
                 {"PM_TEST_UPDATE_CHECK", std::to_string(check_seconds)},
                 {"PM_TEST_UPDATE_POLL", "1"},
                 {"PM_TEST_UPDATE_STARTS", (dir.path / "starts.log").string()}};
        return o;
    }

    std::vector<Start> starts() const {
        std::vector<Start> out;
        std::istringstream in(read_file(dir.path / "starts.log"));
        Start s;
        while (in >> s.pid >> s.version) out.push_back(s);
        return out;
    }

    // Waits until the update is on disk: downloaded and swapped in.
    void wait_for_install() {
        ASSERT_TRUE(wait_until([&] { return host->count(BUNDLE) == 1; }, 120s));
        ASSERT_TRUE(wait_until([&] { return read_file(install / "pellimoor") == new_bytes; }, 60s));
        EXPECT_TRUE(fs::is_regular_file(install / MARKER)) << "the release lacks the marker";
    }

    // Several restart polls pass; the old version must still be the one running.
    void expect_no_restart_for_a_while(AppSession& app) {
        std::this_thread::sleep_for(5s);
        EXPECT_TRUE(app.running());
        EXPECT_EQ(starts(), (std::vector<Start>{{app.pid(), "0.1.3"}}));
        EXPECT_EQ(host->count(FEED), 1) << "a feed request after the install";
    }

    // The restart replaces the process image: same process, new version.
    void expect_restarted_into_new_version(AppSession& app) {
        ASSERT_TRUE(wait_until([&] { return starts().size() == 2; }, 60s));
        EXPECT_EQ(starts()[1], (Start{app.pid(), "0.2.0"}));
        // The new version asks the feed once and finds nothing newer.
        EXPECT_TRUE(wait_until([&] { return host->count(FEED) == 2; }, 60s));
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(host->count(BUNDLE), 1);
        EXPECT_TRUE(app.running());
        std::string log = read_file(app.home() / "program.log");
        EXPECT_EQ(log.find("update check failed"), std::string::npos) << log;
    }

    // Starts a desktop entry as a launcher does, with the test's update
    // settings; returns the program's process id.
    pid_t launch(const fs::path& entry, const fs::path& home) {
        GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
        if (info == nullptr) throw std::runtime_error("the desktop entry cannot be read");
        GAppLaunchContext* context = g_app_launch_context_new();
        for (const auto& [name, value] : options().env) {
            g_app_launch_context_setenv(context, name.c_str(), value.c_str());
        }
        for (const char* sub : {"data", "cache", "config"}) {
            fs::create_directories(home / sub);
            std::string name = std::string("XDG_") + (std::string(sub) == "data"    ? "DATA"
                                                      : std::string(sub) == "cache" ? "CACHE"
                                                                                    : "CONFIG") +
                               "_HOME";
            g_app_launch_context_setenv(context, name.c_str(), (home / sub).c_str());
        }
        g_app_launch_context_setenv(context, "NO_AT_BRIDGE", "1");
        pid_t pid = 0;
        GError* error = nullptr;
        gboolean launched = g_desktop_app_info_launch_uris_as_manager(
            info, nullptr, context, G_SPAWN_DEFAULT, nullptr, nullptr,
            +[](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<pid_t*>(out) = started; },
            &pid, &error);
        std::string failure = error ? error->message : "";
        g_clear_error(&error);
        g_object_unref(context);
        g_object_unref(info);
        if (!launched || pid <= 0) throw std::runtime_error("the launch failed: " + failure);
        return pid;
    }

    TempDir dir;
    std::unique_ptr<KeyPair> key;
    fs::path root, install;
    std::unique_ptr<update_host::UpdateHost> host;
    std::string old_bytes, new_bytes;
};

// The first check waits for the page's first frame, which its thread, TLS
// set-up and request would otherwise slow down.
TEST_F(UpdateEndToEnd, FirstCheckComesAfterThePagesFirstPaint) {
    std::mutex mutex;
    std::optional<double> asked;  // wall-clock seconds of the first feed request
    host->on_request([&](const update_host::RecordedRequest& request) {
        const double now = std::chrono::duration<double>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
        std::lock_guard lock(mutex);
        if (request.path == FEED && !asked) asked = now;
    });
    auto o = options();
    o.env["PM_BENCH_FIRST_PAINT"] = "1";  // the program prints the page's first paint
    AppSession app(o);
    ASSERT_TRUE(wait_until([&] { return host->count(FEED) >= 1; }, 60s));
    std::optional<double> painted;
    ASSERT_TRUE(wait_until([&] {
        std::istringstream log(read_file(app.home() / "program.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with("first-paint ")) painted = std::stod(line.substr(12));
        }
        return painted.has_value();
    }, 30s));
    std::lock_guard lock(mutex);
    ASSERT_TRUE(asked);
    EXPECT_GT(*asked, *painted) << "the feed was asked " << (*painted - *asked)
                                << " s before the page's first paint";
}

TEST_F(UpdateEndToEnd, InstallsWhileVisibleAndRestartsOnceTheWindowIsHidden) {
    publish(*key);
    AppSession app(options());
    wait_for_install();
    EXPECT_TRUE(app.window_visible());
    expect_no_restart_for_a_while(app);

    app.request_close();  // hides the window
    expect_restarted_into_new_version(app);
}

TEST_F(UpdateEndToEnd, NoRestartWhileARecordingRuns) {
    publish(*key);
    AppSession app(options());
    auto recording = app.call(
        "set_tray", {{"state", {{"mode", "recording"}, {"title", "0:01"}, {"note", false}}}});
    ASSERT_TRUE(recording.ok) << recording.error;
    app.request_close();
    ASSERT_TRUE(wait_until([&] { return !app.window_visible(); }, 10s));
    wait_for_install();
    expect_no_restart_for_a_while(app);

    ASSERT_TRUE(app.call("set_tray", {{"state", {{"mode", "signedout"}}}}).ok);
    expect_restarted_into_new_version(app);
}

TEST_F(UpdateEndToEnd, RefusedSignatureWritesOneLinePerAttemptAndInstallsNothing) {
    KeyPair other(dir.path, "other");
    publish(other);
    auto app = std::make_unique<AppSession>(options(2));
    ASSERT_TRUE(wait_until([&] { return host->count(BUNDLE) >= 3; }, 120s));
    fs::path log_file = app->home() / "program.log";
    app->send("quit");
    ASSERT_TRUE(app->wait_for_exit(30s));
    std::string log = read_file(log_file);
    app.reset();

    int feeds = host->count(FEED), lines = 0;
    for (std::size_t at = 0; (at = log.find("update check failed: ", at)) != std::string::npos;
         ++at) {
        ++lines;
        EXPECT_TRUE(at == 0 || log[at - 1] == '\n');
    }
    EXPECT_GE(lines, feeds - 1) << log;  // the last attempt may have been cut short
    EXPECT_LE(lines, feeds) << log;
    EXPECT_NE(log.find("another key"), std::string::npos) << log;
    EXPECT_EQ(read_file(install / "pellimoor"), old_bytes);
    EXPECT_EQ(starts().size(), 1u);
}

// Run from a folder it shares with other programs, the program installs
// nothing there, says why, and keeps running its own version.
TEST_F(UpdateEndToEnd, RunFromAFolderOfOtherProgramsUpdatesNothing) {
    publish(*key);
    fs::remove(install / MARKER);
    write_file(install / "other-program", "keep me");
    auto before = snapshot(install.parent_path());
    auto app = std::make_unique<AppSession>(options(2));
    ASSERT_TRUE(wait_until([&] { return host->count(FEED) >= 2; }, 120s));
    fs::path log_file = app->home() / "program.log";
    app->send("quit");
    ASSERT_TRUE(app->wait_for_exit(30s));
    std::string log = read_file(log_file);
    app.reset();

    EXPECT_NE(
        log.find("update check failed: " + install.string() + " is not a PelliMoor bundle folder"),
        std::string::npos)
        << log;
    EXPECT_EQ(host->count(BUNDLE), 0);
    EXPECT_EQ(snapshot(install.parent_path()), before);
    EXPECT_EQ(starts().size(), 1u);
}

// A release as a user installs it: unpacked into a folder of their own, put
// in the launchers by its install step, started from its desktop entry, and
// then updated from the feed like any bundle.
TEST_F(UpdateEndToEnd, ABundleGoesIntoTheLaunchersStartsFromItsEntryAndUpdates) {
    make_release(PM_TEST_OLD_PROGRAM, "0.1.3", *key, dir.path / "old-release");
    const fs::path opt = dir.path / "opt", data = dir.path / "user-data";
    fs::create_directories(opt);
    run("tar -xzf " + quote(dir.path / "old-release" / "pellimoor-0.1.3-linux-x86_64.tar.gz") +
        " -C " + quote(opt));
    const fs::path folder = opt / "PelliMoor";
    run("XDG_DATA_HOME=" + quote(data) + " " + quote(folder / "install-desktop-entry") +
        " >/dev/null");

    // The entry starts the unpacked program and shows the icon by its name,
    // which the hicolor theme holds at three sizes.
    const fs::path entry = data / "applications" / "dev.pellimoor.desktop.desktop";
    const std::string text = read_file(entry);
    EXPECT_NE(text.find("\nExec=\"" + (folder / "pellimoor").string() + "\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nIcon=dev.pellimoor.desktop\n"), std::string::npos) << text;
    for (unsigned size : {32u, 128u, 256u}) {
        const std::string edge = std::to_string(size);
        const std::string png = read_file(data / "icons" / "hicolor" / (edge + "x" + edge) /
                                          "apps" / "dev.pellimoor.desktop.png");
        ASSERT_GE(png.size(), 24u) << edge;
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto word = [&](std::size_t at) {
            return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
                   (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(word(16), size);  // IHDR width
        EXPECT_EQ(word(20), size);  // and height
    }

    publish(*key);
    const pid_t pid = launch(entry, dir.path / "launched-home");
    EXPECT_TRUE(wait_until([&] { return starts() == std::vector<Start>{{pid, "0.1.3"}}; }, 60s));
    // The running bundle takes the update in place; the launchers' entry
    // and the bundle's own desktop files stay valid.
    EXPECT_TRUE(wait_until([&] { return read_file(folder / "pellimoor") == new_bytes; }, 120s));
    EXPECT_TRUE(fs::is_regular_file(folder / MARKER));
    EXPECT_TRUE(fs::is_regular_file(folder / "install-desktop-entry"));
    EXPECT_EQ(read_file(entry), text);
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace
