// Answers and events crossing the page bridge in the real program while the
// core works hard: big answers, polls during a long two-track processing, a
// web service that dies halfway through a processing, and keys that only a
// careless reader would take for something else. The program must stay up and
// every call must settle.
#include "core/auth/keychain.h"
#include "core/config.h"
#include "e2e/app_session.h"
#include "e2e/web_surroundings.h"
#include "workspace/capture/audio_signals.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

const std::string kUser = "u-bulk";
const std::string kRecording = "6f1c2a4e-93b7-4d1e-8a52-0c7d9e3b1f64";

// A key that sets an object's prototype when JSON text is spliced into a
// script as a literal, and is a plain key when the text is parsed as JSON.
const pm::Json& proto_member() {
    static const pm::Json member = pm::Json::parse(R"({"polluted":"yes"})");
    return member;
}

// The web service the program is built for, with answers as big as a test
// asks for; it can be stopped while the program is using it.
class BulkyService {
  public:
    BulkyService(std::size_t workspace_bytes, std::size_t review_bytes) {
        http_.new_task_queue = [] { return new httplib::ThreadPool(16); };
        pm::Json workspace = {{"userId", kUser},
                              {"pending", pm::Json::array()},
                              {"upcoming", pm::Json::array()},
                              {"jobs", pm::Json::array()},
                              {"directory", pm::Json::array()},
                              {"practice", pm::Json::array()},
                              {"account",
                               {{"name", "Bo Bulk"}, {"username", "bo"}, {"email", "bo@example.com"}}},
                              {"__proto__", proto_member()},
                              {"archive", filler(workspace_bytes)}};
        workspace_ = workspace.dump();
        http_.Get("/v1/desktop/workspace", [this, review_bytes](const httplib::Request& request,
                                                                httplib::Response& response) {
            if (!request.has_param("recording")) {
                ++workspace_reads_;
                response.set_content(workspace_, "application/json");
                return;
            }
            pm::Json review = {{"id", request.get_param_value("recording")},
                               {"answers", {{"q1", "fine"}}},
                               {"__proto__", proto_member()},
                               {"archive", filler(review_bytes)}};
            response.set_content(review.dump(), "application/json");
        });
        http_.Post("/v1/desktop/workspace", [this](const httplib::Request&, httplib::Response& response) {
            ++uploads_;
            response.set_content("{}", "application/json");
        });
    }

    ~BulkyService() { stop(); }
    BulkyService(const BulkyService&) = delete;
    BulkyService& operator=(const BulkyService&) = delete;

    // Serves on the loopback port of the configured web base URL; false when
    // that is not a loopback HTTP address or the port cannot be had.
    bool start() {
        const std::string base(pm::config::WEB_BASE_URL);
        if (base.rfind("http://localhost:", 0) != 0) return false;
        const int port = e2e::web_base_port();
        port_lock_.emplace();  // test runs of other checkouts wait their turn
        http_.set_socket_options([](int socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        if (!wait_until([&] { return http_.bind_to_port("127.0.0.1", port); }, 120s)) return false;
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        return wait_until([&] { return http_.is_running(); }, 10s);
    }

    // The service goes away: its port refuses every later connection.
    void stop() {
        http_.stop();
        if (thread_.joinable()) thread_.join();
    }

    int workspace_reads() const { return workspace_reads_.load(); }
    int uploads() const { return uploads_.load(); }

  private:
    // A list of lines that is about `bytes` long as JSON text.
    static pm::Json filler(std::size_t bytes) {
        pm::Json lines = pm::Json::array();
        const std::string line(1000, 'x');
        for (std::size_t made = 0; made < bytes; made += line.size() + 3) lines.push_back(line);
        return lines;
    }

    httplib::Server http_;
    std::thread thread_;
    std::string workspace_;
    std::atomic<int> workspace_reads_{0};
    std::atomic<int> uploads_{0};
    std::optional<e2e::WebBasePortLock> port_lock_;  // taken by start()
};

// A device token in the keyring for as long as it lives.
struct SignedIn {
    SignedIn() { auth::keychain().set("bulk-token"); }
    ~SignedIn() { auth::forget(); }
};

// Two tracks of a stopped call of `seconds`, as the recorder leaves them:
// speech on both sides, taking turns, so both decoders have work all along.
void write_call(const fs::path& recordings, double seconds) {
    const fs::path scratch = recordings.parent_path() / "speech";
    fs::create_directories(scratch);
    auto them = workspace_tests::make_speech(
        scratch, "them", "Tell me about the last project you worked on and what you learned.", "en-us");
    auto me = workspace_tests::make_speech(
        scratch, "me", "I moved our billing system to a new database without any downtime.", "en-us");
    const std::size_t frames = static_cast<std::size_t>(seconds * workspace_tests::kTrackRate);
    std::vector<std::int16_t> call(frames, 0), mic(frames, 0);
    const std::size_t turn = std::max(them.pcm.size(), me.pcm.size()) + 8000;
    for (std::size_t at = 0; at + 2 * turn < frames; at += 2 * turn) {
        std::copy(them.pcm.begin(), them.pcm.end(), call.begin() + static_cast<long>(at));
        std::copy(me.pcm.begin(), me.pcm.end(), mic.begin() + static_cast<long>(at + turn));
    }
    const fs::path dir = recordings / kRecording;
    fs::create_directories(dir);
    auto write = [&](const char* name, const std::vector<std::int16_t>& samples) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()),
                   static_cast<std::streamsize>(samples.size() * sizeof(std::int16_t)));
    };
    write("call.pcm", call);
    write("mic.pcm", mic);
    pm::Json job = {{"id", kRecording},      {"kind", "call"},       {"owner", kUser},
                    {"label", "Long call"},  {"locale", "en-US"},    {"microphone", ""},
                    {"echoCleanup", false},  {"warning", ""},        {"marks", pm::Json::array()},
                    {"seconds", seconds},    {"state", "processFailed"},
                    {"createdAt", 1700000000000LL}};
    std::ofstream(dir / "job.json") << job.dump();
    fs::remove_all(scratch);
}

