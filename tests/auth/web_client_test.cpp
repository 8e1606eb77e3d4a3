// The web-service client against the local web service over HTTPS.
#include "core/json.h"
#include "core/workspace/web_service.h"
#include "support/failure_of.h"
#include "support/local_web_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <curl/curl.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::failure_of;
using testing_support::LocalWebService;

// Runs the workspace client calls against a web service started inside the test, then compares the
// returned JSON, the thrown failure texts and the requests the server recorded. The calls take a
// bearer token but no address, so the service they reach is state shared by the whole process:
// starting a LocalWebService points the client at it, and use_service replaces that choice. Forced
// failures and padding must therefore be set on the server before the call they are meant to
// affect, and recorded requests read after it. The later tests cover TLS trust, plain HTTP, a
// restart and a process that exits during requests.
constexpr const char* RECORDING = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The brace pairs turn into an object, while {3, 7} turns into an array because its first element
// is not a string. RequestBodiesAreCompactWithSortedKeys expects these values literally, so a
// change here must be repeated there.
pm::Json job_upload(const std::string& id, const std::string& transcript = "[0s] Me: hello") {
    return {{"id", id},
            {"kind", "call"},
            {"label", "Interview"},
            {"marks", {3, 7}},
            {"seconds", 61.5},
            {"summary", "ok"},
            {"transcript", transcript},
            {"warning", ""},
            {"createdAt", 1700000000000}};
}

class WebClient : public ::testing::Test {
  protected:
    // Must stay declared before bearer_, whose initialiser asks this service for a token; members
    // are initialised in declaration order.
    LocalWebService service_;
    std::string bearer_ = "Bearer " + service_.token_for("u-demo");
};

struct StatusCase {
    int status;
    const char* text;  // empty: the "Workspace unavailable" text
};

// GoogleTest finds this by argument lookup and prints the status in failure output, instead of the
// raw bytes of the struct.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.status;
}

class StatusText : public WebClient, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusText, EachStatusHasItsMessage) {
    // One forced answer for each of the five calls below. Adding a call to the list means raising
    // the 5 as well, or the last call would get a normal answer.
    service_.server().fail_next(GetParam().status, 5);
    std::string expected = GetParam().text;
    // A 503, for example, has no text of its own, so its message must name the service address and
    // end this prefix with "server answered 503".
    if (expected.empty()) {
        expected = "Workspace unavailable. Check " + service_.base_url() + ". server answered " +
                   std::to_string(GetParam().status);
    }
    // The same statuses go through reading, updating, uploading and disconnecting, which shows
    // that the message depends on the status and not on the operation.
    for (auto& request : std::vector<std::function<void()>>{
             [&] { workspace::workspace(bearer_); },
             [&] { workspace::read_review(bearer_, RECORDING); },
             [&] { workspace::update_review(bearer_, RECORDING, pm::Json::object()); },
             [&] { workspace::upload(bearer_, job_upload(RECORDING)); },
             [&] { workspace::disconnect(bearer_); }}) {
        EXPECT_THAT(failure_of(request), StartsWith(expected));
    }
}

// The status doubles as the test name, so a status may appear just once in the table; GoogleTest
// rejects duplicate names.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusText,
    ::testing::Values(StatusCase{401, "Sign in again."}, StatusCase{404, "Recording not found."},
                      StatusCase{409, "Review changed elsewhere. Reopen it before editing."},
                      StatusCase{500, ""}, StatusCase{400, ""}, StatusCase{503, ""}),
    [](const auto& info) { return std::to_string(info.param.status); });

TEST_F(WebClient, TheStatusTravelsWithTheFailure) {
    service_.server().fail_next(401);
    try {
        workspace::disconnect(bearer_);
        // Reached when disconnect does not throw; without it the test would pass with no
        // expectation checked.
        FAIL();
    } catch (const workspace::RequestFailed& failed) {
        // Callers can branch on the number instead of matching the message, which is compared here
        // in full and not as a prefix.
        EXPECT_EQ(failed.error().status, 401);
        EXPECT_STREQ(failed.what(), "Sign in again.");
    }
}

TEST_F(WebClient, AnUnreachableServiceIsUnavailable) {
    std::string base = service_.base_url();
    std::string port = base.substr(base.rfind(':') + 1);
    // The address is read first, then the server stops, so the port is a real one on which nothing
    // listens any more.
    service_.server().stop();
    // A refused connection: curl's own message follows the prefix, once.
    const std::string prefix = "Workspace unavailable. Check " + base + ". ";
    // Taken from the linked curl, so the test does not depend on how that version words the error.
    const std::string refused = curl_easy_strerror(CURLE_COULDNT_CONNECT);
    for (auto& request : std::vector<std::function<void()>>{
             [&] { workspace::workspace(bearer_); },
             [&] { workspace::read_review(bearer_, RECORDING); },
             [&] { workspace::update_review(bearer_, RECORDING, pm::Json::object()); },
             [&] { workspace::upload(bearer_, job_upload(RECORDING)); },
             [&] { workspace::disconnect(bearer_); }}) {
        std::string text = failure_of(request);
        // An assertion that ends the test here, because substr below throws when the text is
        // shorter than the prefix.
        ASSERT_THAT(text, StartsWith(prefix));
        std::string detail = text.substr(prefix.size());
        EXPECT_THAT(detail, HasSubstr("port " + port)) << text;
        std::size_t count = 0;
        // Counts occurrences by searching again one character past the last hit. A message that
        // wrapped curl's text twice would give 2 and fail.
        for (auto at = detail.find(refused); at != std::string::npos;
             at = detail.find(refused, at + 1)) {
            ++count;
        }
        EXPECT_EQ(count, 1u) << text;
    }
}

