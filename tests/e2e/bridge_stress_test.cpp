// The page bridge under load in the real program: hundreds of overlapping
// calls of every length, answered in random order, some of them outliving the
// page that made them, while the page is read through the driver all along.
// The program must stay up and every call must settle with its own answer.
#include "core/auth/keychain.h"
#include "core/config.h"
#include "e2e/app_session.h"
#include "e2e/web_surroundings.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::AppSession;
using e2e::wait_until;
using namespace std::chrono_literals;

// The web service the program is built for, answering review requests as
// slowly as their recording id says: "{delay ms}-{status}-4000-8000-{serial}",
// every part in decimal digits. A review update is echoed back.
class SlowReviewService {
  public:
    SlowReviewService() {
        http_.new_task_queue = [] { return new httplib::ThreadPool(600); };
        http_.set_tcp_nodelay(true);
        auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            const std::string id = request.get_param_value("recording");
            if (id.size() != 36) {
                response.status = 404;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(id.substr(0, 8))));
            response.status = std::stoi(id.substr(9, 4));
            pm::Json body = {{"id", id}};
            if (request.method == "PATCH") body["echo"] = pm::Json::parse(request.body);
            response.set_content(body.dump(), "application/json");
            ++answered_;
        };
        http_.Get("/v1/desktop/workspace", [answer](const auto& request, auto& response) {
            if (!request.has_param("recording")) {
                // The page's own start-up reads the workspace.
                response.set_content(
                    R"({"userId":"u-stress","pending":[],"upcoming":[],"jobs":[],)"
                    R"("directory":[],"practice":[],)"
                    R"("account":{"name":"Sam Stress","username":"sam","email":"sam@example.com"}})",
                    "application/json");
                return;
            }
            answer(request, response);
        });
        http_.Patch("/v1/desktop/workspace", answer);
    }

    ~SlowReviewService() {
        http_.stop();
        if (thread_.joinable()) thread_.join();
    }

    // Serves on the loopback port of the configured web base URL; false when
    // that is not a loopback HTTP address or the port cannot be had.
    bool start() {
        const std::string base(pm::config::WEB_BASE_URL);
        if (base.rfind("http://localhost:", 0) != 0) return false;
        const int port = e2e::web_base_port();
        port_lock_.emplace();  // test runs of other checkouts wait their turn
        // Bound alone: a server sharing the port would take some of the
        // program's requests.
        http_.set_socket_options([](int socket) {
            int yes = 1;
            ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        if (!wait_until([&] { return http_.bind_to_port("127.0.0.1", port); }, 120s)) return false;
        thread_ = std::thread([this] { http_.listen_after_bind(); });
        return wait_until([&] { return http_.is_running(); }, 10s);
    }

    int answered() const { return answered_.load(); }

  private:
    httplib::Server http_;
    std::thread thread_;
    std::atomic<int> answered_{0};
    std::optional<e2e::WebBasePortLock> port_lock_;  // taken by start()
};

std::string recording_id(int delay_ms, int status, int serial) {
    char id[40];
    std::snprintf(id, sizeof id, "%08d-%04d-4000-8000-%012d", delay_ms, status, serial);
    return id;
}

// One call from the page and the answer it must get.
struct Call {
    std::string command;
    pm::Json args;
    bool ok;
    pm::Json value;     // ok
    std::string error;  // failed: the whole text
};

// A shuffled mix of every kind of call; review calls take up to
// `longest_ms` at the web service. Returns the calls and how many of them
// reach the web service.
std::pair<std::vector<Call>, int> mixed_calls(std::mt19937& random, int count, int shortest_ms,
                                              int longest_ms, int first_serial) {
    std::uniform_int_distribution<int> delay(shortest_ms, longest_ms);
    std::uniform_int_distribution<int> kind(0, 9);
    std::vector<Call> calls;
    int reaching_service = 0;
    for (int i = 0; i < count; ++i) {
        const int serial = first_serial + i;
        switch (kind(random)) {
            case 0:
            case 1:
            case 2: {
                std::string id = recording_id(delay(random), 200, serial);
                pm::Json review = {{"serial", serial}, {"answers", {{"q1", "text " + id}}}};
                calls.push_back({"review_recording",
                                 {{"id", id}, {"review", review}},
                                 true,
                                 {{"id", id}, {"echo", review}},
                                 {}});
                ++reaching_service;
                break;
            }
            case 3:
            case 4: {
                std::string id = recording_id(delay(random), 200, serial);
                calls.push_back({"review_recording", {{"id", id}}, true, {{"id", id}}, {}});
                ++reaching_service;
                break;
            }
            case 5: {
                std::string id = recording_id(delay(random), 409, serial);
                calls.push_back({"review_recording",
                                 {{"id", id}, {"review", {{"serial", serial}}}},
                                 false,
                                 {},
                                 "Review changed elsewhere. Reopen it before editing."});
                ++reaching_service;
                break;
            }
            case 6:
                calls.push_back({"web_url", pm::Json::object(), true,
                                 std::string(pm::config::WEB_BASE_URL), {}});
                break;
            case 7:
                calls.push_back({"review_recording", {{"id", "not-a-recording"}}, false, {},
                                 "Invalid recording"});
                break;
            case 8:
                calls.push_back({"no_such_command", {{"serial", serial}}, false, {},
                                 "command no_such_command not found"});
                break;
            default:
                calls.push_back({"event|emit",
                                 {{"event", "stress"}, {"payload", serial}},
                                 true,
                                 nullptr,
                                 {}});
                break;
        }
    }
    return {calls, reaching_service};
}

// Starts every call in the page at once without waiting; the page keeps the
// answers in `window.__stress`.
void start_calls(AppSession& app, const std::vector<Call>& calls) {
    pm::Json list = pm::Json::array();
    for (const auto& c : calls) list.push_back({{"command", c.command}, {"args", c.args}});
    app.eval(R"JS(
        const [calls] = arguments;
        const ipc = window.__PELLIMOOR_IPC__;
        const stress = (window.__stress = { settled: 0, results: new Array(calls.length) });
        calls.forEach((c, i) => {
          ipc.invoke(c.command, c.args)
            .then((value) => ({ ok: true, value: value === undefined ? null : value }),
                  (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }))
            .then((result) => { stress.results[i] = result; stress.settled += 1; });
        });
        return calls.length;
    )JS",
             pm::Json::array({list}));
}

