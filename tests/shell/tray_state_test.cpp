// Reading the tray record and deciding what an apply changes.
#include "shell/tray_state.h"

#include "core/failure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the path from a JSON tray record to what the tray displays: the text is read into a typed
// state, the state becomes a view with title, status and menu, and two sets of menu inputs are
// compared to decide on a rebuild. `read` and `view` wrap the bare state text in an argument
// object, so the tables hold only the state itself. The apply runs are the one part that carries
// data from step to step. The closing tests cover the account by itself: its display lines and its
// reading as the argument of another command.
shell::TrayState read(const std::string& state_json) {
    return shell::read_tray_state(pm::parse_tracking_repeats("{\"state\":" + state_json + "}"));
}

shell::TrayView view(const std::string& state_json) {
    return shell::view_of(read(state_json));
}

// `name` becomes the last part of the test's name, so it must be unique in the table and a plain
// identifier. `state` can be any JSON value, not just an object, which lets the table pass a bare
// string or null.
struct RefusedCase {
    const char* name;
    const char* state;
};

class TrayStateRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TrayStateRefused, FailsTheWholeRecordAsAnArgumentFailure) {
    try {
        read(GetParam().state);
        // Reached only when the reader accepted the record. An exception of another type is not
        // caught below and fails the test as well.
        FAIL() << "accepted " << GetParam().state;
    } catch (const pm::Failure& failure) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix and leaves the rest of the message free. The prefix names `state` even when the
        // fault lies deeper, as in an account field.
        EXPECT_EQ(
            std::string(failure.what()).rfind("invalid args `state` for command `set_tray`", 0), 0u)
            << failure.what();
    }
}

// A repeated key is refused only where the mode reads that key, and an empty string is not the
// same as a missing one: `UploadingWithoutStatus` passes an empty title and fails for its status
// alone. "note" is refused as a record mode although a view can report it; a record asks for it
// with mode "recording" and `note` true.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayStateRefused,
    ::testing::Values(
        RefusedCase{"NoMode", R"({"recent":[]})"},
        RefusedCase{"ModeTwice", R"({"mode":"idle","mode":"idle","recent":[]})"},
        RefusedCase{"ModeNotString", R"({"mode":1})"}, RefusedCase{"ModeNull", R"({"mode":null})"},
        RefusedCase{"NoteIsNoMode", R"({"mode":"note","title":"x"})"},
        RefusedCase{"CapitalIdle", R"({"mode":"Idle","recent":[]})"},
        RefusedCase{"IdleWithoutRecent", R"({"mode":"idle"})"},
        RefusedCase{"IdleRecentNull", R"({"mode":"idle","recent":null})"},
        RefusedCase{"RecentEntryOfOne", R"({"mode":"idle","recent":[["a"]]})"},
        RefusedCase{"RecentEntryOfThree", R"({"mode":"idle","recent":[["a","b","c"]]})"},
        RefusedCase{"RecentEntryNotStrings", R"({"mode":"idle","recent":[["a",2]]})"},
        RefusedCase{"RecentEntryObject", R"({"mode":"idle","recent":[{"id":"a"}]})"},
        RefusedCase{"RecentTwice", R"({"mode":"idle","recent":[],"recent":[]})"},
        RefusedCase{"NextNotString", R"({"mode":"idle","recent":[],"next":5})"},
        RefusedCase{"AccountNotObject", R"({"mode":"idle","recent":[],"account":"me"})"},
        RefusedCase{"AccountFieldWrongType",
                    R"({"mode":"idle","recent":[],"account":{"email":false}})"},
        RefusedCase{"AccountKeyTwice",
                    R"({"mode":"idle","recent":[],"account":{"name":"a","name":"b"}})"},
        RefusedCase{"RecordingTitleTwice",
                    R"({"mode":"recording","title":"a","title":"b","note":false})"},
        RefusedCase{"RecordingWithoutNote", R"({"mode":"recording","title":"a"})"},
        RefusedCase{"RecordingNoteNotBool", R"({"mode":"recording","title":"a","note":"false"})"},
        RefusedCase{"RecordingTitleNull", R"({"mode":"recording","title":null,"note":true})"},
        RefusedCase{"UploadingWithoutStatus", R"({"mode":"uploading","title":""})"},
        RefusedCase{"UploadingWithoutTitle", R"({"mode":"uploading","status":"s"})"},
        RefusedCase{"StateNotObject", R"("idle")"}, RefusedCase{"StateNull", "null"}),
    [](const auto& info) { return std::string(info.param.name); });

