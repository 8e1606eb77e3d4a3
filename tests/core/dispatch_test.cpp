// The command surface: which names are commands, how arguments are read and
// how answers are encoded.
#include "core/commands/command_surface.h"
#include "core/config.h"
#include "support/calls.h"
#include "support/fake_desktop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <string_view>

using testing_support::call;
using testing_support::start_call;

namespace {

// Sends commands by name with JSON argument text through `call` and `start_call` and checks what
// comes back. The fixture installs a fake desktop before each test and uninstalls it afterwards,
// while the member is still alive. Shell commands therefore leave one text line per call in
// `calls()`, in order, and `fail_with` makes them fail. Two parameterized suites build on the
// fixture and tell a failure in argument reading from a later one by the start of the failure
// text.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override { pm::install_desktop(&desktop_); }
    void TearDown() override { pm::install_desktop(nullptr); }
    testing_support::FakeDesktop desktop_;
};

// On failure `reply.json` holds the failure text, so the prefix alone separates argument reading
// from a failing body. `rfind` with position 0 matches at the start only; the same words further
// in do not count.
bool is_argument_failure(const pm::Reply& reply) {
    return !reply.ok && reply.json.rfind("invalid args", 0) == 0;
}

TEST_F(DispatchTest, KnowsExactlyTheNamesOfTheTable) {
    std::set<std::string_view> names;
    // The set drops duplicates, so its size equals that of the table only when no name stands
    // twice.
    for (const auto& command : pm::commands()) names.insert(command.name);
    EXPECT_EQ(names.size(), pm::commands().size()) << "a name stands twice in the table";
    // Near misses of a real name: other case, white space around it, a prefix, a suffix and the
    // empty name. None may resolve, so the lookup has to be exact, without trimming or folding. An
    // unknown name gives no future at all rather than a failed reply.
    for (auto name : {"Web_url", "WEB_URL", " web_url", "web_url ", "web", "web_url\n", "levels2", ""}) {
        EXPECT_FALSE(start_call(name).has_value()) << '"' << name << '"';
    }
}

// A quick command has its answer when the dispatch returns, whatever the
// arguments.
TEST_F(DispatchTest, QuickCommandsAreAnsweredInline) {
    for (const auto& command : pm::commands()) {
        if (command.kind != pm::CommandKind::Quick) continue;
        // One unknown key serves all quick commands: those with required arguments fail while
        // reading them, the others run against the fake desktop. Either way an answer must exist.
        auto answer = start_call(std::string(command.name), R"({"no":"such argument"})");
        ASSERT_TRUE(answer.has_value()) << command.name;
        // A wait of zero seconds only asks whether the answer is there already. Work handed to
        // another thread could still show as a timeout here.
        EXPECT_EQ(answer->wait_for(std::chrono::seconds(0)), std::future_status::ready)
            << command.name;
    }
}

// A command and the argument it reads first, which is the one an empty object must be refused for.
struct FirstKeyCase {
    const char* command;
    const char* first_key;
};

// GoogleTest finds this by argument-dependent lookup and shows the command name for a case instead
// of its raw bytes.
void PrintTo(const FirstKeyCase& c, std::ostream* os) { *os << c.command; }

class EmptyArguments : public DispatchTest, public ::testing::WithParamInterface<FirstKeyCase> {};

// Every command that takes arguments refuses an empty argument object with
// the failure for its first argument, before its body runs.
TEST_P(EmptyArguments, FailOnTheFirstArgumentOfTheTable) {
    auto reply = call(GetParam().command, "{}");
    ASSERT_TRUE(is_argument_failure(reply)) << reply.json;
    // The backquotes matter: the failure text begins with "invalid", which itself contains "id",
    // so a search for the bare key would succeed for every command whose first key is `id`.
    EXPECT_NE(reply.json.find(std::string("`") + GetParam().first_key + "`"), std::string::npos)
        << reply.json;
    // For the commands that reach the desktop, an empty log shows that the body did not run after
    // the refusal.
    EXPECT_TRUE(desktop_.calls().empty());
}

