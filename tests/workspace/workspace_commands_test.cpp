// Loading the workspace, reviews and sign-out against a web service on
// loopback, called the way the page calls them.
#include "core/workspace/folders.h"
#include "core/workspace/guards.h"
#include "core/workspace/jobs.h"
#include "support/calls.h"
#include "web_fixture.h"

#include <fstream>
#include <future>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::call;
using workspace_tests::kBearer;
using workspace_tests::kId;
using workspace_tests::put;
using workspace_tests::slurp;
using workspace_tests::WebTest;

// ---- load_workspace ----------------------------------------------------------

TEST_F(WebTest, LoadWorkspaceBindsTheTokenAndReplacesPending) {
    sign_in();
    // The server's own pending entry must not survive into the reply, and the meeting's members
    // are out of order on purpose.
    service_.answer("GET", 200,
                    R"({"userId":"me","pending":[{"id":"server"}],"meetings":[{"b":1,"a":2}]})");
    fs::path root = workspace::root();
    // Two records with different owners: the one owned by "me", the user the service names, takes
    // the place of the server's list, and the other is not listed.
    put(root / kId / "job.json", R"({"id":"local","owner":"me"})");
    put(root / "other" / "job.json", R"({"id":"theirs","owner":"you"})");

    auto reply = call("load_workspace");
    ASSERT_TRUE(reply.ok) << reply.json;
    // Members come out sorted by name at each level, so {"b":1,"a":2} returns as {"a":2,"b":1}.
    EXPECT_EQ(
        reply.json,
        R"({"meetings":[{"a":2,"b":1}],"pending":[{"id":"local","owner":"me"}],"userId":"me"})");
    // The binding is the digest of the whole header value, "Bearer " included, not of the bare
    // token.
    EXPECT_EQ(slurp(root / "session.json"),
              R"({"binding":")" + workspace::bearer_digest(kBearer) + R"(","userId":"me"})");
    auto seen = service_.seen();
    // An ASSERT, because indexing an empty list below would be undefined behaviour.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].authorization, kBearer);
}

TEST_F(WebTest, LoadWorkspaceWithoutAUserIdAsksToSignInAgainAndWritesNothing) {
    sign_in();
    fs::path root = workspace::root();
    const std::string before = R"({"binding":"earlier","userId":"me"})";
    put(root / "session.json", before);
    // All four arrive with status 200: an empty id, no id, a null id and a document that is not an
    // object. A good status alone does not count as signed in.
    for (auto document : {R"({"userId":""})", R"({"name":"x"})", R"({"userId":null})", "[]"}) {
        service_.answer("GET", 200, document);
        auto reply = call("load_workspace");
        EXPECT_FALSE(reply.ok) << document;
        EXPECT_EQ(reply.json, "Sign in again.") << document;
        // Compared after each document, so the earlier binding has to survive every refusal byte
        // for byte.
        EXPECT_EQ(slurp(root / "session.json"), before) << document;
    }
}

TEST_F(WebTest, LoadWorkspaceStillAnswersWhenTheBindingCannotBeWritten) {
    sign_in();
    service_.answer("GET", 200, R"({"userId":"me"})");
    // A folder where session.json should go: the rename onto it fails.
    put(workspace::root() / "session.json" / "keep", "x");
    auto reply = call("load_workspace");
    ASSERT_TRUE(reply.ok) << reply.json;
    // The service sent no pending member, yet the reply has one: the local list is added even when
    // empty.
    EXPECT_EQ(reply.json, R"({"pending":[],"userId":"me"})");
}

TEST_F(WebTest, LoadWorkspaceWithoutATokenMakesNoRequest) {
    auto reply = call("load_workspace");
    EXPECT_EQ(reply.json, "Sign in again.");
    // The double would have recorded a request of any outcome, so the refusal was made before
    // asking.
    EXPECT_TRUE(service_.seen().empty());
}

// ---- review_recording --------------------------------------------------------

TEST_F(WebTest, AReviewOfAMalformedIdFailsBeforeAnythingElse) {
    // Nobody is signed in: the id check still comes first.
    auto reply = call("review_recording", R"({"id":"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5"})");
    // The id is kId without its last character, 35 characters where 36 are needed.
    EXPECT_EQ(reply.json, "Invalid recording");
    EXPECT_TRUE(service_.seen().empty());
}

