// Importing an audio file: the checks in their order, the byte-for-byte copy,
// the duration text, and the real open panel under the test X server.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "import_files.h"
#include "import_panel_driver.h"
#include "recorder/audio_import.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"

namespace {

namespace fs = std::filesystem;
using import_files::read_bytes;

// The refusal texts are spelled out here rather than taken from the recorder, so a change of
// wording there fails these tests.
const std::string TOO_LONG = "Choose an audio file up to four hours long.";
const std::string WRONG_TYPE = "Choose a WAV, M4A, MP3 or AIFF file.";

// Sources and imports live in separate folders, so whatever folder_names lists was put there by
// the import and not by the making of a test file.
class ImportFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        sources_ = import_files::make_temp_folder("pm-import-sources-");
        folder_ = import_files::make_temp_folder("pm-import-recording-");
    }
    void TearDown() override {
        fs::remove_all(sources_);
        fs::remove_all(folder_);
    }

    // The source file `name`, made on first use.
    fs::path source(const std::string& name) const {
        const fs::path file = sources_ / name;
        // Later calls return the same file, so a test can compare the copy with the very bytes
        // that were imported. For a name make_source does not know, such as "missing.wav", the
        // path comes back with no file behind it.
        return fs::exists(file) ? file : import_files::make_source(sources_, name);
    }

    // The directory order is unspecified. That does not matter while tests expect one name or
    // none; a test expecting several would have to sort them.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    fs::path sources_;
    fs::path folder_;
};

// An empty `failure` marks a case that must be accepted; otherwise `seconds`, `tolerance` and
// `copy` are not looked at.
struct ImportCase {
    std::string chosen;
    double seconds;       // expected duration; NAN when the import is refused
    double tolerance;     // on the duration (encoders pad MP3)
    std::string copy;     // the name in the recording folder
    std::string failure;  // the refusal text
};

// GoogleTest finds this by argument type and prints the file name in place of the struct's raw
// bytes.
void PrintTo(const ImportCase& c, std::ostream* os) {
    *os << c.chosen;
}

// Parameter names for the test list: the chosen file's name, made an
// identifier.
std::string case_name(const ::testing::TestParamInfo<ImportCase>& info) {
    std::string name = info.param.chosen;
    for (auto& ch : name) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        // "tone.wav" becomes "tone_wav"; the results must stay distinct within a suite.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
}

// Uses WithParamInterface because ImportFiles already derives from ::testing::Test; TestWithParam
// would bring in that base a second time.
class ImportChecks : public ImportFiles, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportChecks, CopiesUnchangedOrRefusesLeavingTheFolderUntouched) {
    const auto& c = GetParam();
    if (c.failure.empty()) {
        const std::string text = recorder::import_chosen_file(folder_, source(c.chosen));
        // A tolerance of 0.0 demands the exact duration; only the compressed formats are given
        // some room.
        EXPECT_NEAR(std::stod(text), c.seconds, c.tolerance);
        // The copy is called "import" plus the source's extension in lower case: "Talk.WAV"
        // becomes "import.wav", while "tone.aif" stays "import.aif".
        EXPECT_EQ(folder_names(), std::vector<std::string>{c.copy});
        EXPECT_EQ(read_bytes(folder_ / c.copy), read_bytes(source(c.chosen)));
    } else {
        // Only recorder::Failure is caught, so an exception of another type fails the test.
        try {
            recorder::import_chosen_file(folder_, source(c.chosen));
            ADD_FAILURE() << "accepted";
        } catch (const recorder::Failure& e) {
            EXPECT_EQ(std::string(e.what()), c.failure);
        }
        EXPECT_TRUE(folder_names().empty());
    }
}

// 1,440,000 frames at 100 per second are exactly 14400 s and still accepted; one frame more is
// refused. "tone.caf" is real audio refused for its type, while "not_audio.wav" has an accepted
// extension and fails on its content.
INSTANTIATE_TEST_SUITE_P(
    Import, ImportChecks,
    ::testing::Values(ImportCase{"tone.wav", 3.0, 0.0, "import.wav", ""},
                      ImportCase{"Talk.WAV", 3.0, 0.0, "import.wav", ""},
                      ImportCase{"tone.m4a", 3.0, 0.05, "import.m4a", ""},
                      ImportCase{"tone.mp3", 3.0, 0.1, "import.mp3", ""},
                      ImportCase{"tone.aiff", 3.0, 0.0, "import.aiff", ""},
                      ImportCase{"tone.aif", 3.0, 0.0, "import.aif", ""},
                      ImportCase{"four_hours.wav", 14400.0, 0.0, "import.wav", ""},
                      ImportCase{"over_four_hours.wav", NAN, 0, "", TOO_LONG},
                      ImportCase{"over_four_hours.flac", NAN, 0, "", TOO_LONG},
                      ImportCase{"tone.caf", NAN, 0, "", WRONG_TYPE},
                      ImportCase{"not_audio.wav", NAN, 0, "",
                                 "Invalid data found when processing input"},
                      ImportCase{"missing.wav", NAN, 0, "", "No such file or directory"}),
    case_name);

// Compares the text itself, since the checks through stod would also accept "14400" or "3.00".
TEST_F(ImportFiles, DurationTextIsExact) {
    EXPECT_EQ(recorder::import_chosen_file(folder_, source("four_hours.wav")), "14400.0");
    // Both sources are copied to "import.wav", and an import does not replace an existing file, so
    // the first copy has to go.
    fs::remove(folder_ / "import.wav");
    EXPECT_EQ(recorder::import_chosen_file(folder_, source("tone.wav")), "3.0");
}