// Reads the page as a test driver would while calls are pending; returns how
// many calls have settled.
int read_page(AppSession& app) {
    auto seen = app.eval(R"JS(
        return { settled: window.__stress ? window.__stress.settled : 0,
                 text: document.body ? document.body.innerText.length : 0,
                 nodes: document.getElementsByTagName("*").length };
    )JS");
    return seen.value("settled", 0);
}

// The page is a fresh document with the bridge again.
bool reloaded(AppSession& app) {
    try {
        return app.eval("return !window.__beforeReload && !!window.__PELLIMOOR_IPC__;") == true;
    } catch (const std::exception&) {
        return false;  // the driver answers nothing sensible mid-navigation
    }
}

// A device token in the keyring for as long as it lives.
struct SignedIn {
    SignedIn() { auth::keychain().set("stress-token"); }
    ~SignedIn() { auth::forget(); }
};

TEST(BridgeUnderLoad, EveryCallSettlesWithItsOwnAnswerAndTheProgramStaysUp) {
    SlowReviewService service;
    if (!service.start()) {
        GTEST_SKIP() << "the web base URL " << pm::config::WEB_BASE_URL
                     << " is not a free loopback HTTP port";
    }
    AppSession app;
    SignedIn signed_in;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // Calls that are still running when their page goes away: some end while
    // the next page starts, the last well after every other call.
    auto [orphans, orphans_at_service] = mixed_calls(random, 120, 500, 24000, 0);
    start_calls(app, orphans);
    app.eval("window.__beforeReload = true; setTimeout(() => location.reload(), 300); return 0;");
    ASSERT_TRUE(wait_until([&] { return reloaded(app); }, 30s));

    auto [calls, calls_at_service] = mixed_calls(random, 360, 0, 4000, 1000);
    start_calls(app, calls);
    const bool all_settled = wait_until(
        [&] {
            std::this_thread::sleep_for(200ms);  // with the harness's pause: ~4 reads a second
            return read_page(app) == static_cast<int>(calls.size()) || !app.running();
        },
        90s);
    ASSERT_TRUE(app.running()) << "the program ended while calls were answered";
    ASSERT_TRUE(all_settled) << read_page(app) << " of " << calls.size() << " calls settled";

    auto results = app.eval("return window.__stress.results;");
    ASSERT_EQ(results.size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& want = calls[i];
        const auto& got = results[i];
        SCOPED_TRACE(want.command + " " + want.args.dump());
        ASSERT_TRUE(got.is_object()) << got.dump();
        ASSERT_EQ(got.value("ok", !want.ok), want.ok) << got.dump();
        if (want.ok) {
            EXPECT_EQ(got["value"], want.value);
        } else {
            EXPECT_EQ(got["error"], want.error);
        }
    }

    // The orphaned calls reach their end too, the page reading on, and the
    // program still answers afterwards.
    const int at_service = orphans_at_service + calls_at_service;
    wait_until(
        [&] {
            read_page(app);
            return service.answered() == at_service || !app.running();
        },
        60s);
    EXPECT_EQ(service.answered(), at_service);
    // The last answers reach the main loop just after the web service has
    // sent them: keep reading a little longer.
    for (int i = 0; i < 10; ++i) read_page(app);
    ASSERT_TRUE(app.running()) << "the program ended while orphaned calls were answered";
    auto after = app.call("web_url");
    EXPECT_TRUE(after.ok) << after.error;
}

}  // namespace