TEST_F(WebTest, AReviewIsReadWithoutAndUpdatedWithAValue) {
    sign_in();
    service_.answer("GET", 200, R"({"answers":{"went":"well"},"version":3})");
    service_.answer("PATCH", 200, R"({"version":4})");

    // A missing review and a null one both mean reading, so both send a GET.
    for (auto args : {R"({"id":")" + kId + R"("})", R"({"id":")" + kId + R"(","review":null})"}) {
        auto reply = call("review_recording", args);
        ASSERT_TRUE(reply.ok) << reply.json;
        EXPECT_EQ(reply.json, R"({"answers":{"went":"well"},"version":3})");
    }
    // An empty object is still a value: it sends a PATCH with the body {} and does not fall back
    // to reading.
    auto update = call("review_recording", R"({"id":")" + kId + R"(","review":{}})");
    ASSERT_TRUE(update.ok) << update.json;
    EXPECT_EQ(update.json, R"({"version":4})");
    // The page's value once through the JSON reader and writer.
    call("review_recording",
         R"({"id":")" + kId +
             R"(","review": {"b" : 1, "a": {"d":1, "c":[2, {"z":0,"y":1}]}, "b": 2}})");

    auto seen = service_.seen();
    // Two reads and two updates, in call order; the indexes below rely on exactly four.
    ASSERT_EQ(seen.size(), 4u);
    for (int i : {0, 1}) {
        EXPECT_EQ(seen[i].method, "GET");
        EXPECT_EQ(seen[i].target, "/v1/desktop/workspace?recording=" + kId);
        EXPECT_EQ(seen[i].authorization, kBearer);
    }
    EXPECT_EQ(seen[2].method, "PATCH");
    EXPECT_EQ(seen[2].target, "/v1/desktop/workspace?recording=" + kId);
    EXPECT_EQ(seen[2].body, "{}");
    EXPECT_EQ(seen[2].content_type, "application/json; charset=utf-8");
    // The spaces are gone, members are sorted at each depth and the list keeps its order. Of the
    // two "b" members the last wins, so 2 is sent and 1 is lost.
    EXPECT_EQ(seen[3].body, R"({"a":{"c":[2,{"y":1,"z":0}],"d":1},"b":2})");
}

struct StatusCase {
    const char* method;
    int status;
    std::string message;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.method << "_" << c.status;
}

class ReviewAnswer : public WebTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ReviewAnswer, FailedRequestsBecomeThePagesTexts) {
    const auto& c = GetParam();
    sign_in();
    service_.answer(c.method, c.status);
    // The presence of a review decides the method, so the PATCH cases add one and the GET cases
    // just close the object.
    std::string args = R"({"id":")" + kId + "\"" +
                       (std::string(c.method) == "PATCH" ? R"(,"review":{"draft":true}})" : "}");
    auto reply = call("review_recording", args);
    EXPECT_FALSE(reply.ok);
    // Only the start is compared, because the text for status 500 goes on with a port chosen at
    // run time.
    EXPECT_EQ(reply.json.substr(0, c.message.size()), c.message) << reply.json;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ReviewAnswer,
    ::testing::Values(StatusCase{"PATCH", 409,
                                 "Review changed elsewhere. Reopen it before editing."},
                      StatusCase{"GET", 404, "Recording not found."},
                      StatusCase{"GET", 401, "Sign in again."},
                      StatusCase{"PATCH", 500, "Workspace unavailable. Check http://127.0.0.1:"}));

// ---- documents from outside ----------------------------------------------------