// A command whose first argument is renamed or reordered needs its row here changed as well.
INSTANTIATE_TEST_SUITE_P(
    Table, EmptyArguments,
    ::testing::Values(FirstKeyCase{"notify", "title"}, FirstKeyCase{"window_mode", "compact"},
                      FirstKeyCase{"show_account", "x"}, FirstKeyCase{"system_settings", "section"},
                      FirstKeyCase{"discard", "id"}, FirstKeyCase{"import_audio", "id"},
                      FirstKeyCase{"input_status", "test"}, FirstKeyCase{"pause_capture", "paused"},
                      FirstKeyCase{"export_review", "text"}, FirstKeyCase{"review_recording", "id"},
                      FirstKeyCase{"process", "id"}, FirstKeyCase{"stop_recording", "seconds"},
                      FirstKeyCase{"start_recording", "job"}));

TEST_F(DispatchTest, WebUrlAnswersTheConfiguredOriginWithoutTrailingSlash) {
    auto reply = call("web_url");
    ASSERT_TRUE(reply.ok);
    // The answer is compared in its encoded form, a JSON string with its quotes, so the expected
    // value goes through the writer too.
    EXPECT_EQ(reply.json, pm::write(pm::Json(std::string(pm::config::WEB_BASE_URL))));
    EXPECT_NE(reply.json.back() - 1, '/');
    EXPECT_EQ(pm::config::WEB_BASE_URL.back() == '/', false);
}

// One call and how far it must get. Where `argument_failure` is false the key is not looked at and
// stays empty.
struct ArgumentCase {
    const char* command;
    const char* args;
    bool argument_failure;  // fails in argument reading, before the body
    const char* names_key;  // the key the failure must name
};

void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.command << " " << c.args; }

class ArgumentReading : public DispatchTest, public ::testing::WithParamInterface<ArgumentCase> {};

// A refusal must carry both the backquoted key and the command name. The other branch does not ask
// for success: with arguments that read well the body may still fail, for example because no
// recording has the id "x", and only the kind of failure is checked.
TEST_P(ArgumentReading, ReadsInTableOrderAndNamesTheFailingKey) {
    const auto& c = GetParam();
    auto reply = call(c.command, c.args);
    if (c.argument_failure) {
        ASSERT_TRUE(is_argument_failure(reply)) << c.command << " " << c.args << " -> " << reply.json;
        EXPECT_NE(reply.json.find(std::string("`") + c.names_key + "`"), std::string::npos) << reply.json;
        EXPECT_NE(reply.json.find(c.command), std::string::npos) << reply.json;
    } else {
        EXPECT_FALSE(is_argument_failure(reply)) << c.command << " " << c.args << " -> " << reply.json;
    }
}

