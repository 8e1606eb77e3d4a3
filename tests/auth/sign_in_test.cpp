// Browser sign-in end to end: the core's listener, the local web service's
// connect page and token endpoint, the browser stand-in opened the way the
// desktop opens URLs, and the real keyring of the test session.
#include "core/auth/sign_in.h"
#include "core/auth/keychain.h"
#include "core/json.h"
#include "loopback.h"
#include "support/browser_standin.h"
#include "support/calls.h"
#include "support/fake_desktop.h"
#include "support/local_web_service.h"
#include "support/other_origin.h"
#include "text/percent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <regex>

namespace {

using auth_tests::exchange;
using auth_tests::listener_port;
using auth_tests::query_of;
using testing_support::call;
using testing_support::start_call;
using namespace std::chrono_literals;

// The page promises no more than receipt, because the browser gets it before the code has been
// exchanged; a sign-in whose exchange then fails has shown the same text.
constexpr const char* RECEIVED = "Request received. Return to PelliMoor to check the connection.";

// What the keyring itself holds for the device-token item, asked through
// the Secret Service's own command-line client.
std::string keyring_item(const std::string& base_url) {
    // Service and account are the two attributes the keychain code files the item under. The
    // single quotes keep the shell from interpreting characters of the URL.
    std::string command =
        "secret-tool lookup service dev.pellimoor.desktop account 'device-token@" + base_url + "'";
    std::string out;
    // If the client cannot be started the result stays empty, which a comparison with a real token
    // then reports.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// A failed call's message (or a successful call's JSON).
std::string text_of(const pm::Reply& reply) {
    return reply.json;
}

class SignIn : public ::testing::Test {
protected:
    void SetUp() override {
        pm::install_desktop(&desktop_);
        desktop_.on_open_url = [](const std::string& url) {
            testing_support::BrowserStandIn::open(url);
        };
        auth::forget();
    }
    void TearDown() override {
        auth::forget();
        pm::install_desktop(nullptr);
    }

    // The connect URLs the core opened, oldest first.
    std::vector<std::string> opened() {
        std::vector<std::string> urls;
        for (const auto& c : desktop_.calls()) {
            // The desktop log mixes all kinds of calls; `open_url ` is 9 characters, so
            // `substr(9)` leaves the bare URL.
            if (c.rfind("open_url ", 0) == 0) urls.push_back(c.substr(9));
        }
        return urls;
    }
    // Polls for up to 600 rounds of 50 ms, about 30 seconds, and returns the newest URL. It throws
    // instead of using an ASSERT because those macros work only in functions that return void.
    std::string wait_for_open(std::size_t count = 1) {
        for (int i = 0; i < 600 && opened().size() < count; ++i) std::this_thread::sleep_for(50ms);
        if (opened().size() < count) throw std::runtime_error("the browser was never opened");
        return opened().back();
    }
    std::vector<web_double::RecordedRequest> token_requests() {
        std::vector<web_double::RecordedRequest> found;
        // Filters the web service's full log, which also holds the browser's visits. A redirect
        // followed at home counts as a second entry.
        for (const auto& r : service_.server().requests()) {
            if (r.target == "/v1/desktop/token") found.push_back(r);
        }
        return found;
    }

    testing_support::FakeDesktop desktop_;
    testing_support::LocalWebService service_;
    // Declared after `service_`, whose CA file it needs in order to accept the local certificate.
    testing_support::BrowserStandIn browser_{service_.ca_file()};
};

TEST_F(SignIn, ApprovalStoresTheDeviceTokenInTheKeyring) {
    EXPECT_EQ(call("signed_in").json, "false");
    // Blocks through the entire flow, from opening the browser to storing the token, so the checks
    // below need no waiting for the core.
    auto reply = call("sign_in");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    EXPECT_EQ(call("signed_in").json, "true");

    auto token = auth::token();
    ASSERT_TRUE(token);
    // The same token is checked from three sides: the core reads it, the web service knows whose
    // it is, and the keyring's own client returns it unchanged.
    EXPECT_EQ(service_.server().store().user_of("Bearer " + *token), "u-demo");
    EXPECT_EQ(keyring_item(service_.base_url()), *token);
    EXPECT_TRUE(browser_.wait_for_log(std::string("callback 200 ")));
    EXPECT_THAT(browser_.log(), ::testing::HasSubstr(RECEIVED));

    // The connect page got the challenge of the proof key that was later
    // exchanged, and the same redirect URI.
    auto connect = query_of(opened().at(0));
    EXPECT_EQ(connect.at("code_challenge_method"), "S256");
    auto requests = token_requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.content_type, "application/json; charset=utf-8");
    // There is no device token yet; the one-time code and the verifier are what authorise this
    // request.
    EXPECT_EQ(request.authorization, "");
    std::smatch m;
    // `regex_match` demands the whole body, so an extra field or another key order fails. The
    // verifier's 43 characters are what `random_text` yields for 32 bytes; the groups capture
    // verifier and redirect URI.
    ASSERT_TRUE(std::regex_match(
        request.body, m,
        std::regex(
            R"re(\{"code":"[^"]+","code_verifier":"([A-Za-z0-9_-]{43})","redirect_uri":"(http://127\.0\.0\.1:[0-9]+/callback)"\})re")))
        << request.body;
    EXPECT_EQ(auth::challenge_of(m[1].str()), connect.at("code_challenge"));
    // `query_of` leaves values encoded, so the plain URI from the JSON body is encoded again
    // before the two are compared.
    EXPECT_EQ(text::form_encode(m[2].str()), connect.at("redirect_uri"));
    EXPECT_EQ(connect.at("state").size(), 32u);
}

TEST_F(SignIn, ADeclinedApprovalIsCancelledAndKeepsTheOldToken) {
    auth::keychain().set("previous-token");
    browser_.decide("decline");
    auto reply = call("sign_in");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(text_of(reply), "Sign-in was cancelled.");
    // A refusal is still a genuine callback with the right state, so the browser gets 200 and its
    // own text, not the 404 of unrelated requests.
    EXPECT_TRUE(browser_.wait_for_log("callback 200 "));
    EXPECT_THAT(browser_.log(),
                ::testing::HasSubstr("<p>Not connected. You can close this tab.</p>"));
    EXPECT_EQ(auth::token(), "previous-token");
    // Without a code there is nothing to exchange, so the web service must not be asked for a
    // token at all.
    EXPECT_TRUE(token_requests().empty());
}

TEST_F(SignIn, CancelEndsTheWaitAsRestarted) {
    browser_.decide("ignore");
    auto pending = start_call("sign_in");
    // Without this the cancel could arrive before the sign-in is waiting on its listener, and a
    // different path would be tested.
    wait_for_open();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("cancel_sign_in").json, "null");
    ASSERT_EQ(pending->wait_for(60s), std::future_status::ready);
    // Printed for information, not asserted; the only limit is the 60 seconds of the `wait_for`
    // above.
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(text_of(pending->get()), "Sign-in was restarted.");
    std::printf("cancel took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_EQ(call("signed_in").json, "false");
}

TEST_F(SignIn, ASecondSignInRestartsTheFirstAndProceedsAfresh) {
    browser_.decide("ignore");
    auto first = start_call("sign_in");
    std::string first_url = wait_for_open(1);
    // Has to be set before the second sign-in starts, as that one opens its page straight away and
    // would otherwise be ignored like the first.
    browser_.decide("approve");
    auto second = start_call("sign_in");
    ASSERT_EQ(first->wait_for(60s), std::future_status::ready);
    EXPECT_EQ(text_of(first->get()), "Sign-in was restarted.");
    ASSERT_EQ(second->wait_for(120s), std::future_status::ready);
    auto reply = second->get();
    EXPECT_TRUE(reply.ok) << reply.json;

    std::string second_url = opened().at(1);
    auto a = query_of(first_url), b = query_of(second_url);
    // Port, state and proof key are all new, so a late callback meant for the first attempt cannot
    // complete the second.
    EXPECT_NE(listener_port(first_url), listener_port(second_url));
    EXPECT_NE(a.at("state"), b.at("state"));
    EXPECT_NE(a.at("code_challenge"), b.at("code_challenge"));
    EXPECT_TRUE(auth::token());
}

TEST_F(SignIn, OtherRequestsAre404AndTheWaitGoesOn) {
    browser_.decide("ignore");
    auto pending = start_call("sign_in");
    std::string url = wait_for_open();
    int port = listener_port(url);
    std::string state = query_of(url).at("state");

    // Each request misses in one respect: method, state, path, empty code, an unrelated path, and
    // a line of over 9000 characters. All get the same 404, so the answer does not reveal which
    // part was wrong.
    for (const std::string& line :
         std::vector<std::string>{"HEAD /callback?state=" + state + "&code=x HTTP/1.1\r\n\r\n",
                                  std::string("GET /callback?state=wrong&code=x HTTP/1.1\r\n\r\n"),
                                  "GET /callbacks?state=" + state + "&code=x HTTP/1.1\r\n\r\n",
                                  "GET /callback?state=" + state + "&code= HTTP/1.1\r\n\r\n",
                                  std::string("GET /favicon.ico HTTP/1.1\r\n\r\n"),
                                  "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n"}) {
        std::string answer = exchange(port, line);
        // `rfind` with position 0 is a prefix test. The message is cut to 60 characters because
        // one of the lines is very long.
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << line.substr(0, 60);
        EXPECT_THAT(answer, ::testing::EndsWith("<p>Not found.</p>"));
    }
    // A zero wait just looks at the future: `timeout` means that the six stray requests did not
    // end the sign-in.
    EXPECT_EQ(pending->wait_for(0s), std::future_status::timeout);

    // A real approval still ends the wait.
    browser_.decide("approve");
    // The same URL is opened again, so this also shows that the strays did not use up the listener
    // or its state.
    testing_support::BrowserStandIn::open(url);
    ASSERT_EQ(pending->wait_for(120s), std::future_status::ready);
    auto reply = pending->get();
    EXPECT_TRUE(reply.ok) << reply.json;
}

TEST_F(SignIn, ASilentConnectionIsAnswered404AfterTheReadTimeOut) {
    browser_.decide("ignore");
    auto pending = start_call("sign_in");
    std::string url = wait_for_open();

    // Connects and sends nothing. `read_all` returns once the listener has answered and closed the
    // connection.
    auth_tests::Connection silent(listener_port(url));
    auto started = std::chrono::steady_clock::now();
    std::string answer = silent.read_all();
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
    EXPECT_GE(waited, 4500ms);  // the read time-out, not earlier
    EXPECT_EQ(pending->wait_for(0s), std::future_status::timeout);

    // The sign-in is still pending here, so it is ended before the fixture it uses is torn down.
    EXPECT_EQ(call("cancel_sign_in").json, "null");
    ASSERT_EQ(pending->wait_for(60s), std::future_status::ready);
    EXPECT_EQ(text_of(pending->get()), "Sign-in was restarted.");
}

// Other local processes may connect to the listener and say nothing, or
// dribble bytes: the browser's callback is served beside them, not after
// them. (Served one at a time, each silent connection held the wait for its
// whole read time-out: the hundred below took longer than the sign-in may.)
TEST_F(SignIn, SilentAndSlowConnectionsDoNotHoldUpTheCallback) {
    browser_.decide("ignore");
    auto pending = start_call("sign_in");
    const std::string url = wait_for_open();
    const int port = listener_port(url);

    // Held by pointer because `Connection` closes its socket in the destructor; a copy moved
    // around by the growing vector would close a descriptor still in use.
    std::vector<std::unique_ptr<auth_tests::Connection>> silent, slow;
    for (int i = 0; i < 100; ++i) silent.push_back(std::make_unique<auth_tests::Connection>(port));
    for (int i = 0; i < 20; ++i) slow.push_back(std::make_unique<auth_tests::Connection>(port));
    std::atomic<bool> done{false};
    // One character goes to every slow connection each 200 ms. The text has 26 characters and no
    // line break, and the index wraps around, so a connection keeps receiving data without ever
    // completing a line. Sending goes on after the listener has cut a connection off, which the
    // helper's `MSG_NOSIGNAL` keeps from killing the process.
    std::thread trickle([&] {
        // Never a whole line: each is cut off by its read time-out.
        const std::string line = "GET /favicon.ico HTTP/1.1 ";
        for (std::size_t k = 0; !done; k = (k + 1) % line.size()) {
            for (auto& connection : slow) connection->send(line.substr(k, 1));
            std::this_thread::sleep_for(200ms);
        }
    });

    browser_.decide("approve");
    testing_support::BrowserStandIn::open(url);
    // A generous bound for a loaded machine; the callback itself is served
    // within a second of its arrival.
    const bool finished = pending->wait_for(60s) == std::future_status::ready;
    // The thread is stopped and joined before any ASSERT can return from the test: destroying a
    // joinable `std::thread` terminates the program. It also uses `slow`, which the failure branch
    // clears.
    done = true;
    trickle.join();
    // On failure the sign-in is still running, so it is cancelled and the connections are closed
    // to let it finish. The failure itself is reported afterwards, once nothing is left in the
    // background.
    if (!finished) {
        call("cancel_sign_in");
        silent.clear();
        slow.clear();
        ASSERT_EQ(pending->wait_for(60s), std::future_status::ready);
    }
    ASSERT_TRUE(finished) << "the callback waited behind the other connections";
    auto reply = pending->get();
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_TRUE(browser_.wait_for_log("callback 200 "));
    EXPECT_TRUE(auth::token());
}

TEST_F(SignIn, TheCallbackAnswerIsExactlyItsContentLength) {
    browser_.decide("ignore");
    auto pending = start_call("sign_in");
    std::string url = wait_for_open();
    std::string state = query_of(url).at("state");
    // Plays the browser by hand, with the right state but a code the web service never issued. The
    // listener cannot tell the difference and answers as for an approval.
    std::string answer = exchange(listener_port(url), "GET /callback?state=" + state +
                                                          "&code=made-up HTTP/1.1\r\nHost: "
                                                          "127.0.0.1\r\n\r\n");
    auto split = answer.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    std::smatch m;
    std::string head = answer.substr(0, split);
    ASSERT_TRUE(std::regex_search(head, m, std::regex("Content-Length: ([0-9]+)")));
    // Everything after the 4-byte blank line is body. `read_all` reads until the connection
    // closes, so surplus bytes would show up here as well as missing ones.
    EXPECT_EQ(std::stoul(m[1].str()), answer.size() - split - 4);
    EXPECT_THAT(answer, ::testing::EndsWith(std::string("<p>") + RECEIVED + "</p>"));

    // The made-up code is refused by the web service.
    ASSERT_EQ(pending->wait_for(120s), std::future_status::ready);
    EXPECT_EQ(text_of(pending->get()), "Couldn't finish sign-in: server answered 400 Bad Request");
    EXPECT_FALSE(auth::token());
}

struct ExchangeCase {
    const char* name;
    int status;
    const char* text;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

class TokenExchange : public SignIn, public ::testing::WithParamInterface<ExchangeCase> {};

// An older token is in place first, because a failed attempt must leave the user signed in as
// before; storing has to wait until the new token has been read from the answer.
TEST_P(TokenExchange, FailuresKeepTheOldToken) {
    auth::keychain().set("previous-token");
    service_.server().fail_next(GetParam().status);
    auto reply = call("sign_in");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(text_of(reply), GetParam().text);
    EXPECT_EQ(auth::token(), "previous-token");
}

// The status 200 case passes the status check and fails later, while the answer is read, so its
// message names the missing field and lacks the `Couldn't finish sign-in` prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenExchange,
    ::testing::Values(
        ExchangeCase{"server_error", 500,
                     "Couldn't finish sign-in: server answered 500 Internal Server Error"},
        ExchangeCase{"unauthorised", 401,
                     "Couldn't finish sign-in: server answered 401 Unauthorized"},
        ExchangeCase{"answer_without_token", 200, "token answer: missing field `token`"}),
    [](const auto& info) { return std::string(info.param.name); });

// The token exchange answered with a redirect: within the web service's own
// origin it goes on as any request does; the code and the proof key never
// travel to another origin, even one that would answer with a token.
struct ExchangeRedirect {
    int status;
    bool other_origin;
    const char* failure;  // nullptr: the sign-in succeeds
};

void PrintTo(const ExchangeRedirect& c, std::ostream* os) {
    *os << c.status << (c.other_origin ? " elsewhere" : " here");
}

class TokenExchangeRedirected : public SignIn,
                                public ::testing::WithParamInterface<ExchangeRedirect> {
protected:
    testing_support::OtherOrigin elsewhere_;
};

TEST_P(TokenExchangeRedirected, NeverTakesTheCodeElsewhere) {
    const ExchangeRedirect& c = GetParam();
    auth::keychain().set("previous-token");
    // Restricted to POST so that the browser's own page visits pass untouched and the token
    // exchange meets the redirect.
    service_.server().redirect_next(c.status, c.other_origin ? elsewhere_.origin() : "", "POST");

    auto reply = call("sign_in");

    // Reports each leaked request with its body, which shows at once whether the code or the
    // verifier went along; a bare count would not.
    for (const auto& request : elsewhere_.requests()) {
        ADD_FAILURE() << "another origin received " << request.method << " " << request.target
                      << " " << request.body;
    }
    if (c.failure != nullptr) {
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(text_of(reply), c.failure);
        EXPECT_EQ(auth::token(), "previous-token");
        // One request means that the client stopped at the redirect and did not retry the
        // exchange.
        EXPECT_EQ(token_requests().size(), 1u);
        return;
    }
    ASSERT_TRUE(reply.ok) << reply.json;
    const auto requests = token_requests();
    // The redirected request and its repeat at home. The repeat must still contain the verifier,
    // or the web service could not check it against the challenge.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1].body, ::testing::HasSubstr("\"code_verifier\""));
    auto token = auth::token();
    ASSERT_TRUE(token);
    EXPECT_EQ(service_.server().store().user_of("Bearer " + *token), "u-demo");
}

// The exchange is a POST with a body, so it succeeds for 301, 302, 307 and 308 at home and fails
// for 303 anywhere and for any status to the other origin.
INSTANTIATE_TEST_SUITE_P(
    Statuses, TokenExchangeRedirected,
    ::testing::Values(
        ExchangeRedirect{301, false, nullptr}, ExchangeRedirect{302, false, nullptr},
        ExchangeRedirect{303, false, "Couldn't finish sign-in: server answered 303 See Other"},
        ExchangeRedirect{307, false, nullptr}, ExchangeRedirect{308, false, nullptr},
        ExchangeRedirect{301, true,
                         "Couldn't finish sign-in: server answered 301 Moved Permanently"},
        ExchangeRedirect{302, true, "Couldn't finish sign-in: server answered 302 Found"},
        ExchangeRedirect{303, true, "Couldn't finish sign-in: server answered 303 See Other"},
        ExchangeRedirect{307, true,
                         "Couldn't finish sign-in: server answered 307 Temporary Redirect"},
        ExchangeRedirect{308, true,
                         "Couldn't finish sign-in: server answered 308 Permanent Redirect"}),
    [](const auto& info) {
        return std::to_string(info.param.status) + (info.param.other_origin ? "Elsewhere" : "Here");
    });

TEST_F(SignIn, CancelDuringTheExchangeDropsTheToken) {
    // Holding an answer back for 1.5 seconds opens a window in which the cancel can arrive during
    // the exchange.
    service_.server().hold_next(1500ms);
    auto pending = start_call("sign_in");
    // Polls for up to a minute until the web service has logged the token request. The cancel must
    // come after that point, otherwise it would merely end the wait for the callback.
    for (int i = 0; i < 1200 && token_requests().empty(); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_EQ(token_requests().size(), 1u);
    EXPECT_EQ(call("cancel_sign_in").json, "null");
    ASSERT_EQ(pending->wait_for(120s), std::future_status::ready);
    EXPECT_EQ(text_of(pending->get()), "Sign-in was restarted.");
    EXPECT_FALSE(auth::token());
    // The web service did issue one.
    EXPECT_EQ(service_.server().store().snapshot()["tokens"].size(), 1u);
}

TEST_F(SignIn, TheWaitEndsAtTheDeadline) {
    // Ties the limit to five minutes at compile time, since the fake clock below would work with
    // any value.
    static_assert(auth::WAIT_LIMIT == std::chrono::seconds(300));
    browser_.decide("ignore");
    // The clock stands still at the deadline, then moves past it.
    auto start = std::chrono::steady_clock::now();
    std::atomic<int> reads{0};
    // The first read fixes the start, so the deadline is start plus 300 seconds. Reads two to four
    // return exactly the deadline, which must not count as expired; the fifth is 1 ms later and
    // ends the wait.
    auto clock = [&] {
        int n = reads.fetch_add(1);
        if (n == 0) return start;
        if (n < 4) return start + auth::WAIT_LIMIT;
        return start + auth::WAIT_LIMIT + 1ms;
    };
    try {
        // Called directly rather than through the `sign_in` command, so that the fake clock can be
        // passed in.
        auth::sign_in(clock);
        FAIL() << "the sign-in did not end";
    } catch (const pm::Failure& failure) {
        EXPECT_STREQ(failure.what(), "Sign-in timed out. Try again.");
    }
    // Exactly five: fewer would mean that the wait ended at the deadline itself, more that it went
    // on after the deadline had passed.
    EXPECT_EQ(reads.load(), 5);
}

}  // namespace