TEST_F(WebTest, DocumentsNestedTooDeepAreRefusedWithTheReadersText) {
    sign_in();
    const std::string too_deep = "JSON nested deeper than 512 levels";
    // 61440 opening brackets and no closing one: the depth limit has to be reported before the
    // missing end is noticed.
    const std::string brackets(60 * 1024, '[');

    service_.answer("GET", 200, brackets);
    EXPECT_EQ(call("load_workspace").json, too_deep);
    EXPECT_EQ(call("review_recording", R"({"id":")" + kId + "\"}").json, too_deep);
    // Here the depth lies inside a member, and in the answer to an update, so the limit is not
    // just a check on how a document begins.
    service_.answer("PATCH", 200, R"({"ok":)" + brackets + "}");
    EXPECT_EQ(call("review_recording", R"({"id":")" + kId + R"(","review":{}})").json, too_deep);

    // A record on disk is read before the service is asked.
    service_.answer("GET", 200, R"({"userId":"me"})");
    // The owner is readable before the deep part begins, but the record is still refused as a
    // whole.
    put(workspace::root() / kId / "job.json", R"({"owner":"me","deep":)" + brackets);
    // The calls above have already made requests, so the count is compared with this one and not
    // with zero.
    const auto before = service_.seen().size();
    EXPECT_EQ(call("discard", R"({"id":")" + kId + "\"}").json, too_deep);
    EXPECT_EQ(service_.seen().size(), before);
    // A record that cannot be read is not deleted, although deleting was what was asked for.
    EXPECT_TRUE(fs::exists(workspace::root() / kId / "job.json"));
}

// ---- sign_out ----------------------------------------------------------------

TEST_F(WebTest, SignOutWithoutATokenMakesNoRequest) {
    // Signing out while signed out succeeds. The double has no answer set for DELETE and would
    // have sent 404.
    auto reply = call("sign_out");
    EXPECT_TRUE(reply.ok) << reply.json;
    EXPECT_TRUE(service_.seen().empty());
}

struct SignOutCase {
    int status;
    bool ok;
    bool token_kept;
};

void PrintTo(const SignOutCase& c, std::ostream* os) {
    *os << c.status;
}

class SignOut : public WebTest, public ::testing::WithParamInterface<SignOutCase> {};

TEST_P(SignOut, DisconnectsAndForgetsTheToken) {
    const auto& c = GetParam();
    sign_in();
    service_.answer("DELETE", c.status);
    auto reply = call("sign_out");
    EXPECT_EQ(reply.ok, c.ok) << reply.json;
    if (!c.ok) {
        // rfind with position 0 tests whether the text starts with this one; what follows the
        // address is left open.
        EXPECT_EQ(reply.json.rfind("Workspace unavailable. Check " + service_.base_url() + ". ", 0),
                  0u)
            << reply.json;
    }
    // The token outlives only the 500. While the service has not confirmed, the token is still
    // there to sign out with again.
    EXPECT_EQ(signed_in(), c.token_kept);
    auto seen = service_.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[0].target, "/v1/desktop/workspace");
    EXPECT_EQ(seen[0].authorization, kBearer);
}

// 401 counts as done, just like 200 and 204: the service no longer accepts the token, so it is
// forgotten here as well.
INSTANTIATE_TEST_SUITE_P(Answers, SignOut,
                         ::testing::Values(SignOutCase{200, true, false},
                                           SignOutCase{204, true, false},
                                           SignOutCase{401, true, false},
                                           SignOutCase{500, false, true}));

TEST_F(WebTest, SignOutWaitsForNeitherProcessingNorARecording) {
    sign_in();
    service_.answer("DELETE", 200);

    // The first promise tells this thread that the guard is taken, the second tells the other
    // thread to let go of it.
    std::promise<void> held, release;
    auto release_future = release.get_future();
    std::thread processing([&] {
        workspace::PROCESSING.hold([&] {
            held.set_value();
            release_future.wait();
        });
    });
    // Without this wait, sign_out could run before the thread holds the guard and would then go
    // through.
    held.get_future().wait();
    auto busy = call("sign_out");
    // Released only after sign_out has returned, so a sign_out that waited for the guard would
    // hang here instead of passing.
    release.set_value();
    processing.join();
    EXPECT_EQ(busy.json, "Wait for transcription to finish.");

    // PROCESSING is free again after the join, so this refusal can come only from the slot.
    workspace::ACTIVE.hold([&](auto& slot) { slot = scratch_ / "recording"; });
    auto recording = call("sign_out");
    EXPECT_EQ(recording.json, "Stop recording first.");

    // DELETE was set to succeed, so a request from either call would show here. Both refusals came
    // before the service was asked and before the token was touched.
    EXPECT_TRUE(service_.seen().empty());
    EXPECT_TRUE(signed_in());
}

}  // namespace