// Calls `command` from the page, keeping its outcome in `window.__calls[key]`
// and only the length of a big answer's JSON text.
void start_call(AppSession& app, const std::string& key, const std::string& command,
                const pm::Json& args = pm::Json::object()) {
    app.eval(R"JS(
        const [key, command, args] = arguments;
        const calls = (window.__calls = window.__calls || {});
        calls[key] = { settled: false };
        window.__PELLIMOOR_IPC__.invoke(command, args).then(
          (value) => { calls[key] = { settled: true, ok: true, length: JSON.stringify(value ?? null).length }; },
          (error) => { calls[key] = { settled: true, ok: false, error: String(error) }; });
        return null;
    )JS",
             pm::Json::array({key, command, args}));
}

pm::Json call_outcome(AppSession& app, const std::string& key) {
    return app.eval("return (window.__calls || {})[arguments[0]] || null;", pm::Json::array({key}));
}

// Polls each of `commands` every `period_ms` from the page, never more than
// one call of a command at a time, as the page's own levels poll does.
void start_polls(AppSession& app, const std::vector<std::string>& commands, int period_ms) {
    app.eval(R"JS(
        const [commands, period] = arguments;
        const ipc = window.__PELLIMOOR_IPC__;
        const polls = (window.__polls = { started: 0, settled: 0, stop: false });
        for (const command of commands) {
          let busy = false;
          const timer = setInterval(() => {
            if (polls.stop) return clearInterval(timer);
            if (busy) return;
            busy = true;
            polls.started += 1;
            ipc.invoke(command, {}).catch(() => {}).finally(() => { busy = false; polls.settled += 1; });
          }, period);
        }
        return null;
    )JS",
             pm::Json::array({commands, period_ms}));
}

pm::Json polls(AppSession& app) {
    return app.eval("return window.__polls;");
}

