// The recording life cycle's own rules: the slot, the levels text and the
// order of the checks. Capture itself is exercised in recording_capture_test.
#include "core/workspace/guards.h"
#include "core/workspace/levels.h"
#include "support/calls.h"
#include "workspace_fixture.h"

#include <cmath>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testing_support::call;
using workspace_tests::WorkspaceTest;

// Checks two things: how parse_levels reads a pair of numbers, and how the commands answer with
// the slot empty or filled. The table compares either both parsed values or the exact failure
// text. The command tests put a folder into ACTIVE directly, so no capture has to run, and
// afterwards look at the slot to see whether the command kept or emptied it.
struct LevelsCase {
    std::string text;
    bool ok;
    float mic, call;
    std::string failure;
};

// PrintToString quotes and escapes the text, so the line break in "1,2\n" stays visible in the
// test's output.
void PrintTo(const LevelsCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class LevelsText : public ::testing::TestWithParam<LevelsCase> {};

// The text for a side of the comma with nothing in it; other unreadable sides give the one below.
const std::string kEmpty = "cannot parse float from empty string";
const std::string kInvalid = "invalid float literal";

TEST_P(LevelsText, Table) {
    const auto& c = GetParam();
    try {
        auto [mic, call] = workspace::parse_levels(c.text);
        // Reaching this line means the text parsed, so a case that expects a failure stops here.
        // The catch below makes the opposite check.
        ASSERT_TRUE(c.ok) << "parsed as " << mic << "," << call;
        // Compared exactly, not within a tolerance: "+1.5e-1" has to give the very float that
        // 0.15f is.
        EXPECT_EQ(mic, c.mic);
        EXPECT_EQ(call, c.call);
    } catch (const pm::Failure& f) {
        ASSERT_FALSE(c.ok) << f.what();
        EXPECT_EQ(f.what(), c.failure);
    }
}

// A missing comma is reported before an empty number, so "" gives "No levels". 1e40 is beyond the
// largest float, about 3.4e38, and becomes infinity rather than a failure. Spaces and line breaks
// are not trimmed, and hexadecimal is refused although strtof would take it.
INSTANTIATE_TEST_SUITE_P(
    Recorder, LevelsText,
    ::testing::Values(
        LevelsCase{"0.25,0", true, 0.25f, 0.0f, ""}, LevelsCase{"-1,-1", true, -1.0f, -1.0f, ""},
        LevelsCase{"+1.5e-1,.5", true, 0.15f, 0.5f, ""},
        LevelsCase{"1.,1e40", true, 1.0f, INFINITY, ""},
        LevelsCase{"0.5", false, 0, 0, "No levels"}, LevelsCase{"", false, 0, 0, "No levels"},
        LevelsCase{"1,2,3", false, 0, 0, kInvalid}, LevelsCase{" 1,2", false, 0, 0, kInvalid},
        LevelsCase{"1, 2", false, 0, 0, kInvalid}, LevelsCase{"1,2\n", false, 0, 0, kInvalid},
        LevelsCase{"0x1,0", false, 0, 0, kInvalid}, LevelsCase{"-,0", false, 0, 0, kInvalid},
        LevelsCase{"1e,0", false, 0, 0, kInvalid}, LevelsCase{",1", false, 0, 0, kEmpty},
        LevelsCase{"1,", false, 0, 0, kEmpty}));

// Kept out of the table because NaN is not equal to itself, so the table's EXPECT_EQ could not
// pass for it.
TEST(LevelsText, NotANumberAndInfinityAreNumbers) {
    auto [mic, call] = workspace::parse_levels("NaN,-inf");
    EXPECT_TRUE(std::isnan(mic));
    EXPECT_EQ(call, -INFINITY);
}

// Makes the commands believe a recording is running; the folder need not exist.
void fill_slot(const fs::path& folder) {
    workspace::ACTIVE.hold([&](auto& slot) { slot = folder; });
}

bool slot_is_empty() {
    return workspace::ACTIVE.hold([](auto& slot) { return !slot.has_value(); });
}

TEST_F(WorkspaceTest, LevelsWhileIdleAreZeroWithoutAskingTheRecorder) {
    auto reply = call("levels");
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "[0.0,0.0]");
}

TEST_F(WorkspaceTest, PauseAndStopNeedARecording) {
    // Resuming is refused just like pausing, so the value of "paused" makes no difference without
    // a recording.
    for (auto [name, args] : std::vector<std::pair<std::string, std::string>>{
             {"pause_capture", R"({"paused":true})"},
             {"pause_capture", R"({"paused":false})"},
             {"stop_recording", R"({"seconds":3.5,"marks":[1]})"},
         }) {
        auto reply = call(name, args);
        EXPECT_FALSE(reply.ok) << name;
        EXPECT_EQ(reply.json, "No recording") << name;
    }
}

TEST_F(WorkspaceTest, TheMicrophoneTestRefusesWhileRecording) {
    fill_slot(scratch_ / "recording");
    auto reply = call("input_status", R"({"test":true})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, "Stop recording first.");
    // A refused test must leave the running recording in its slot.
    EXPECT_FALSE(slot_is_empty());
}

TEST_F(WorkspaceTest, AStopEmptiesTheSlotEvenWhenItFails) {
    // A folder the recorder never saw: whatever the recorder answers to the
    // stop, the job record cannot be read, and the slot is empty afterwards.
    fs::path folder = scratch_ / "never-recorded";
    fill_slot(folder);
    // The text of this failure is left open, since it may depend on the recorder; only the failure
    // itself is required.
    auto first = call("stop_recording", R"({"seconds":1,"marks":[]})");
    EXPECT_FALSE(first.ok);
    EXPECT_TRUE(slot_is_empty());
    EXPECT_FALSE(fs::exists(folder / "job.json"));
    auto second = call("stop_recording", R"({"seconds":1,"marks":[]})");
    // The second stop gets the idle answer, so a failed stop cannot be repeated on the same
    // folder.
    EXPECT_EQ(second.json, "No recording");
}

}  // namespace
