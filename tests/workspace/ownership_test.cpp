// Who owns a recording: the session binding spares a request on every start;
// the check before processing always asks the web service.
#include "core/workspace/folders.h"
#include "core/workspace/jobs.h"
#include "support/failure_of.h"
#include "web_fixture.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::failure_of;
using workspace_tests::kBearer;
using workspace_tests::put;
using workspace_tests::slurp;
using workspace_tests::WebTest;

// One state of session.json and whether it spares the request. The expected owner follows from
// `asks`.
struct BindingCase {
    const char* name;
    std::string session;  // session.json content; empty: no file
    bool asks;            // whether the web service is asked
};

// Prints the short name instead of the session's text, which keeps failure output readable.
void PrintTo(const BindingCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordingOwner : public WebTest, public ::testing::WithParamInterface<BindingCase> {};

// The service and the binding name different users, so the returned owner shows which of the two
// was used.
TEST_P(RecordingOwner, UsesTheBindingOnlyWhenItMatchesTheBearer) {
    const auto& c = GetParam();
    service_.answer("GET", 200, R"({"userId":"from-service","meetings":[]})");
    fs::path root = workspace::root();
    if (!c.session.empty()) put(root / "session.json", c.session);

    std::string owner = workspace::recording_owner(kBearer);

    EXPECT_EQ(owner, c.asks ? "from-service" : "from-binding");
    auto seen = service_.seen();
    // Fatal, because seen[0] is read below and must exist.
    ASSERT_EQ(seen.size(), c.asks ? 1u : 0u);
    if (c.asks) {
        EXPECT_EQ(seen[0].method, "GET");
        EXPECT_EQ(seen[0].target, "/v1/desktop/workspace");
        EXPECT_EQ(seen[0].authorization, kBearer);
    }
    if (!c.session.empty()) {
        // Even after asking the service, recording_owner() leaves an outdated or broken
        // session.json as it found it.
        EXPECT_EQ(slurp(root / "session.json"), c.session) << "never written";
    }
}

// The digest of the bearer that the tests present, so a binding built with it matches.
const std::string kDigest = workspace::bearer_digest(kBearer);

// The first case is the one that spares the request. The others each spoil one condition: no file,
// another bearer's digest, the wrong letter case, an empty or numeric user, text that is not JSON.
// None of them is an error; each falls back to asking the service.
INSTANTIATE_TEST_SUITE_P(
    Sessions, RecordingOwner,
    ::testing::Values(
        BindingCase{"matching", R"({"binding":")" + kDigest + R"(","userId":"from-binding"})",
                    false},
        BindingCase{"missing", "", true},
        BindingCase{"other_bearer",
                    R"({"binding":")" + workspace::bearer_digest("Bearer old") +
                        R"(","userId":"from-binding"})",
                    true},
        BindingCase{"upper_case_digest",
                    R"({"binding":")" +
                        [] {
                            std::string d = kDigest;
                            // Changes the letters and leaves the digits: "ba78" becomes "BA78".
                            // The same hash in capitals must not match, since the binding is
                            // compared as text.
                            for (char& ch : d) ch = static_cast<char>(std::toupper(ch));
                            return d;
                        }() +
                        R"(","userId":"from-binding"})",
                    true},
        BindingCase{"empty_user", R"({"binding":")" + kDigest + R"(","userId":""})", true},
        BindingCase{"numeric_user", R"({"binding":")" + kDigest + R"(","userId":5})", true},
        BindingCase{"not_json", "{binding", true}));

TEST_F(WebTest, TheOwnerComesFromTheServiceOrTheRequestFails) {
    service_.answer("GET", 200, R"({"userId":""})");
    EXPECT_EQ(failure_of([] { workspace::recording_owner(kBearer); }), "Sign in again.");
    // A rejected bearer gives the same message as a workspace without a user: either way the user
    // has to sign in again.
    service_.answer("GET", 401);
    EXPECT_EQ(failure_of([] { workspace::recording_owner(kBearer); }), "Sign in again.");
    service_.answer("GET", 500);
    std::string text = failure_of([] { workspace::recording_owner(kBearer); });
    // Other failures name the service's address, so the user is not sent to sign in for a server
    // fault. The check is for a prefix, leaving the detail after it open.
    EXPECT_EQ(text.rfind("Workspace unavailable. Check " + service_.base_url() + ". ", 0), 0u)
        << text;
}

TEST_F(WebTest, CheckedJobAlwaysAsksAndComparesTheOwner) {
    fs::path root = workspace::root();
    // This binding would be enough for recording_owner(). It is here to show that checked_job()
    // does not rely on it.
    put(root / "session.json", R"({"binding":")" + kDigest + R"(","userId":"me"})");
    fs::path folder = root / workspace_tests::kId;
    service_.answer("GET", 200, R"({"userId":"me"})");

    // No job.json: the file system's text, and no request.
    fs::create_directory(folder);
    EXPECT_EQ(failure_of([&] { workspace::checked_job(folder, kBearer); }),
              "No such file or directory (os error 2)");
    // The record is read before the service is asked, so a missing file costs no request.
    EXPECT_TRUE(service_.seen().empty());

    put(folder / "job.json", R"({"id":"x","owner":"me"})");
    EXPECT_EQ(workspace::checked_job(folder, kBearer)["id"], "x");
    EXPECT_EQ(service_.seen().size(), 1u) << "asked even though session.json matches";

    // A foreign owner, none at all and null are treated alike: without a matching string the
    // recording is not the user's.
    for (auto job :
         {R"({"id":"x","owner":"you"})", R"({"id":"x"})", R"({"id":"x","owner":null})"}) {
        put(folder / "job.json", job);
        EXPECT_EQ(failure_of([&] { workspace::checked_job(folder, kBearer); }),
                  "This recording belongs to another account.")
            << job;
    }

    // Both ids are empty and would compare as equal. The service's answer must therefore be
    // refused before the comparison, or a recording without a real owner would pass.
    service_.answer("GET", 200, R"({"userId":""})");
    put(folder / "job.json", R"({"id":"x","owner":""})");
    EXPECT_EQ(failure_of([&] { workspace::checked_job(folder, kBearer); }), "Sign in again.");
}

}  // namespace
