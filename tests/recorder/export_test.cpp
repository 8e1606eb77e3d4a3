// Exporting a review: the real save panel under the test X server, the text
// written as UTF-8 in one piece, nothing written on cancel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "import_files.h"
#include "import_panel_driver.h"
#include "recorder/file_writes.h"
#include "recorder/operations.h"
#include "recorder/pm_audio.h"

namespace {

namespace fs = std::filesystem;
using import_files::read_bytes;

// An accented letter, a typographic apostrophe and a line break.
const std::string REVIEW = "Entretien \xC3\xA9valu\xC3\xA9\nIt\xE2\x80\x99s done.\n";

// Each test gets a fresh temporary folder, so counting its entries shows exactly what an export
// left behind. GTK is set up first because the panel tests run its main loop on this thread.
class ExportReview : public ::testing::Test {
  protected:
    void SetUp() override {
        panel_driver::init_gtk();
        folder_ = import_files::make_temp_folder("pm-export-");
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The export as the workspace calls it: pm_audio off the main thread.
    static std::string export_review() {
        // Owns the returned text until it has been copied. A null becomes "NULL", which matches no
        // expected answer and so fails the test.
        std::unique_ptr<char, decltype(&std::free)> result(
            pm_audio(static_cast<std::int32_t>(RecorderOp::ExportReview), REVIEW.c_str()),
            &std::free);
        return result ? std::string(result.get()) : std::string("NULL");
    }

    // The driver looks for a window whose whole title is "Export review"; a panel with a longer
    // title would not be found.
    std::string export_through_panel(const std::vector<std::string>& steps) {
        return panel_driver::run_with_panel("Export review", steps, export_review);
    }

    fs::path folder_;
};

// ctrl+a selects the proposed name so that the typed absolute path replaces it. The "ë" checks a
// file name outside ASCII, and has a key of its own only because init_gtk maps one.
TEST_F(ExportReview, WritesTheTextAsUtf8WhereTheUserChose) {
    const fs::path target = folder_ / "Zoë review.txt";
    EXPECT_EQ(
        export_through_panel({panel_driver::key("ctrl+a"), panel_driver::type(target.string()),
                              panel_driver::key("Return")}),
        "");
    EXPECT_EQ(read_bytes(target), REVIEW);
    // One entry means the target alone; a temporary file left by the write would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ExportReview, ProposesTheReviewFileName) {
    // The panel starts in the working folder.
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back before the checks and
    // before TearDown deletes this folder.
    fs::current_path(folder_);
    const std::string answer = export_through_panel({panel_driver::key("Return")});
    fs::current_path(before);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(read_bytes(folder_ / "PelliMoor review.txt"), REVIEW);
}

TEST_F(ExportReview, CancellingWritesNothing) {
    const fs::path before = fs::current_path();
    fs::current_path(folder_);
    // Cancelling answers "" just as a finished export does, so only the empty folder tells the two
    // apart.
    const std::string answer = export_through_panel({panel_driver::key("Escape")});
    fs::current_path(before);
    EXPECT_EQ(answer, "");
    EXPECT_TRUE(fs::is_empty(folder_));
}

// Calls the export directly on the test's thread, where nothing runs a main loop that could show
// the panel. GTK itself is ready from SetUp, so the error is about the loop and not the display.
TEST_F(ExportReview, WithoutARunningMainLoopItFailsInsteadOfWaiting) {
    EXPECT_EQ(export_review(),
              "ERROR:The file panel needs the application's main loop, which is not running.");
}

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override { folder_ = import_files::make_temp_folder("pm-write-"); }
    void TearDown() override { fs::remove_all(folder_); }
    fs::path folder_;
};

TEST_F(AtomicWrite, ReplacesAnExistingFileWholeAndKeepsItsPermissions) {
    const fs::path target = folder_ / "review.txt";
    // The unnamed stream closes at the end of this statement, so the old text is on disk before
    // the mode changes. It is longer than REVIEW, so writing over it without truncation would
    // show.
    std::ofstream(target) << "an older and much longer review that must not leave a tail";
    // 0640 differs from the 0644 a new file gets under the common umask 022, so a replacement that
    // did not copy the old mode would be noticed.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    recorder::write_atomically(target, REVIEW);
    EXPECT_EQ(read_bytes(target), REVIEW);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

// The folder "gone" is never made, so the write fails at once. The message must be the full target
// path, a colon and the system's error text, and the missing folder must not be created on the
// way.
TEST_F(AtomicWrite, AFailedWriteReportsTheSystemTextAndLeavesNothing) {
    const fs::path target = folder_ / "gone" / "review.txt";
    try {
        recorder::write_atomically(target, REVIEW);
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const recorder::Failure& e) {
        EXPECT_EQ(std::string(e.what()), target.string() + ": No such file or directory");
    }
    EXPECT_TRUE(fs::is_empty(folder_));
}

// An empty text still counts as a write: the file has to appear, with size 0.
TEST_F(AtomicWrite, WritesTheEmptyText) {
    const fs::path target = folder_ / "empty.txt";
    recorder::write_atomically(target, "");
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

}  // namespace
