// Job records: how they are written and read, and which ones `pending` lists.
#include "core/workspace/jobs.h"
#include "core/workspace/folders.h"
#include "workspace_fixture.h"

#include <dirent.h>

#include <cmath>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using workspace_tests::put;
using workspace_tests::slurp;
using workspace_tests::WorkspaceTest;

// Keys are sorted at each depth, while arrays keep their order, so a record's text depends on its
// content alone.
TEST_F(WorkspaceTest, JobsAreWrittenCompactWithSortedKeysAndUnknownKeysKept) {
    fs::path dir = workspace::root();
    auto job = pm::Json::parse(
        R"({"kind":"call","id":"x","extra":{"z":1,"a":[{"y":2,"b":3}]},"seconds":1})");
    // JSON has no form for NaN. The write must not fail on it but store null in place of the
    // number.
    job["seconds"] = std::nan("");
    workspace::write_job(dir, job);
    EXPECT_EQ(slurp(dir / "job.json"),
              R"({"extra":{"a":[{"b":3,"y":2}],"z":1},"id":"x","kind":"call","seconds":null})");
    EXPECT_EQ(workspace::read_job(dir)["extra"]["z"], 1);
}

TEST_F(WorkspaceTest, ReadingAJobReportsMissingFilesAndBrokenJson) {
    fs::path dir = workspace::root();
    try {
        workspace::read_job(dir);
        FAIL();
    } catch (const pm::Failure& f) {
        EXPECT_STREQ(f.what(), "No such file or directory (os error 2)");
    }
    // The text is 7 bytes long, so the parser meets the end of the input at column 8, the position
    // expected below.
    put(dir / "job.json", "{\"id\": ");
    try {
        workspace::read_job(dir);
        FAIL();
    } catch (const pm::Failure& f) {
        // rfind() from position 0 tests for a prefix; the rest of the parser's message is left
        // open.
        EXPECT_EQ(std::string(f.what()).rfind("parse error at line 1, column 8", 0), 0u)
            << f.what();
    }
}

TEST(SessionBinding, IsTheLowerCaseSha256OfTheBearerText) {
    // The well-known SHA-256 test value for "abc" pins the function independently of the code.
    // Other tests can then build their bindings with bearer_digest() itself.
    EXPECT_EQ(workspace::bearer_digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(
        pm::write(workspace::session_binding("abc", "user-1")),
        R"({"binding":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad","userId":"user-1"})");
}

TEST(SessionBinding, AWorkspaceDocumentNamesAUserOnlyWithANonEmptyStringId) {
    EXPECT_EQ(workspace::document_user_id(pm::Json::parse(R"({"userId":"u"})")), "u");
    // Besides an empty, a numeric and a missing id, the list holds documents that are no objects
    // at all. These must give the same message and not a type error from the JSON library.
    for (auto text : {R"({"userId":""})", R"({"userId":7})", R"({})", R"(["u"])", "null"}) {
        try {
            workspace::document_user_id(pm::Json::parse(text));
            FAIL() << text;
        } catch (const pm::Failure& f) {
            EXPECT_STREQ(f.what(), "Sign in again.") << text;
        }
    }
}

// The names of the root's entries in the order the file system lists them.
std::vector<std::string> listing_order(const fs::path& dir) {
    // Nothing is sorted or filtered: "." and ".." are included, and the caller picks the names it
    // wants.
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

TEST_F(WorkspaceTest, PendingListsOnlyTheUsersReadableJobsInDirectoryOrder) {
    fs::path root = workspace::root();
    // A plain file in the root, then folders without a record, with broken JSON, or with an owner
    // that is foreign, missing or no string. pending() has to pass over each of them without
    // failing, or one damaged folder would hide the user's other recordings.
    put(root / "session.json", R"({"binding":"b","userId":"me"})");
    fs::create_directory(root / "empty");
    put(root / "broken/job.json", "{not json");
    put(root / "theirs/job.json", R"({"id":"theirs","owner":"someone-else"})");
    put(root / "ownerless/job.json", R"({"id":"ownerless"})");
    put(root / "numeric-owner/job.json", R"({"id":"n","owner":1})");
    // Valid JSON but no object, so looking up an owner in it must not throw.
    put(root / "list/job.json", R"(["me"])");
    std::vector<std::string> mine;
    // Several folders, because directory order often differs from both creation and name order.
    // With a single one the order could not be tested.
    for (int i = 0; i < 6; ++i) {
        std::string name = "mine-" + std::to_string(i);
        put(root / name / "job.json",
            R"({"id":")" + name + R"(","owner":"me","seconds":)" + std::to_string(i) + "}");
        mine.push_back(name);
    }
    // A link to one of the user's folders is not followed.
    fs::create_directory_symlink(root / "mine-0", root / "link-to-mine");
    // Folders outside the root's listing are never visited.
    put(scratch_ / "elsewhere/job.json", R"({"id":"elsewhere","owner":"me"})");
    fs::create_directory_symlink(scratch_ / "elsewhere", root / "link-elsewhere");

    // The expected order is read from the directory itself, since the file system alone decides
    // it. The prefix keeps the six real folders and drops both links.
    std::vector<std::string> expected;
    for (const auto& name : listing_order(root)) {
        if (name.rfind("mine-", 0) == 0) expected.push_back(name);
    }
    std::vector<std::string> listed;
    for (const auto& job : workspace::pending("me")) listed.push_back(job["id"].get<std::string>());
    // Had the links been followed, "mine-0" would appear twice and "elsewhere" once.
    EXPECT_EQ(listed, expected);

    // The same folders give another user that user's own single job, and an unknown user an empty
    // list, not an error.
    EXPECT_EQ(workspace::pending("someone-else").size(), 1u);
    EXPECT_TRUE(workspace::pending("nobody").empty());
}

TEST_F(WorkspaceTest, PendingReturnsTheWholeRecord) {
    fs::path root = workspace::root();
    // The folder's name and the record's id differ on purpose: the record comes back as stored,
    // with its unknown keys, and is not matched against the folder.
    put(root / workspace_tests::kId / "job.json",
        R"({"id":"a","owner":"me","label":"Interview","custom":{"k":[1,2]}})");
    auto jobs = workspace::pending("me");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(pm::write(jobs[0]),
              R"({"custom":{"k":[1,2]},"id":"a","label":"Interview","owner":"me"})");
}

}  // namespace
