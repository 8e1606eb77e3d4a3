// The web-service client against a web service that redirects: every
// endpoint under every redirect status, to its own origin and to another
// one that answers everything 200, and `process` keeping the recording
// unless the upload really arrived at the web service.
#include "core/auth/keychain.h"
#include "core/json.h"
#include "core/workspace/folders.h"
#include "core/workspace/web_service.h"
#include "support/calls.h"
#include "support/failure_of.h"
#include "support/local_web_service.h"
#include "support/other_origin.h"
#include "workspace/workspace_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testing_support::failure_of;
using testing_support::LocalWebService;
using testing_support::OtherOrigin;

// `REVIEWED` is uploaded before any redirect is armed, so the review endpoints have a job to work
// on. `UPLOADED` is sent only by the request under test, so its presence in the listing proves
// that the redirected upload arrived.
constexpr const char* REVIEWED = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* UPLOADED = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

pm::Json job_upload(const std::string& id) {
    return {{"id", id},          {"kind", "call"},     {"label", "Interview"},
            {"marks", {3}},      {"seconds", 61.5},    {"summary", ""},
            {"transcript", "[0s] Me: hello\n[2s] Call: hi"}, {"warning", ""},
            {"createdAt", 1700000000000}};
}

// Reads the job list the web service returned, so it tells what arrived there, not what the client
// believes it sent. An empty list gives false.
bool listed(const pm::Json& workspace, const std::string& id) {
    for (const auto& job : workspace["jobs"]) {
        if (job["id"] == id) return true;
    }
    return false;
}

// `reason` has to be the exact phrase the web service double sends with `status`, because
// `unfollowed` builds the expected error text from it.
struct RedirectCase {
    int status;
    const char* reason;
    bool other_origin;  // to OtherOrigin: the same scheme and host, another port
};

void PrintTo(const RedirectCase& c, std::ostream* os) {
    *os << c.status << (c.other_origin ? " elsewhere" : " here");
}

// Test names may not contain spaces, so this spells the case differently from `PrintTo`: 303 to
// the other origin is `303Elsewhere` here and `303 elsewhere` in messages.
std::string case_name(const ::testing::TestParamInfo<RedirectCase>& info) {
    return std::to_string(info.param.status) + (info.param.other_origin ? "Elsewhere" : "Here");
}

// Five statuses, each to both origins, make ten cases. Both parameterised suites below share them,
// so a case added here runs against the endpoints and against `process`.
const auto kRedirects = ::testing::Values(
    RedirectCase{301, "Moved Permanently", false}, RedirectCase{302, "Found", false},
    RedirectCase{303, "See Other", false}, RedirectCase{307, "Temporary Redirect", false},
    RedirectCase{308, "Permanent Redirect", false}, RedirectCase{301, "Moved Permanently", true},
    RedirectCase{302, "Found", true}, RedirectCase{303, "See Other", true},
    RedirectCase{307, "Temporary Redirect", true}, RedirectCase{308, "Permanent Redirect", true});

// The client's text for a redirect it did not follow.
std::string unfollowed(const RedirectCase& c) {
    return "server answered " + std::to_string(c.status) + " " + c.reason;
}

class Redirected : public ::testing::TestWithParam<RedirectCase> {
  protected:
    // An empty origin makes the double redirect to itself.
    std::string origin() { return GetParam().other_origin ? elsewhere_.origin() : ""; }

    LocalWebService service_;
    OtherOrigin elsewhere_;
    // Declared after `service_` because its initialiser asks that member for a token; members are
    // initialised in declaration order.
    std::string bearer_ = "Bearer " + service_.token_for("u-demo");
};

