// The checks of start_recording, in their order: nothing is created on disk
// before the folder itself, and only a failed recorder start removes it.
#include "core/workspace/guards.h"
#include "support/calls.h"
#include "web_fixture.h"

#include <sys/resource.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::call;
using workspace_tests::kId;
using workspace_tests::WebTest;

// Passes start_recording JSON built as text and compares the whole failure text, so a case shows
// which check answered first. The parameterised cases run signed out and end at the kind, consent
// or sign-in check. The later tests sign in during SetUp, so they get as far as the slot, the id,
// the folder, the job record or the recorder. What a refused start leaves behind is read from the
// disk, from the requests the double saw and from the ACTIVE slot.
std::string start_args(const std::string& job, bool consent) {
    // The job goes in unquoted, so a case can pass any JSON value: "null" with consent gives
    // {"job":null,"consent":true}.
    return R"({"job":)" + job + R"(,"consent":)" + (consent ? "true" : "false") + "}";
}

// The kind member brings its own leading comma, so an empty string drops the member and still
// leaves valid JSON.
std::string job_of_kind(const std::string& kind_member) {
    return R"({"id":")" + kId + R"(")" + kind_member + R"(,"microphone":"","locale":"en-US"})";
}

struct OrderCase {
    const char* name;
    std::string job;
    bool consent;
    std::string failure;
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class StartOrder : public WebTest, public ::testing::WithParamInterface<OrderCase> {};

// Nobody is signed in: a kind problem is reported before the sign-in one.
TEST_P(StartOrder, KindAndConsentComeBeforeSignIn) {
    const auto& c = GetParam();
    auto reply = call("start_recording", start_args(c.job, c.consent));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.failure);
    // The fixture names the data folder but does not create it, so its absence shows that the
    // command did not create it either.
    EXPECT_FALSE(fs::exists(desktop_.data_folder)) << "nothing is created before the folder";
    EXPECT_TRUE(service_.seen().empty());
}

// Consent is not enough by itself: "Call", a missing kind and the number 1 are refused with
// consent given. Only the exact "note" passes without it, and then meets the sign-in check.
INSTANTIATE_TEST_SUITE_P(
    Checks, StartOrder,
    ::testing::Values(
        OrderCase{"call_without_consent", job_of_kind(R"(,"kind":"call")"), false,
                  "Consent required."},
        OrderCase{"capital_Call", job_of_kind(R"(,"kind":"Call")"), true, "Consent required."},
        OrderCase{"missing_kind", job_of_kind(""), true, "Consent required."},
        OrderCase{"kind_not_a_string", job_of_kind(R"(,"kind":1)"), true, "Consent required."},
        OrderCase{"job_null", "null", true, "Consent required."},
        OrderCase{"job_a_list", R"(["call"])", true, "Consent required."},
        OrderCase{"note_without_consent", job_of_kind(R"(,"kind":"note")"), false,
                  "Sign in again."},
        OrderCase{"call_with_consent", job_of_kind(R"(,"kind":"call")"), true, "Sign in again."}));

class Start : public WebTest {
  protected:
    void SetUp() override {
        // The base comes first because it points the program at the double, and the keyring item
        // that sign_in writes is named after that address.
        WebTest::SetUp();
        sign_in();
        service_.answer("GET", 200, R"({"userId":"me"})");
    }
    bool slot_is_empty() {
        return workspace::ACTIVE.hold([](auto& slot) { return !slot.has_value(); });
    }
};

TEST_F(Start, ABadIdIsRefusedAfterTheOwnerIsKnown) {
    // These are raw JSON texts: a string too short for an id, a number and null. The call after
    // the loop covers a job with no id member.
    for (auto id : {R"("0f8e2c1a")", "7", "null"}) {
        std::string job = R"({"kind":"note","id":)" + std::string(id) + "}";
        auto reply = call("start_recording", start_args(job, false));
        EXPECT_EQ(reply.json, "Invalid recording") << id;
    }
    auto reply = call("start_recording", start_args(R"({"kind":"note"})", false));
    EXPECT_EQ(reply.json, "Invalid recording");
    // fs::is_empty throws on a missing path, so this also requires the Recordings folder itself to
    // exist by now.
    EXPECT_TRUE(fs::is_empty(recordings()));
    EXPECT_TRUE(slot_is_empty());
}

TEST_F(Start, AnExistingFolderIsLeftUntouched) {
    fs::create_directories(recordings() / kId);
    std::ofstream(recordings() / kId / "job.json") << R"({"kept":true})";
    auto reply = call("start_recording", start_args(job_of_kind(R"(,"kind":"note")"), false));
    // Error 17 is EEXIST: a folder already there counts as a failure and is not reused.
    EXPECT_EQ(reply.json, "File exists (os error 17)");
    std::ifstream in(recordings() / kId / "job.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"kept":true})");
    EXPECT_TRUE(slot_is_empty());
}

TEST_F(Start, ASecondStartWhileRecordingCreatesNothing) {
    // The slot is filled by hand, with no recorder behind it. Kind, consent and sign-in are all in
    // order, so only the slot can refuse.
    workspace::ACTIVE.hold([&](auto& slot) { slot = scratch_ / "recording"; });
    auto reply = call("start_recording", start_args(job_of_kind(R"(,"kind":"call")"), true));
    EXPECT_EQ(reply.json, "Already recording.");
    EXPECT_FALSE(fs::exists(desktop_.data_folder));
    EXPECT_TRUE(service_.seen().empty());
}

TEST_F(Start, AFailedRecorderStartLeavesNoFolderAndAnEmptySlot) {
    std::string job = R"({"id":")" + kId +
                      R"(","kind":"call","microphone":"no-such-microphone","locale":"en-US"})";
    auto reply = call("start_recording", start_args(job, true));
    EXPECT_FALSE(reply.ok);
    EXPECT_FALSE(fs::exists(recordings() / kId));
    EXPECT_TRUE(slot_is_empty());
    // The same empty slot seen through the commands: levels falls back to zeros and stop finds
    // nothing to stop.
    EXPECT_EQ(call("levels").json, "[0.0,0.0]");
    EXPECT_EQ(call("stop_recording", R"({"seconds":1,"marks":[]})").json, "No recording");
}

TEST_F(Start, AJobThatCannotBeWrittenLeavesTheFolderAndAnEmptySlot) {
    workspace_tests::in_own_process([&] {
        // Files of this process may not grow past 64 KiB: the record cannot
        // be written.
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, and an ordinary process cannot raise it again, hence the
        // process of its own. With SIGXFSZ ignored, an oversized write returns an error where it
        // would otherwise kill the process.
        rlimit limit{65536, 65536};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        // 100000 bytes of notes exceed the limit of 65536, so the failure falls after the folder
        // is made.
        std::string job = R"({"id":")" + kId + R"(","kind":"note","notes":")" +
                          std::string(100000, 'x') + R"("})";
        auto reply = call("start_recording", start_args(job, false));
        EXPECT_EQ(reply.json, "File too large (os error 27)");
        EXPECT_TRUE(fs::is_directory(recordings() / kId));
        EXPECT_FALSE(fs::exists(recordings() / kId / "job.json"));
        EXPECT_TRUE(slot_is_empty());
    });
}

}  // namespace