// The rows come in pairs around each rule. For `marks`, 18446744073709551615 is the largest
// unsigned 64-bit value and is accepted, while 3.0 and 1e2 are refused although they are whole
// numbers, because their spelling has a fraction or an exponent. With `{"marks":[-1]}` two
// arguments are bad, and `seconds` is named since it is read first.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReading,
    ::testing::Values(
        // process: acceptPartial is optional; only a wrong type fails.
        ArgumentCase{"process", R"({"id":"x"})", false, ""},
        ArgumentCase{"process", R"({"id":"x","acceptPartial":null})", false, ""},
        ArgumentCase{"process", R"({"id":"x","acceptPartial":false})", false, ""},
        ArgumentCase{"process", R"({"id":"x","acceptPartial":"yes"})", true, "acceptPartial"},
        ArgumentCase{"process", R"({"acceptPartial":true})", true, "id"},
        // marks: non-negative whole numbers without fraction or exponent.
        ArgumentCase{"stop_recording", R"({"seconds":12,"marks":[]})", false, ""},
        ArgumentCase{"stop_recording", R"({"seconds":12.5,"marks":[0,3,18446744073709551615]})", false, ""},
        ArgumentCase{"stop_recording", R"({"seconds":12,"marks":[3,2.5]})", true, "marks"},
        ArgumentCase{"stop_recording", R"({"seconds":12,"marks":[-1]})", true, "marks"},
        ArgumentCase{"stop_recording", R"({"seconds":12,"marks":[1e2]})", true, "marks"},
        ArgumentCase{"stop_recording", R"({"seconds":12,"marks":[3.0]})", true, "marks"},
        ArgumentCase{"stop_recording", R"({"seconds":"12","marks":[]})", true, "seconds"},
        // The first failing argument in table order decides.
        ArgumentCase{"stop_recording", R"({"marks":[-1]})", true, "seconds"},
        // review: missing or null reads, anything else is an update.
        ArgumentCase{"review_recording", R"({"id":"x"})", false, ""},
        ArgumentCase{"review_recording", R"({"id":"x","review":null})", false, ""},
        ArgumentCase{"review_recording", R"({"id":"x","review":{"draft":{}}})", false, ""},
        ArgumentCase{"review_recording", R"({"review":{}})", true, "id"},
        // job is any JSON value, null included.
        ArgumentCase{"start_recording", R"({"job":null,"consent":true})", false, ""},
        ArgumentCase{"start_recording", R"({"consent":true})", true, "job"},
        ArgumentCase{"start_recording", R"({"job":{},"consent":"yes"})", true, "consent"},
        ArgumentCase{"import_audio", R"({"id":"x","locale":"en-US"})", true, "consent"},
        ArgumentCase{"input_status", R"({"test":1})", true, "test"},
        ArgumentCase{"pause_capture", R"({})", true, "paused"},
        ArgumentCase{"export_review", R"({"text":3})", true, "text"},
        ArgumentCase{"discard", R"({"id":null})", true, "id"},
        ArgumentCase{"notify", R"({"body":"b"})", true, "title"},
        ArgumentCase{"window_mode", R"({"compact":true})", true, "pin"},
        ArgumentCase{"show_account", R"({"x":1,"y":"2","canSignOut":true})", true, "y"},
        ArgumentCase{"system_settings", R"({"section":false})", true, "section"}));

TEST_F(DispatchTest, QuickShellCommandsReachTheDesktopWithTheirArguments) {
    EXPECT_TRUE(call("notify", R"({"title":"Transcript ready","body":"Done"})").ok);
    EXPECT_TRUE(call("window_mode", R"({"compact":true,"pin":true})").ok);
    EXPECT_TRUE(call("show_account", R"({"x":10.5,"y":20,"canSignOut":true})").ok);
    // An account of null and an absent account are treated alike: both are logged as "none".
    EXPECT_TRUE(call("show_account", R"({"account":null,"x":1,"y":2,"canSignOut":false})").ok);
    EXPECT_TRUE(call("show_account", R"({"account":{"name":"Ada"},"x":1,"y":2,"canSignOut":false})").ok);
    EXPECT_TRUE(call("system_settings", R"({"section":"microphone"})").ok);
    // Keys a command does not know are ignored, not refused.
    EXPECT_TRUE(call("quit", R"({"ignored":1})").ok);
    // The whole log is compared at once, so order and count are checked along with the text. 10.5
    // appears as 10 in it, and flags that are false leave no word behind.
    EXPECT_EQ(desktop_.calls(),
              (std::vector<std::string>{"notify Transcript ready | Done", "window_mode compact pin",
                                        "show_account none 10,20 signout", "show_account none 1,2",
                                        R"(show_account {"name":"Ada"} 1,2)",
                                        "system_settings microphone", "quit"}));
}

// A string is valid JSON but no account object. The test asks only for a failure and an untouched
// desktop, not for the wording of an argument failure.
TEST_F(DispatchTest, AnAccountThatIsNoRecordFailsBeforeAnythingIsShown) {
    auto reply = call("show_account", R"({"account":"Ada","x":1,"y":2,"canSignOut":true})");
    EXPECT_FALSE(reply.ok);
    EXPECT_TRUE(desktop_.calls().empty());
}

TEST_F(DispatchTest, ShellFailuresReachThePageUnchanged) {
    // The setting stays in force for the rest of the test, so `show_window` below meets the same
    // failure and still answers ok.
    desktop_.fail_with = "Notifications are turned off.";
    auto reply = call("notify", R"({"title":"t","body":"b"})");
    EXPECT_FALSE(reply.ok);
    // Failure text travels as it is, without the quotes an encoded JSON string would have.
    EXPECT_EQ(reply.json, "Notifications are turned off.");
    // show_window ignores whatever showing meets.
    EXPECT_TRUE(call("show_window").ok);
}

}  // namespace