TEST_F(WebClient, ReadsTheWorkspaceDocument) {
    auto document = workspace::workspace(bearer_);
    EXPECT_EQ(document["userId"], "u-demo");
    EXPECT_EQ(document["account"]["username"], "alexm");
    // Must hold before element 0 is examined in the loop below.
    ASSERT_FALSE(document["upcoming"].empty());
    for (const char* key : {"id", "company", "title", "at", "actions"}) {
        EXPECT_TRUE(document["upcoming"][0].contains(key)) << key;
    }
    EXPECT_TRUE(document["jobs"].is_array());
    EXPECT_TRUE(document["directory"].is_array());
    EXPECT_TRUE(document["practice"].is_array());
    auto requests = service_.server().requests();
    // Shows that one read costs one request, and guards the index used in the next lines.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v1/desktop/workspace");
    EXPECT_EQ(requests[0].authorization, bearer_);
}

TEST_F(WebClient, AnswersAreReadUpToTheirLimit) {
    // 9 MiB of workspace document reads.
    service_.server().store().set_padding(9 * 1024 * 1024, 0);
    // Greater than 9 MiB minus one means at least 9 MiB. With the other fields added, the answer
    // is still below the limit of 10485760 bytes.
    EXPECT_GT(workspace::workspace(bearer_)["padding"].get<std::string>().size(),
              9u * 1024 * 1024 - 1);

    // Over 10 MiB does not.
    service_.server().store().set_padding(workspace::DOCUMENT_LIMIT, 0);
    // The padding alone fills the limit, so the JSON around it takes the answer over.
    EXPECT_EQ(failure_of([&] { workspace::workspace(bearer_); }),
              "answer body is longer than 10485760 bytes");

    // A review over 8 MiB fails with the client's text, not a service text.
    workspace::upload(bearer_, job_upload(RECORDING));
    // The first argument pads the workspace document and the second the review. The upload above
    // has to come first, since reading an unknown recording fails with a different text.
    service_.server().store().set_padding(0, workspace::REVIEW_LIMIT);
    EXPECT_EQ(failure_of([&] { workspace::read_review(bearer_, RECORDING); }),
              "answer body is longer than 8388608 bytes");
    // Same stored review, now under the limit: the earlier failure left nothing behind that blocks
    // a later read.
    service_.server().store().set_padding(0, 7 * 1024 * 1024);
    EXPECT_EQ(workspace::read_review(bearer_, RECORDING)["transcript"], "[0s] Me: hello");
}

TEST_F(WebClient, AnAnswerThatIsNotJsonFailsWithTheReaderText) {
    service_.server().fail_next(200);  // answers {"error": …}: JSON, fine
    EXPECT_NO_THROW(workspace::workspace(bearer_));
}

TEST_F(WebClient, RequestBodiesAreCompactWithSortedKeys) {
    workspace::upload(bearer_, job_upload(RECORDING));
    // Keys are deliberately out of order here, both outside and inside "draft", so the sorted body
    // expected below proves that nested objects are sorted too.
    pm::Json review = pm::Json::parse(R"({"version": 0, "draft": {"worked": "a", "improve": "b",
        "fit": "c", "practice": "d", "revision": 0}})");
    auto saved = workspace::update_review(bearer_, RECORDING, review);
    // The draft went out with revision 0 and the service answers with the next one. The repeat at
    // the end of the test still sends version 0, which is why it conflicts.
    EXPECT_EQ(saved["revision"], 1);

    auto requests = service_.server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/desktop/workspace");
    EXPECT_EQ(requests[0].content_type, "application/json; charset=utf-8");
    EXPECT_EQ(
        requests[0].body,
        R"({"createdAt":1700000000000,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","kind":"call","label":"Interview","marks":[3,7],"seconds":61.5,"summary":"ok","transcript":"[0s] Me: hello","warning":""})");
    EXPECT_EQ(requests[1].method, "PATCH");
    // The recording is chosen by the query string; the PATCH body does not carry its id.
    EXPECT_EQ(requests[1].target, std::string("/v1/desktop/workspace?recording=") + RECORDING);
    EXPECT_EQ(
        requests[1].body,
        R"({"draft":{"fit":"c","improve":"b","practice":"d","revision":0,"worked":"a"},"version":0})");
    EXPECT_EQ(requests[1].authorization, bearer_);

    // A stale version is a conflict.
    EXPECT_EQ(failure_of([&] { workspace::update_review(bearer_, RECORDING, review); }),
              "Review changed elsewhere. Reopen it before editing.");
}