// Parses its own text because `read` always supplies a `state` key.
TEST(TrayStateReading, MissingStateIsAnArgumentFailure) {
    EXPECT_THROW(shell::read_tray_state(pm::parse_tracking_repeats("{}")), pm::Failure);
}

// Which keys count depends on the mode: a repeated `title` passes for "signedout" but is refused
// for "recording". The same holds inside the account, where a repeated `plan` passes and a
// repeated `name` does not.
TEST(TrayStateReading, UnlistedKeysAreIgnoredEvenWhenRepeated) {
    EXPECT_NO_THROW(read(R"({"mode":"signedout","title":1,"title":2,"recent":null})"));
    EXPECT_NO_THROW(read(R"({"mode":"recording","title":"t","note":false,"x":1,"x":2})"));
    // "uploading" does not list `recent`: it is neither read nor shown.
    auto v = view(R"({"mode":"uploading","title":"","status":"s","recent":[["a","b"]]})");
    EXPECT_TRUE(v.menu.recent.empty());
    auto account = read(R"({"mode":"idle","recent":[],"account":{"name":"n","plan":1,"plan":2}})");
    EXPECT_EQ(std::get<shell::TrayState::Idle>(account.variant).account->name, "n");
}

// Null equals absent for `next`, `account` and the account's own fields. It does not for `recent`
// or a recording's `title`, which the refused cases cover.
TEST(TrayStateReading, NullAndAbsentMeanNone) {
    for (auto state : {R"({"mode":"idle","recent":[]})",
                       R"({"mode":"idle","recent":[],"next":null,"account":null})"}) {
        auto idle = std::get<shell::TrayState::Idle>(read(state).variant);
        EXPECT_FALSE(idle.next.has_value());
        EXPECT_FALSE(idle.account.has_value());
    }
    auto idle = std::get<shell::TrayState::Idle>(
        read(R"({"mode":"idle","recent":[],"account":{"name":null,"email":"e@x"}})").variant);
    // Ends the test here if there is no account, since the next lines dereference it.
    ASSERT_TRUE(idle.account.has_value());
    EXPECT_FALSE(idle.account->name.has_value());
    EXPECT_EQ(idle.account->email, "e@x");
}

TEST(TrayStateReading, RecentKeepsOrderAndHasNoLimit) {
    std::string list;
    // Puts a comma before each entry but the first: `["id0","t"],["id1","t"]` and so on up to
    // id39.
    for (int i = 0; i < 40; ++i)
        list += (i ? "," : "") + std::string("[\"id") + std::to_string(i) + "\",\"t\"]";
    auto idle = std::get<shell::TrayState::Idle>(
        read(R"({"mode":"idle","recent":[)" + list + "]}").variant);
    // Must stop the test on a wrong size, because index 39 is read below.
    ASSERT_EQ(idle.recent.size(), 40u);
    EXPECT_EQ(idle.recent[0].id, "id0");
    EXPECT_EQ(idle.recent[39].id, "id39");
}

// `mode` is the mode the menu reports, which can differ from the one in the record: a recording
// with `note` true gives "note".
struct ViewCase {
    const char* name;
    const char* state;
    const char* title;  // nullptr = none
    const char* status;
    const char* mode;
};

class TrayViewTable : public ::testing::TestWithParam<ViewCase> {};

TEST_P(TrayViewTable, DerivesTitleStatusAndMode) {
    auto v = view(GetParam().state);
    // The null case needs its own branch, as a std::string cannot be built from a null pointer.
    if (GetParam().title == nullptr) {
        // The streamed title is evaluated only if the expectation fails, which is when a title
        // exists.
        EXPECT_FALSE(v.title.has_value()) << *v.title;
    } else {
        EXPECT_EQ(v.title, std::string(GetParam().title));
    }
    EXPECT_EQ(v.status, GetParam().status);
    EXPECT_EQ(v.menu.mode, GetParam().mode);
}