// A request without a body follows a redirect anywhere (the token stays
// home); one with a body follows only within the web service's own origin.
TEST_P(Redirected, EveryEndpointFollowsWithTheTokenOnlyAtHomeAndABodyNeverLeavesHome) {
    const RedirectCase c = GetParam();
    // Sent before the first `redirect_next`, so it reaches the web service directly whatever the
    // case.
    workspace::upload(bearer_, job_upload(REVIEWED));

    struct Endpoint {
        const char* method;
        std::function<void()> send;
    };
    const std::vector<Endpoint> endpoints = {
        {"GET", [&] { workspace::workspace(bearer_); }},
        {"GET", [&] { workspace::read_review(bearer_, REVIEWED); }},
        {"PATCH",
         [&] {
             workspace::update_review(bearer_, REVIEWED, pm::Json::parse(R"({"version": 0,
                 "draft": {"worked": "a", "improve": "b", "fit": "c", "practice": "d",
                 "revision": 0}})"));
         }},
        {"POST", [&] { workspace::upload(bearer_, job_upload(UPLOADED)); }},
        {"DELETE", [&] { workspace::disconnect(bearer_); }},  // last: it ends the token
    };
    // The endpoints share one web service, so each round arms a fresh redirect, sends a single
    // client call and judges just the requests that this call added.
    for (const auto& endpoint : endpoints) {
        SCOPED_TRACE(endpoint.method);
        const std::string method = endpoint.method;
        const bool with_body = method == "PATCH" || method == "POST";
        // Two reasons stop a redirect: a 303 on anything but GET, and a body that would leave the
        // origin. So DELETE under 307 goes elsewhere, PATCH under 301 is followed at home, and
        // POST under 303 is not followed even at home.
        const bool followed =
            (c.status != 303 || method == "GET") && !(c.other_origin && with_body);
        // Both request logs keep growing over the loop, so the counts before the call are needed
        // to tell this call's requests from earlier ones.
        const std::size_t before = service_.server().request_count();
        const std::size_t before_elsewhere = elsewhere_.requests().size();
        service_.server().redirect_next(c.status, origin());

        const std::string failure = failure_of(endpoint.send);

        auto requests = service_.server().requests();
        // Followed at home, the web service sees the original request and the repeated one, so 2.
        // Otherwise it sees only the original, and a followed redirect elsewhere shows up in the
        // other log.
        const std::size_t at_home = followed && !c.other_origin ? 2 : 1;
        // An ASSERT, since the index into `requests` below is right only if exactly this many were
        // added.
        ASSERT_EQ(service_.server().request_count() - before, at_home);
        const auto arrived_elsewhere = elsewhere_.requests();
        ASSERT_EQ(arrived_elsewhere.size() - before_elsewhere,
                  followed && c.other_origin ? 1u : 0u);
        // The first of this call's requests: with 7 logged and 2 added, index 5.
        const auto& first = requests[requests.size() - at_home];
        EXPECT_EQ(first.method, method);
        EXPECT_EQ(first.authorization, bearer_);
        if (!followed) {
            EXPECT_EQ(failure,
                      "Workspace unavailable. Check " + service_.base_url() + ". " + unfollowed(c));
            continue;
        }
        EXPECT_EQ(failure, "(no failure)");
        if (c.other_origin) {
            const auto& second = arrived_elsewhere.back();
            // The method survives every followed redirect, also 301 and 302, where browsers turn a
            // POST into a GET.
            EXPECT_EQ(second.method, method);
            EXPECT_EQ(second.target, first.target);
            EXPECT_EQ(second.authorization, "") << "the token went to another origin";
            continue;
        }
        const auto& second = requests.back();
        EXPECT_EQ(second.method, method);
        EXPECT_EQ(second.target, first.target);
        EXPECT_EQ(second.authorization, bearer_);
        if (with_body) {
            // A repeated request has to carry its body and content type again; a follow-up with
            // the method alone would look like success to the client and lose the data.
            EXPECT_EQ(second.content_type, "application/json; charset=utf-8");
            EXPECT_FALSE(second.body.empty());
        }
    }
    for (const auto& request : elsewhere_.requests()) {
        EXPECT_TRUE(request.body.empty()) << request.method << " took its body elsewhere";
    }

    // The upload arrived only when it was answered 2xx at home.
    const bool uploaded = !c.other_origin && c.status != 303;
    // The DELETE that ended the loop may have revoked `bearer_`, depending on whether its redirect
    // was followed. A new token makes the listing readable in all cases.
    const std::string fresh = "Bearer " + service_.token_for("u-demo");
    EXPECT_EQ(listed(workspace::workspace(fresh), UPLOADED), uploaded);
}

INSTANTIATE_TEST_SUITE_P(Statuses, Redirected, kRedirects, case_name);

TEST(Redirects, AreFollowedTwentyTimesAtMost) {
    LocalWebService service;
    const std::string bearer = "Bearer " + service.token_for("u-demo");
    // The last argument is how many redirects in a row the double answers. With 20, the request
    // after the twentieth gets the real answer, 21 requests in all; with 21 the client meets one
    // redirect more than it follows and gives up.
    service.server().redirect_next(307, "", "", 20);
    EXPECT_EQ(workspace::workspace(bearer)["userId"], "u-demo");

    service.server().redirect_next(308, "", "", 21);
    EXPECT_EQ(failure_of([&] { workspace::workspace(bearer); }),
              "Workspace unavailable. Check " + service.base_url() + ". more than 20 redirects");
}