// The program's own output, for a failure message.
std::string program_log(const AppSession& app) {
    std::ifstream in(app.home() / "program.log");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

// Reads the page as a driver would until the call `key` settles or the
// program ends; true when it settled.
bool read_until_settled(AppSession& app, const std::string& key, std::chrono::seconds timeout) {
    return wait_until(
        [&] {
            if (!app.running()) return true;
            std::this_thread::sleep_for(200ms);
            try {
                return call_outcome(app, key).value("settled", false);
            } catch (const std::exception&) {
                return !app.running();
            }
        },
        timeout) &&
           app.running();
}

struct PollCase {
    const char* name;
    std::vector<std::string> commands;
    int period_ms;
};

void PrintTo(const PollCase& c, std::ostream* os) { *os << c.name; }

class PollsDuringProcessing : public testing::TestWithParam<PollCase> {};

// The page keeps asking while a 40-minute two-track call is transcribed: long
// enough that the transcription outlasts the minute of polling with every
// decoder the program runs (about 15x real time on four cores).
TEST_P(PollsDuringProcessing, EveryPollIsAnsweredAndTheProgramStaysUp) {
    const auto& c = GetParam();
    BulkyService service(64 * 1024, 1024);
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    AppSession app;
    SignedIn signed_in;
    write_call(app.data_dir() / "Recordings", 2400);

    start_polls(app, c.commands, c.period_ms);
    start_call(app, "process", "process", {{"id", kRecording}, {"acceptPartial", false}});
    // A minute of polling while the transcription runs is the test.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until && app.running()) {
        std::this_thread::sleep_for(250ms);
        try {
            app.eval("return document.body.innerText.length;");
        } catch (const std::exception&) {
        }
    }
    ASSERT_TRUE(app.running()) << "the program ended while it answered polls\n" << program_log(app);
    EXPECT_EQ(call_outcome(app, "process").value("settled", true), false)
        << "the processing ended before the polling did: " << call_outcome(app, "process").dump();

    app.eval("window.__polls.stop = true; return null;");
    ASSERT_TRUE(wait_until(
        [&] {
            auto seen = polls(app);
            return seen["started"] == seen["settled"];
        },
        30s))
        << polls(app).dump();
    EXPECT_GE(polls(app)["settled"].get<int>(), 50);
    ASSERT_TRUE(app.running()) << program_log(app);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, PollsDuringProcessing,
    testing::Values(PollCase{"levels_every_second", {"levels"}, 1000},
                    PollCase{"levels_and_workspace_quickly", {"levels", "load_workspace"}, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C while the page is reading the workspace: the web service's answers
// are still arriving on the core's threads when the program ends. It ends
// promptly with status 0 each time, not by a fault in the middle of a read.
TEST(BridgeQuit, CtrlCWhileReadsAreUnderWayEndsTheProgramCleanly) {
    BulkyService service(512 * 1024, 0);
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    for (int round = 0; round < 8; ++round) {
        e2e::AppOptions options;
        options.keep_exit_status = true;
        options.own_process_group = true;
        AppSession app(options);
        SignedIn signed_in;
        start_polls(app, {"load_workspace", "load_workspace", "load_workspace", "load_workspace"}, 5);
        const int reads = service.workspace_reads();
        ASSERT_TRUE(wait_until([&] { return service.workspace_reads() > reads + 4; }, 30s))
            << polls(app) << "\n" << program_log(app);
        app.signal_group(SIGINT);
        ASSERT_TRUE(app.wait_for_exit(20s)) << "round " << round << ": the program did not end";
        ASSERT_EQ(app.exit_status(), 0) << "round " << round << "\n" << program_log(app);
    }
}

// Ctrl+C while a long call is transcribed: the program ends within seconds
// with status 0, and takes its speech recognition with it.
TEST(BridgeQuit, CtrlCDuringATranscriptionEndsTheProgramPromptly) {
    BulkyService service(0, 0);
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    e2e::AppOptions options;
    options.keep_exit_status = true;
    options.own_process_group = true;
    AppSession app(options);
    SignedIn signed_in;
    write_call(app.data_dir() / "Recordings", 2400);
    start_call(app, "process", "process", {{"id", kRecording}, {"acceptPartial", false}});
    const fs::path folder = app.data_dir() / "Recordings" / kRecording;
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(folder / "mic.wav") && fs::exists(folder / "call.wav"); }, 120s));
    std::this_thread::sleep_for(3s);
    // The speech worker: the program's child, in a process group of its own.
    const std::string worker = "pgrep -P " + std::to_string(app.pid()) + " -f pellimoor-speech";
    std::unique_ptr<FILE, int (*)(FILE*)> found(popen(worker.c_str(), "r"), pclose);
    char line[32] = {};
    ASSERT_TRUE(found && std::fgets(line, sizeof line, found.get()) != nullptr) << "no speech worker";
    const pid_t speech = static_cast<pid_t>(std::atol(line));

    app.signal_group(SIGINT);
    ASSERT_TRUE(app.wait_for_exit(10s)) << "the program did not end";
    EXPECT_EQ(app.exit_status(), 0) << program_log(app);
    EXPECT_TRUE(wait_until([&] { return kill(-speech, 0) != 0; }, 10s))
        << "speech recognition outlived the program";
}