// The two sources have different names but the same target, "import.wav". The clash is therefore
// found at the copy, and the message names the target, not the chosen file.
TEST_F(ImportFiles, ASecondImportOfTheSameTypeFailsAtTheCopy) {
    recorder::import_chosen_file(folder_, source("tone.wav"));
    const std::string first = read_bytes(folder_ / "import.wav");
    try {
        recorder::import_chosen_file(folder_, source("Talk.WAV"));
        ADD_FAILURE() << "copied over the first import";
    } catch (const recorder::Failure& e) {
        EXPECT_EQ(std::string(e.what()), (folder_ / "import.wav").string() + ": File exists");
    }
    EXPECT_EQ(read_bytes(folder_ / "import.wav"), first);
    // Another type still goes in beside it.
    EXPECT_EQ(recorder::import_chosen_file(folder_, source("tone.aiff")), "3.0");
}

TEST_F(ImportFiles, AFailedCopyLeavesNoPartialFile) {
    fs::remove_all(folder_);  // the recording folder vanished meanwhile
    EXPECT_THROW(recorder::import_chosen_file(folder_, source("tone.wav")), recorder::Failure);
    EXPECT_FALSE(fs::exists(folder_ / "import.wav"));
    fs::create_directory(folder_);
}

struct TextCase {
    double seconds;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.text;
}

class DurationText : public ::testing::TestWithParam<TextCase> {};

// Checks both halves of the rule: the exact text, and that reading it back gives the identical
// double. One third needs sixteen digits for that, while 0.1 needs one.
TEST_P(DurationText, IsTheShortestTextThatReadsBack) {
    const auto& c = GetParam();
    EXPECT_EQ(recorder::duration_text(c.seconds), c.text);
    EXPECT_EQ(std::stod(recorder::duration_text(c.seconds)), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Import, DurationText,
                         ::testing::Values(TextCase{3600.0, "3600.0"}, TextCase{14400.0, "14400.0"},
                                           TextCase{1.0, "1.0"}, TextCase{0.1, "0.1"},
                                           TextCase{14400.02, "14400.02"},
                                           TextCase{1.0 / 3.0, "0.3333333333333333"},
                                           TextCase{133632.0 / 44100.0, "3.030204081632653"}));

// Through the real panel, as the workspace calls it: pm_audio off the main
// thread, the panel on it.
std::string import_through_panel(const fs::path& folder, const std::vector<std::string>& steps) {
    // The operation runs on the driver's worker thread, which is joined before run_with_panel
    // returns, so capturing `folder` by reference is enough.
    return panel_driver::run_with_panel("Import audio", steps, [&] {
        std::unique_ptr<char, decltype(&std::free)> result(
            pm_audio(static_cast<std::int32_t>(RecorderOp::ImportAudio), folder.c_str()),
            &std::free);
        return result ? std::string(result.get()) : std::string("NULL");
    });
}

class ImportPanel : public ImportFiles, public ::testing::WithParamInterface<ImportCase> {
  protected:
    // This replaces the base SetUp, so it has to call it; otherwise both folder paths would stay
    // empty.
    void SetUp() override {
        panel_driver::init_gtk();
        ImportFiles::SetUp();
    }
};

TEST_P(ImportPanel, TheChosenFileIsCopied) {
    const auto& c = GetParam();
    // ctrl+l opens the panel's location entry, and the pause lets it appear before the path is
    // typed. The source file is made while these steps are put together, so it exists before the
    // panel opens.
    const std::string answer = import_through_panel(
        folder_, {panel_driver::key("ctrl+l"), panel_driver::pause(),
                  panel_driver::type((source(c.chosen)).string()), panel_driver::key("Return")});
    // Stops here on an error, because stod would throw on such a text and hide the message. rfind
    // from position 0 matches only at the start.
    ASSERT_EQ(answer.rfind("ERROR:", 0), std::string::npos) << answer;
    EXPECT_NEAR(std::stod(answer), c.seconds, c.tolerance) << answer;
    EXPECT_EQ(folder_names(), std::vector<std::string>{c.copy});
    EXPECT_EQ(read_bytes(folder_ / c.copy), read_bytes(source(c.chosen)));
}

INSTANTIATE_TEST_SUITE_P(Import, ImportPanel,
                         ::testing::Values(ImportCase{"tone.wav", 3.0, 0.0, "import.wav", ""},
                                           ImportCase{"tone.mp3", 3.0, 0.1, "import.mp3", ""},
                                           ImportCase{"tone.m4a", 3.0, 0.05, "import.m4a", ""},
                                           ImportCase{"Talk.WAV", 3.0, 0.0, "import.wav", ""}),
                         case_name);

// Cancelling is not a failure: the answer is "" without the "ERROR:" prefix. This fixture does not
// set up GTK, so the panel tests that use it do so themselves; repeated calls share one display.
TEST_F(ImportFiles, CancellingThePanelCopiesNothing) {
    panel_driver::init_gtk();
    EXPECT_EQ(import_through_panel(folder_, {panel_driver::key("Escape")}), "");
    EXPECT_TRUE(folder_names().empty());
}

// The panel lets the user pick a file that is too long, and the refusal comes afterwards, as the
// same text the direct import throws, behind "ERROR:".
TEST_F(ImportFiles, ARefusedFileChosenInThePanelIsReported) {
    panel_driver::init_gtk();
    const std::string answer =
        import_through_panel(folder_, {panel_driver::key("ctrl+l"), panel_driver::pause(),
                                       panel_driver::type((source("over_four_hours.wav")).string()),
                                       panel_driver::key("Return")});
    EXPECT_EQ(answer, "ERROR:" + TOO_LONG);
    EXPECT_TRUE(folder_names().empty());
}

}  // namespace
