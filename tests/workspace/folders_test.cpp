// The workspace folder: the recording-id rule, the root's mode, atomic saves.
#include "core/workspace/folders.h"
#include "workspace_fixture.h"

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using workspace_tests::slurp;
using workspace_tests::WorkspaceTest;

// Keeps the permission bits with set-id and sticky bits and drops the file type, so the result
// compares directly with values such as 0700.
mode_t mode_of(const fs::path& path) {
    struct stat info {};
    // A fatal assert is not possible in a function that returns a value. If stat fails, the zeroed
    // struct makes the result 0, which matches none of the expected modes.
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

struct IdCase {
    std::string id;
    bool valid;
};

// The test framework calls this to name a failing case. The quotes keep the empty id visible.
void PrintTo(const IdCase& c, std::ostream* os) {
    *os << '"' << c.id << '"';
}

class RecordingId : public WorkspaceTest, public ::testing::WithParamInterface<IdCase> {};

TEST_P(RecordingId, IsCheckedBeforeAnyDiskAccess) {
    const auto& c = GetParam();
    EXPECT_EQ(workspace::valid_recording_id(c.id), c.valid);
    if (c.valid) {
        EXPECT_EQ(workspace::folder(c.id), recordings() / c.id);
        EXPECT_FALSE(fs::exists(recordings() / c.id)) << "the folder is not created here";
    } else {
        // The message matters as well as the type, so the failure is caught here and its text
        // compared.
        try {
            workspace::folder(c.id);
            FAIL() << "accepted " << c.id;
        } catch (const pm::Failure& f) {
            EXPECT_STREQ(f.what(), "Invalid recording");
        }
        // Resolving a valid id creates the root below the data folder. Its absence shows that the
        // id was refused before that.
        EXPECT_FALSE(fs::exists(desktop_.data_folder)) << "the disk was touched";
    }
}

// The rule is 36 characters, each a hex digit of either case or a dash, wherever the dashes stand:
// 36 dashes pass, and so does an id without dashes. The path is also 36 characters long (eleven
// times "../" and "etc"), so a check of the length alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordingId,
    ::testing::Values(IdCase{"0F8E2C1A-3B4D-4E5F-8A9B-0C1D2E3F4A5B", true},
                      IdCase{"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b", true},
                      IdCase{std::string(36, '-'), true},
                      IdCase{"0123456789abcdefABCDEF0123456789abcd", true},
                      IdCase{"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5", false},    // 35 bytes
                      IdCase{"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b0", false},  // 37 bytes
                      IdCase{"0f8e2c1a-3b4d-4e5f-8a9b 0c1d2e3f4a5b", false},   // a blank
                      IdCase{"0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5g", false},   // "g"
                      IdCase{"../../../../../../../../../../../etc", false}, IdCase{"", false}));

TEST_F(WorkspaceTest, RootIsCreatedPrivateAndItsModeIsRestoredOnEveryUse) {
    fs::path dir = workspace::root();
    EXPECT_EQ(dir, recordings());
    EXPECT_EQ(mode_of(dir), 0700u);
    // Loosens the mode behind the code's back. The call to folder() that follows is made for its
    // side effect on the root, so its result is dropped.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    workspace::folder(workspace_tests::kId);
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(WorkspaceTest, RootFailsWithTheFileSystemsText) {
    // A plain file where the data folder should be.
    std::ofstream(desktop_.data_folder.string()) << "x";
    try {
        workspace::root();
        FAIL();
    } catch (const pm::Failure& f) {
        // The number is the system's errno, ENOTDIR on Linux.
        EXPECT_STREQ(f.what(), "Not a directory (os error 20)");
    }
}

TEST_F(WorkspaceTest, SaveReplacesTheFileInOneStepAndOverwritesAStalePartial) {
    fs::path dir = workspace::root();
    workspace::save(dir, "job.json", "old content");
    // An open file keeps its old content when another is renamed over its name. Had save()
    // rewritten the file in place, this reader would see "new".
    std::ifstream old_reader(dir / "job.json");  // opened before the replacement
    // Far longer than the content saved next: if the leftover were not truncated, thousands of "x"
    // would follow "new".
    std::ofstream(dir / "job.json.partial") << std::string(10000, 'x');

    workspace::save(dir, "job.json", "new");

    EXPECT_EQ(slurp(dir / "job.json"), "new");
    EXPECT_FALSE(fs::exists(dir / "job.json.partial"));
    std::string seen(std::istreambuf_iterator<char>(old_reader), {});
    EXPECT_EQ(seen, "old content") << "the old file must not be rewritten in place";
}

TEST_F(WorkspaceTest, ReadersNeverSeeAHalfWrittenFile) {
    fs::path dir = workspace::root();
    // The two contents differ in both letter and length, so a cut-off file and a mixture of the
    // two are each recognised. Their size makes it likely that a read falls into the middle of a
    // save.
    const std::string a(256 * 1024, 'a'), b(128 * 1024, 'b');
    // Saved before the writer starts, so the first read finds a file.
    workspace::save(dir, "job.json", a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Even rounds write b and odd ones a, so each save changes the content, beginning with the
        // first.
        for (int i = 0; i < 60; ++i) workspace::save(dir, "job.json", i % 2 ? a : b);
        done = true;
    });
    int reads = 0;
    while (!done) {
        std::string seen = slurp(dir / "job.json");
        ASSERT_TRUE(seen == a || seen == b) << "read " << seen.size() << " bytes";
        ++reads;
    }
    writer.join();
    // If the writer had finished before the first read, the loop would have proved nothing.
    EXPECT_GT(reads, 0);
}

// save() does not create the folder it is given.
TEST_F(WorkspaceTest, SaveIntoAMissingFolderFailsWithTheFileSystemsText) {
    try {
        workspace::save(scratch_ / "missing", "job.json", "{}");
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_STREQ(f.what(), "No such file or directory (os error 2)");
    }
}

}  // namespace