// An empty `next` is a value, so the status becomes empty, while null or absent falls back to
// "Ready". An empty title is also treated by mode: recording keeps its dot and separator with
// nothing after them, but uploading then has no title at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayViewTable,
    ::testing::Values(
        ViewCase{"IdleNoNext", R"({"mode":"idle","recent":[]})", nullptr, "Ready", "idle"},
        ViewCase{"IdleNextNull", R"({"mode":"idle","recent":[],"next":null})", nullptr, "Ready",
                 "idle"},
        ViewCase{"IdleNextEmpty", R"({"mode":"idle","recent":[],"next":""})", nullptr, "", "idle"},
        ViewCase{"IdleNext", R"({"mode":"idle","recent":[],"next":"Acme in 5 min"})", nullptr,
                 "Acme in 5 min", "idle"},
        ViewCase{"SignedOut", R"({"mode":"signedout"})", nullptr, "Signed out", "signedout"},
        ViewCase{"Call", R"({"mode":"recording","title":"00:12","note":false})", "\u25CF 00:12",
                 "Recording \u00B7 00:12", "recording"},
        ViewCase{"VoiceNote", R"({"mode":"recording","title":"00:03","note":true})", "\u25CF 00:03",
                 "Voice note \u00B7 00:03", "note"},
        ViewCase{"RecordingEmptyTitle", R"({"mode":"recording","title":"","note":false})",
                 "\u25CF ", "Recording \u00B7 ", "recording"},
        ViewCase{"UploadingEmptyTitle", R"({"mode":"uploading","title":"","status":"Syncing"})",
                 nullptr, "Syncing", "uploading"},
        ViewCase{"Uploading", R"({"mode":"uploading","title":"42%","status":"Uploading"})",
                 "\u2191 42%", "Uploading", "uploading"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recording record does contain an account, so its absence from the menu shows that it was
// dropped. That uploading shows no recent list is checked with the unlisted keys above.
TEST(TrayView, OnlyIdleAndUploadingCarryAnAccountAndOnlyIdleARecentList) {
    auto idle = view(R"({"mode":"idle","recent":[["r1","Acme"]],"account":{"name":"A"}})");
    EXPECT_EQ(idle.menu.recent.size(), 1u);
    EXPECT_TRUE(idle.menu.account.has_value());
    auto up = view(R"({"mode":"uploading","title":"","status":"","account":{"name":"A"}})");
    EXPECT_TRUE(up.menu.account.has_value());
    auto rec = view(R"({"mode":"recording","title":"","note":false,"account":{"name":"A"}})");
    EXPECT_FALSE(rec.menu.account.has_value());
}

// Applying a run of records from a fresh tray, as the tray does: the
// stored inputs start with an empty mode text.
struct Step {
    const char* state;
    // Whether `menu_change` returned a change for this step.
    bool rebuilds;
    bool recording;  // the flag after the step
    bool shortcut;   // the mark shortcut registered after the step
};

// Holds what has to survive between applies. The two flags are written only together with new
// inputs, so after a step without a rebuild they still have the values of the last rebuild.
struct ApplyRunner {
    shell::TrayMenuState stored;
    bool recording = false;
    bool shortcut = false;

    bool apply(const std::string& state) {
        auto change = shell::menu_change(stored, view(state).menu);
        if (!change) return false;
        // Later records are compared with these inputs; without the update a repeated record would
        // count as a change again.
        stored = change->inputs;
        recording = change->recording;
        shortcut = change->mark_shortcut;
        return true;
    }
};

class ApplyRun : public ::testing::TestWithParam<std::vector<Step>> {};

TEST_P(ApplyRun, RebuildsOnlyWhenTheMenuInputsChange) {
    ApplyRunner run;
    int i = 0;
    for (const Step& step : GetParam()) {
        // Adds the step's index and record to failure messages, as all steps share the same three
        // expectations.
        SCOPED_TRACE("step " + std::to_string(i++) + ": " + step.state);
        // Has to come first, because the expectations after it look at the flags this call leaves
        // behind.
        EXPECT_EQ(run.apply(step.state), step.rebuilds);
        EXPECT_EQ(run.recording, step.recording);
        EXPECT_EQ(run.shortcut, step.shortcut);
    }
}

constexpr const char* kIdle =
    R"({"mode":"idle","recent":[["r1","Acme"]],"account":{"email":"a@x"}})";

// The title and `next` do not count as menu inputs, but the mode does, so switching `note` on or
// off in a recording rebuilds. An account name of null equals no name and rebuilds nothing. Tests
// are named by position, Run0 to Run3, so a run inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Runs, ApplyRun,
    ::testing::Values(
        // The first apply rebuilds even for the menu that is already shown.
        std::vector<Step>{{R"({"mode":"signedout"})", true, false, false},
                          {R"({"mode":"signedout","x":1})", false, false, false}},
        // Identical records, and a changed status line, rebuild nothing.
        std::vector<Step>{
            {kIdle, true, false, false},
            {kIdle, false, false, false},
            {R"({"mode":"idle","recent":[["r1","Acme"]],"account":{"email":"a@x"},"next":"Soon"})",
             false, false, false}},
        // Changing only the email, or only a recent title, rebuilds.
        std::vector<Step>{
            {kIdle, true, false, false},
            {R"({"mode":"idle","recent":[["r1","Acme"]],"account":{"email":"b@x"}})", true, false,
             false},
            {R"({"mode":"idle","recent":[["r1","Acme 2"]],"account":{"email":"b@x"}})", true, false,
             false},
            {R"({"mode":"idle","recent":[["r1","Acme 2"]],"account":{"email":"b@x","name":null}})",
             false, false, false}},
        // A call: the title ticking every second rebuilds once; the shortcut
        // exists only for the call, the flag for both kinds of recording.
        std::vector<Step>{
            {R"({"mode":"recording","title":"00:01","note":false})", true, true, true},
            {R"({"mode":"recording","title":"00:02","note":false})", false, true, true},
            {R"({"mode":"recording","title":"00:03","note":true})", true, true, false},
            {R"({"mode":"recording","title":"00:04","note":false})", true, true, true},
            {R"({"mode":"uploading","title":"","status":"Uploading"})", true, false, false}}),
    [](const auto& info) { return "Run" + std::to_string(info.index); });

struct LinesCase {
    const char* name;
    // Initialized by position: name, user name, email.
    shell::Account account;
    std::vector<std::string> lines;
};

class AccountLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(AccountLines, CollapseAndCut) {
    EXPECT_EQ(GetParam().account.lines(), GetParam().lines);
}

// Counts units, not bytes, so a multi-byte character can be repeated n times; zero gives an empty
// string.
std::string repeat(const std::string& unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

// The limit is 56 characters, counted as code points and without the leading "@" or the ellipsis:
// 56 two-byte letters stay whole, 57 become 56 plus the ellipsis. White space collapses before the
// count. In `CutAfterCollapsing` 60 raw characters shrink to 28 letters and 27 spaces, 55 in all,
// so nothing is cut. A field of white space alone gives no line, not even a lone "@".
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountLines,
    ::testing::Values(
        LinesCase{"Empty", {}, {}}, LinesCase{"OnlyWhiteSpace", {" \t", "\u3000\u00A0", "\n"}, {}},
        LinesCase{"AllThreeInOrder", {"Ada", "ada", "ada@x.org"}, {"Ada", "@ada", "ada@x.org"}},
        LinesCase{"OddWhiteSpace",
                  {"  Ada \t \n  Lovelace\u2003", std::nullopt, std::nullopt},
                  {"Ada Lovelace"}},
        LinesCase{"UserNameOf56",
                  {std::nullopt, repeat("\u00E9", 56), std::nullopt},
                  {"@" + repeat("\u00E9", 56)}},
        LinesCase{"UserNameOf57",
                  {std::nullopt, repeat("\u00E9", 57), std::nullopt},
                  {"@" + repeat("\u00E9", 56) + "\u2026"}},
        LinesCase{"FourByteCharacters",
                  {repeat("\U0001F600", 60), std::nullopt, std::nullopt},
                  {repeat("\U0001F600", 56) + "\u2026"}},
        LinesCase{"CutAfterCollapsing",
                  {"  " + repeat("a ", 28) + "  ", std::nullopt, std::nullopt},
                  {repeat("a ", 27) + "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ShowAccountArgument, ReadsByTheAccountRules) {
    // Takes the whole argument object, unlike `read` at the top, so that a missing `account` can
    // be tested too.
    auto read_account = [](const char* args) {
        return shell::read_account_record(pm::parse_tracking_repeats(args));
    };
    EXPECT_FALSE(read_account("{}").has_value());
    EXPECT_FALSE(read_account(R"({"account":null})").has_value());
    EXPECT_EQ(read_account(R"({"account":{"username":"u","x":[]}})")->username, "u");
    for (auto bad : {R"({"account":[]})", R"({"account":{"name":1}})",
                     R"({"account":{"email":"a","email":"b"}})"}) {
        try {
            read_account(bad);
            // Records the failure without leaving the loop, so the remaining inputs are still
            // tried.
            ADD_FAILURE() << bad;
        } catch (const pm::Failure& f) {
            // The text names `account` and `show_account`, whereas a bad account within a tray
            // record is reported under `state` and `set_tray`.
            EXPECT_EQ(
                std::string(f.what()).rfind("invalid args `account` for command `show_account`", 0),
                0u);
        }
    }
}

}  // namespace