// Both requests are GETs without a body, which may otherwise follow a redirect to any origin, so
// it is the scheme rule alone that stops them.
TEST(Redirects, NeverLeadToPlainHttpOffThisComputerOrFromHttps) {
    const std::string elsewhere = "http://web.example";
    {
        LocalWebService secure;
        const std::string bearer = "Bearer " + secure.token_for("u-demo");
        // A loopback address would be acceptable for plain HTTP, so this target isolates the other
        // rule: a request that began on HTTPS does not step down.
        const std::string plain = "http://127.0.0.1:" + std::to_string(secure.server().port());
        secure.server().redirect_next(301, plain);
        EXPECT_EQ(failure_of([&] { workspace::workspace(bearer); }),
                  "Workspace unavailable. Check " + secure.base_url() +
                      ". redirected from HTTPS to " + plain + "/v1/desktop/workspace");
        // The redirect answer is the one exchange that took place; the client refused the target
        // before sending anything further to this server.
        EXPECT_EQ(secure.server().request_count(), 1u);
    }
    {
        // Starting on plain HTTP keeps the HTTPS step-down rule out of play, which leaves the
        // target's host, not a loopback address, as the reason for the refusal.
        LocalWebService plain({.tls = false, .unknown_ca = false, .state_file = {}});
        const std::string bearer = "Bearer " + plain.token_for("u-demo");
        plain.server().redirect_next(307, elsewhere);
        EXPECT_EQ(failure_of([&] { workspace::workspace(bearer); }),
                  "Workspace unavailable. Check " + plain.base_url() +
                      ". plain HTTP is allowed only on a loopback address (" + elsewhere +
                      "/v1/desktop/workspace)");
    }
}

// `process` removes a recording only after its upload was answered 2xx by
// the web service itself; an upload sent on to another origin never leaves.
class ProcessRedirected : public workspace_tests::WorkspaceTest,
                          public ::testing::WithParamInterface<RedirectCase> {
  protected:
    // The base fixture goes first because the test builds its recording under the workspace root.
    // The stored token belongs to `me`, the same user as the recording's `owner`.
    void SetUp() override {
        WorkspaceTest::SetUp();
        auth::keychain().set(service_.token_for("me"));
    }
    void TearDown() override {
        // `forget` may throw when the keyring fails. Letting that escape would skip the base
        // fixture's `TearDown`, so the exception is dropped here.
        try {
            auth::forget();
        } catch (const std::exception&) {
        }
        WorkspaceTest::TearDown();
    }

    LocalWebService service_;
    OtherOrigin elsewhere_;
};

TEST_P(ProcessRedirected, KeepsTheRecordingUnlessTheUploadArrived) {
    const RedirectCase c = GetParam();
    // A recording whose transcript is kept: processing goes straight to the
    // upload.
    const fs::path dir = workspace::root() / UPLOADED;
    // The folder name and the `id` inside have to agree with the id passed to `process`, and the
    // transcript written next to this file lets the run skip transcription.
    workspace_tests::put(dir / "job.json",
                         pm::write({{"id", UPLOADED},
                                    {"kind", "call"},
                                    {"owner", "me"},
                                    {"warning", "Recording interrupted."},
                                    {"seconds", 12.5},
                                    {"marks", pm::Json::array()},
                                    {"createdAt", 1700000000000}}));
    workspace_tests::put(dir / "transcript.txt", "[0s] Me: hello\n[2s] Call: hi");
    // Limited to POST, so the redirect waits for the upload and is not used up by some other
    // request.
    service_.server().redirect_next(c.status, c.other_origin ? elsewhere_.origin() : "", "POST");

    auto reply = testing_support::call("process", R"({"id":")" + std::string(UPLOADED) + "\"}");

    const bool uploaded = !c.other_origin && c.status != 303;
    // Asks the web service itself whether the job arrived, independent of the reply from
    // `process`. This GET is outside the POST-only redirect.
    const pm::Json workspace =
        workspace::workspace("Bearer " + service_.token_for("me"));
    EXPECT_EQ(listed(workspace, UPLOADED), uploaded);
    EXPECT_EQ(reply.ok, uploaded) << reply.json;
    // Reply, listing and folder must agree: a recording is gone locally exactly when the web
    // service has it. Of the ten cases that holds for 301, 302, 307 and 308 at home.
    EXPECT_EQ(fs::exists(dir), !uploaded);
    if (!uploaded) {
        EXPECT_TRUE(fs::exists(dir / "job.json"));
        EXPECT_TRUE(fs::exists(dir / "transcript.txt"));
        EXPECT_EQ(reply.json,
                  "Workspace unavailable. Check " + service_.base_url() + ". " + unfollowed(c));
    }
    // Stricter than checking for bodies: not even an empty request may reach the other origin.
    EXPECT_TRUE(elsewhere_.requests().empty()) << "the upload went elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Statuses, ProcessRedirected, kRedirects, case_name);

}  // namespace