// Big answers are read, then a processing loses its web service between the
// ownership check and the upload, while both decoders run.
TEST(BridgeBigAnswers, ReadThenAProcessingWhoseServiceDiesLeavesTheProgramUp) {
    // Just under what the program reads of a workspace (10 MiB) and a review (8 MiB).
    BulkyService service(10 * 1024 * 1024 - 100 * 1024, 8 * 1024 * 1024 - 100 * 1024);
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    AppSession app;
    SignedIn signed_in;
    write_call(app.data_dir() / "Recordings", 60);

    start_call(app, "workspace", "load_workspace");
    ASSERT_TRUE(read_until_settled(app, "workspace", 60s)) << program_log(app);
    auto workspace = call_outcome(app, "workspace");
    ASSERT_EQ(workspace["ok"], true) << workspace.dump();
    EXPECT_GT(workspace["length"].get<int>(), 10 * 1000 * 1000);

    start_call(app, "review", "review_recording", {{"id", kRecording}});
    ASSERT_TRUE(read_until_settled(app, "review", 60s)) << program_log(app);
    auto review = call_outcome(app, "review");
    ASSERT_EQ(review["ok"], true) << review.dump();
    EXPECT_GT(review["length"].get<int>(), 8 * 1000 * 1000);

    const int reads = service.workspace_reads();
    start_call(app, "process", "process", {{"id", kRecording}, {"acceptPartial", false}});
    ASSERT_TRUE(wait_until([&] { return service.workspace_reads() > reads; }, 30s));
    // The service goes once the tracks are converted for the decoders and
    // both are at work.
    const fs::path folder = app.data_dir() / "Recordings" / kRecording;
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(folder / "mic.wav") && fs::exists(folder / "call.wav"); }, 120s));
    std::this_thread::sleep_for(3s);
    service.stop();

    ASSERT_TRUE(read_until_settled(app, "process", 300s))
        << "the program ended or the processing never settled\n" << program_log(app);
    auto processed = call_outcome(app, "process");
    EXPECT_EQ(processed["ok"], false) << processed.dump();
    EXPECT_EQ(service.uploads(), 0);
    // What the last answers left behind is let go on the main loop in the
    // seconds after: the program must outlive that too.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(250ms);
        ASSERT_TRUE(app.running()) << program_log(app);
        app.eval("return document.body.innerText.length;");
    }
    EXPECT_TRUE(fs::exists(app.data_dir() / "Recordings" / kRecording));
}

// A `__proto__` key in an event's payload and in an answer reaches the page
// as a plain key: the object keeps its ordinary prototype.
TEST(BridgeKeys, ProtoKeyStaysAPlainKeyInEventsAndAnswers) {
    BulkyService service(0, 0);
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    AppSession app;
    SignedIn signed_in;
    const char* kShape = R"JS(
        const plain = (v) => v !== null && typeof v === "object" &&
          Object.getPrototypeOf(v) === Object.prototype &&
          Object.prototype.hasOwnProperty.call(v, "__proto__") && v.polluted === undefined &&
          Object.getOwnPropertyDescriptor(v, "__proto__").value.polluted === "yes";
    )JS";

    app.listen("shaped");
    // Made in the page from JSON text, where the key is an own data property.
    auto emitted = app.eval_async(R"JS(
        const done = arguments[0];
        const payload = JSON.parse('{"__proto__":{"polluted":"yes"},"n":1}');
        window.__PELLIMOOR_IPC__.invoke("event|emit", { event: "shaped", payload }).then(
          () => done(true), (error) => done(String(error)));
    )JS");
    ASSERT_EQ(emitted, true);
    ASSERT_TRUE(wait_until([&] { return !app.events("shaped").empty(); }, 10s));
    EXPECT_EQ(app.eval(std::string(kShape) + R"JS(
        const seen = window.__e2eEvents.shaped[0];
        return plain(seen) && seen.n === 1;
    )JS"),
              true)
        << app.events("shaped")[0].dump();

    for (const char* command : {"load_workspace", "review_recording"}) {
        SCOPED_TRACE(command);
        auto answer = app.eval_async(std::string(kShape) + R"JS(
            const [command, id, done] = arguments;
            window.__PELLIMOOR_IPC__.invoke(command, { id }).then(
              (value) => done({ plain: plain(value) }), (error) => done({ error: String(error) }));
        )JS",
                                     pm::Json::array({command, kRecording}));
        EXPECT_EQ(answer, pm::Json({{"plain", true}}));
    }
}

}  // namespace