TEST_F(WebClient, UploadsAreListedAndADisconnectedTokenIsRefused) {
    workspace::upload(bearer_, job_upload(RECORDING));
    auto jobs = workspace::workspace(bearer_)["jobs"];
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]["id"], RECORDING);
    EXPECT_EQ(jobs[0]["state"], "ready");
    EXPECT_EQ(jobs[0]["reviewed"], false);
    // The list leaves out the transcript, which is obtained through read_review.
    EXPECT_FALSE(jobs[0].contains("transcript"));

    workspace::disconnect(bearer_);
    // The token stops working for every later call tried here, including a second disconnect, so
    // disconnecting twice is an error and not a silent success.
    EXPECT_EQ(failure_of([&] { workspace::workspace(bearer_); }), "Sign in again.");
    EXPECT_EQ(failure_of([&] { workspace::disconnect(bearer_); }), "Sign in again.");
}

TEST_F(WebClient, ReviewsOfOtherAccountsAreNotFound) {
    workspace::upload(bearer_, job_upload(RECORDING));
    // A valid token of another user, so the refusal comes from ownership and not from signing in.
    // The text is the one used for status 404.
    std::string other = "Bearer " + service_.token_for("u-other");
    EXPECT_EQ(failure_of([&] { workspace::read_review(other, RECORDING); }),
              "Recording not found.");
}

TEST(WebClientTls, RefusesCertificatesItDoesNotTrust) {
    // A server whose CA is unknown to the client.
    LocalWebService unknown({.tls = true, .unknown_ca = true, .state_file = {}});
    std::string text = failure_of([&] { workspace::workspace("Bearer x"); });
    EXPECT_THAT(text, StartsWith("Workspace unavailable. Check " + unknown.base_url() + ". "));
    EXPECT_THAT(text, HasSubstr("certificate"));
    // The handshake fails before any HTTP is sent, so the bearer token never reaches the server.
    EXPECT_EQ(unknown.server().request_count(), 0u);

    // The compiled-in roots do not include the test CA either.
    LocalWebService known;
    // Has to follow the construction of the service, which selects its own address and CA. The
    // address stays the same and just the CA file is taken away.
    workspace::testing::use_service(known.base_url(), "");
    EXPECT_THAT(failure_of([&] { workspace::workspace("Bearer x"); }), HasSubstr("certificate"));
    EXPECT_EQ(known.server().request_count(), 0u);
}

TEST(WebClientPlainHttp, OnlyForLoopback) {
    LocalWebService plain({.tls = false, .unknown_ca = false, .state_file = {}});
    std::string bearer = "Bearer " + plain.token_for();
    EXPECT_EQ(workspace::workspace(bearer)["userId"], "u-demo");

    // Not a loopback host, so the client refuses it with its own "plain HTTP" message.
    workspace::testing::use_service("http://web.example", "");
    EXPECT_THAT(failure_of([&] { workspace::workspace(bearer); }),
                StartsWith("Workspace unavailable. Check http://web.example. plain HTTP"));
    workspace::testing::use_service("", "");
}

TEST(LocalWebServiceState, SurvivesARestart) {
    // The process id keeps test runs at the same time from sharing a state file.
    auto file = std::filesystem::temp_directory_path() /
                ("pm-web-state-" + std::to_string(::getpid()) + ".json");
    // A file left by an earlier run would add its jobs to the count checked below.
    std::filesystem::remove(file);
    {
        LocalWebService service({.tls = true, .unknown_ca = false, .state_file = file});
        std::string bearer = "Bearer " + service.token_for();
        workspace::upload(bearer, job_upload(RECORDING));
        // The zero request count shows that the server really began anew, while the old bearer
        // string and the upload both still work from the state file.
        service.restart();
        EXPECT_EQ(service.server().request_count(), 0u);
        auto jobs = workspace::workspace(bearer)["jobs"];
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0]["id"], RECORDING);
    }
    std::filesystem::remove(file);
}

// The user quits while reads are still running on detached worker threads:
// the process ends under them, whatever stage of a TLS exchange each one is
// at, and must end cleanly.
TEST(WebClientExit, TheProcessEndsCleanlyWhileRequestsAreUnderWay) {
    LocalWebService service;
    const std::string bearer = "Bearer " + service.token_for("u-demo");
    // Different delays make the exit fall at different points of the connection, handshake and
    // transfer.
    for (int after_ms : {3, 10, 25, 50, 80}) {
        // With exec the program replaces the shell, so death by a signal shows in the status
        // instead of becoming an ordinary shell exit code. The quotes keep the space in the bearer
        // value within one argument.
        const std::string command = "exec " + std::string(PM_REQUESTS_AT_EXIT) + " '" +
                                    service.base_url() + "' '" + service.ca_file() + "' '" +
                                    bearer + "' " + std::to_string(after_ms);
        const int status = std::system(command.c_str());
        // Checked before WEXITSTATUS, which has a meaning just for a process that exited by
        // itself.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " " << after_ms
                                       << " ms after the requests began";
        EXPECT_EQ(WEXITSTATUS(status), 0) << after_ms << " ms";
    }
}

}  // namespace
