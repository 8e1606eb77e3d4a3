// Unpacking a bundle and swapping it in for the install folder.
#include "shell/updater/bundle_install.h"
#include "shell/updater/error.h"
#include "support.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace updater_test;

// Hands small bundles, built as byte strings, to updater::install_bundle along with a prepared old
// installation, then compares the disk before and after. Successful cases check contents and
// permission bits; refused cases expect updater::Error and an unchanged folder. The parameterised
// fixtures derive from BundleInstall, so each table row starts from the same old installation in
// its own temporary folder. Many of the refused bundles are good_bundle() with one entry changed
// or added.
const std::string PROGRAM = "#!/bin/sh\necho new\n";

// Tests reach into the result by index: entries[1] is the program file and entries[2] the marker,
// so a new entry belongs at the end.
std::vector<Entry> good_bundle() {
    return {{"PelliMoor/", Entry::folder, "", 0755},
            {"PelliMoor/pellimoor", Entry::file, PROGRAM, 0755},
            {"PelliMoor/" + MARKER, Entry::file, "", 0644},
            {"PelliMoor/share/", Entry::folder, "", 0755},
            {"PelliMoor/share/data.txt", Entry::file, "new data", 0644}};
}

// The install folder sits alone in apps/, which is what lets expect_no_leftovers() notice a
// temporary or backup folder beside it.
class BundleInstall : public ::testing::Test {
  protected:
    // The old tree has a file the bundle lacks (old-only.txt) and one with the same path but other
    // text (share/data.txt), so merging the trees instead of replacing the folder would show.
    void SetUp() override {
        install = dir.path / "apps" / "PelliMoor";
        write_file(install / "pellimoor", "#!/bin/sh\necho old\n");
        fs::permissions(install / "pellimoor", fs::perms(0755));
        write_file(install / "old-only.txt", "old");
        write_file(install / "share" / "data.txt", "old data");
        // Without the marker install_bundle refuses the folder, as the ForeignFolders table
        // checks.
        write_file(install / MARKER, "");
    }

    // Nothing but the install folder may be left beside it.
    void expect_no_leftovers() {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(install.parent_path())) {
            names.push_back(item.path().filename().string());
        }
        // Comparing the whole list also fails when the install folder itself has vanished, since
        // the list would then be empty.
        EXPECT_EQ(names, std::vector<std::string>{"PelliMoor"});
    }

    TempDir dir;
    fs::path install;
};

TEST_F(BundleInstall, ReplacesTheFolderWhileOpenFilesStayReadable) {
    // Opened before the update: a descriptor stays with the file it opened, not with the path, so
    // the read below tells a replaced file from one overwritten in place.
    int old_fd = ::open((install / "share" / "data.txt").c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);

    updater::install_bundle(make_bundle(good_bundle()), install, "pellimoor");

    // The comparison is exact, so it also proves that old-only.txt is gone.
    EXPECT_EQ(snapshot(install),
              (std::map<std::string, std::string>{{"pellimoor", PROGRAM},
                                                  {MARKER, ""},
                                                  {"share", "<dir>"},
                                                  {"share/data.txt", "new data"}}));
    EXPECT_TRUE((fs::status(install / "pellimoor").permissions() & fs::perms::owner_exec) !=
                fs::perms::none);
    expect_no_leftovers();
    // A running program keeps what it has open.
    char buffer[16] = {};
    // Both "old data" and "new data" are 8 bytes long, so the length only shows that the read
    // worked; the text comparison decides. The zero-filled buffer supplies the terminator.
    EXPECT_EQ(::pread(old_fd, buffer, sizeof buffer, 0), 8);
    EXPECT_STREQ(buffer, "old data");
    ::close(old_fd);
}

TEST_F(BundleInstall, AcceptsAnArchiveMadeByTar) {
    fs::path staging = dir.path / "staging" / "PelliMoor";
    write_file(staging / "pellimoor", PROGRAM);
    fs::permissions(staging / "pellimoor", fs::perms(0755));
    write_file(staging / MARKER, "");
    // With -C the entry names start at PelliMoor/, the single top-level folder the installer asks
    // for.
    run("tar -C " + quote((dir.path / "staging").string()) + " -czf " +
        quote((dir.path / "b.tar.gz").string()) + " PelliMoor");
    updater::install_bundle(read_file(dir.path / "b.tar.gz"), install, "pellimoor");
    EXPECT_EQ(read_file(install / "pellimoor"), PROGRAM);
    expect_no_leftovers();
}

TEST_F(BundleInstall, StripsSpecialPermissionBits) {
    auto entries = good_bundle();
    // 04755 is 0755 plus the set-user-id bit, put on the program file.
    entries[1].mode = 04755;
    updater::install_bundle(make_bundle(entries), install, "pellimoor");
    auto perms = fs::status(install / "pellimoor").permissions();
    EXPECT_EQ(perms & fs::perms::set_uid, fs::perms::none);
}

struct Permissions {
    // Becomes the suffix of the test's name, so it must be unique within its table and hold only
    // letters, digits or underscores.
    const char* name;
    int archived;   // mode in the archive
    int installed;  // mode on disk
};

// GoogleTest finds this through argument-dependent lookup and shows the row's name in its output;
// a struct without a printer is shown as raw bytes.
void PrintTo(const Permissions& c, std::ostream* os) {
    *os << c.name;
}

class UnpackedPermissions : public BundleInstall,
                            public ::testing::WithParamInterface<Permissions> {};

// Write for group or others would let any local account replace the program.
TEST_P(UnpackedPermissions, GiveNoWriteToGroupOrOthers) {
    const auto& c = GetParam();
    auto entries = good_bundle();
    // The owner bits keep the folder usable while it is filled: 0555 is archived as 0755.
    entries.push_back({"PelliMoor/bin/", Entry::folder, "", c.archived | 0700});
    entries.push_back({"PelliMoor/bin/tool", Entry::file, "x", c.archived});
    // The mask drops the execute and special bits: 07777 is archived as 0666 and 0555 as 0444.
    entries.push_back({"PelliMoor/bin/data", Entry::file, "x", c.archived & 0666});
    entries[1].mode = c.archived | 0500;  // the program file stays runnable
    updater::install_bundle(make_bundle(entries), install, "pellimoor");

    // The value includes the set-id and sticky bits, so the comparisons below also fail if one of
    // those survives.
    auto mode = [&](const char* relative) {
        return static_cast<int>(fs::status(install / relative).permissions());
    };
    // The owner can read and write what was unpacked even if the archive said otherwise. For
    // ReadOnly, 0555 gives 0755 for the folder and the tool, and 0444 gives 0644 for the data
    // file.
    EXPECT_EQ(mode("bin"), c.installed | 0700);
    EXPECT_EQ(mode("bin/tool"), c.installed | 0600);
    EXPECT_EQ(mode("bin/data"), (c.installed & 0666) | 0600);
    EXPECT_EQ(mode("pellimoor"), c.installed | 0700);
}

// 0777, 0775 and 0757 all end as 0755, so only write is taken from group and others; Private shows
// that nothing is granted to them either.
INSTANTIATE_TEST_SUITE_P(Table, UnpackedPermissions,
                         ::testing::Values(Permissions{"Everyone", 0777, 0755},
                                           Permissions{"GroupWrite", 0775, 0755},
                                           Permissions{"OthersWrite", 0757, 0755},
                                           Permissions{"SetIdsAndSticky", 07777, 0755},
                                           Permissions{"Private", 0700, 0700},
                                           Permissions{"ReadOnly", 0555, 0555}),
                         [](const auto& info) { return std::string(info.param.name); });

// Install folders that are not the program's own bundle: the program runs
// from a folder it shares with other files, which an update would delete.
struct Foreign {
    const char* name;
    std::function<void(const fs::path&)> arrange;
};

void PrintTo(const Foreign& c, std::ostream* os) {
    *os << c.name;
}

class ForeignFolders : public BundleInstall, public ::testing::WithParamInterface<Foreign> {};

// The folder holds a runnable program of the right name and the bundle is good, so the marker
// alone decides.
TEST_P(ForeignFolders, AreRefusedAndLeftUntouched) {
    fs::path bin = dir.path / "bin";
    write_file(bin / "pellimoor", "#!/bin/sh\necho old\n");
    fs::permissions(bin / "pellimoor", fs::perms(0755));
    write_file(bin / "other-program", "keep me");
    write_file(bin / "notes" / "todo.txt", "keep me too");
    GetParam().arrange(bin);
    // Taken after arrange(), which changes the folder and, for MarkerIsALink, its parent too.
    auto before = snapshot(bin);
    auto neighbours = snapshot(dir.path);
    try {
        updater::install_bundle(make_bundle(good_bundle()), bin, "pellimoor");
        FAIL() << "installed";
    } catch (const updater::Error& e) {
        // The wording is compared in full, so a change to the installer's message has to be made
        // here as well.
        EXPECT_EQ(std::string(e.what()), bin.string() +
                                             " is not a PelliMoor bundle folder (it "
                                             "holds no .pellimoor-bundle), so no "
                                             "update is installed there");
    }
    EXPECT_EQ(snapshot(bin), before);
    EXPECT_EQ(snapshot(dir.path), neighbours);  // no temporary folder beside it either
}

// The marker counts only as a regular file directly in the folder.
INSTANTIATE_TEST_SUITE_P(
    Table, ForeignFolders,
    ::testing::Values(Foreign{"NoMarker", [](const fs::path&) {}},
                      Foreign{"MarkerIsAFolder",
                              [](const fs::path& bin) { fs::create_directory(bin / MARKER); }},
                      Foreign{"MarkerIsALink",
                              [](const fs::path& bin) {
                                  // The link leads to a real file, so a check that follows links
                                  // would wrongly accept it.
                                  write_file(bin.parent_path() / "elsewhere", "");
                                  fs::create_symlink(bin.parent_path() / "elsewhere", bin / MARKER);
                              }},
                      Foreign{"MarkerOneFolderDown",
                              [](const fs::path& bin) { write_file(bin / "notes" / MARKER, ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    // Called in the test body, so an archive is built only for the row being run.
    std::function<std::string()> bundle;
    const char* words;  // part of the message
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class BundleRefusals : public BundleInstall, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BundleRefusals, LeaveTheInstalledFolderUntouched) {
    auto before = snapshot(install);
    // A file next to the install folder that an escaping entry would hit.
    write_file(install.parent_path() / "outside.txt", "untouched");
    try {
        updater::install_bundle(GetParam().bundle(), install, "pellimoor");
        FAIL() << "installed";
    } catch (const updater::Error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().words), std::string::npos) << e.what();
    }
    EXPECT_EQ(snapshot(install), before);
    EXPECT_EQ(read_file(install.parent_path() / "outside.txt"), "untouched");
    // Has to go before expect_no_leftovers(), which accepts nothing but the install folder in
    // apps/.
    fs::remove(install.parent_path() / "outside.txt");
    expect_no_leftovers();
    // Resolved against apps/, both "PelliMoor/../../escaped" and "../escaped" name this path.
    EXPECT_FALSE(fs::exists(dir.path / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/pm-updater-escaped"));
}

// Each refused entry comes after good ones, so a partial unpack has happened.
std::function<std::string()> with(Entry bad) {
    // Captures the entry by value, because the returned function runs after the argument is gone.
    return [bad] {
        auto entries = good_bundle();
        entries.push_back(bad);
        return make_bundle(entries);
    };
}

// SymbolicLinkToProgram shows that a link is refused even when it stays inside the bundle.
INSTANTIATE_TEST_SUITE_P(
    Table, BundleRefusals,
    ::testing::Values(
        Refusal{"DotDot", with({"PelliMoor/../../escaped", Entry::file, "x"}), "\"..\""},
        Refusal{"DotDotAtTop", with({"../escaped", Entry::file, "x"}), "\"..\""},
        Refusal{"AbsolutePath",
                [] {
                    auto entries = good_bundle();
                    entries.push_back({"/tmp/pm-updater-escaped", Entry::file, "x"});
                    return make_bundle(entries);
                },
                "absolute"},
        Refusal{"SymbolicLink", with({"PelliMoor/link", Entry::symlink, "/etc/passwd"}), "link"},
        Refusal{"SymbolicLinkToProgram", with({"PelliMoor/run", Entry::symlink, "pellimoor"}),
                "link"},
        Refusal{"HardLink", with({"PelliMoor/hard", Entry::hardlink, "PelliMoor/pellimoor"}),
                "link"},
        Refusal{"Fifo", with({"PelliMoor/pipe", Entry::fifo, ""}), "files and folders"},
        Refusal{"TwoTopLevelEntries", with({"Other/file", Entry::file, "x"}), "top-level"},
        Refusal{"TopLevelFile",
                [] {
                    return make_bundle({{"pellimoor", Entry::file, PROGRAM, 0755}});
                },
                "not a folder"},
        Refusal{"NoProgram",
                [] {
                    // The marker is absent too, so this row also fixes which problem is reported:
                    // the missing program. The same holds for the next row.
                    return make_bundle({{"PelliMoor/", Entry::folder, "", 0755},
                                        {"PelliMoor/readme", Entry::file, "x"}});
                },
                "no program file"},
        Refusal{"ProgramNotExecutable",
                [] {
                    return make_bundle({{"PelliMoor/", Entry::folder, "", 0755},
                                        {"PelliMoor/pellimoor", Entry::file, PROGRAM, 0644}});
                },
                "no program file"},
        Refusal{"NoMarker",
                [] {
                    auto entries = good_bundle();
                    // Index 2 is the marker.
                    entries.erase(entries.begin() + 2);
                    return make_bundle(entries);
                },
                "holds no .pellimoor-bundle"},
        Refusal{"MarkerIsAFolder",
                [] {
                    auto entries = good_bundle();
                    entries[2] = {"PelliMoor/" + MARKER + "/", Entry::folder, "", 0755};
                    return make_bundle(entries);
                },
                "holds no .pellimoor-bundle"},
        Refusal{"Empty", [] { return make_bundle({}); }, "empty"},
        Refusal{"NotAnArchive", [] { return std::string("this is not a tar.gz at all"); },
                "bundle"},
        Refusal{"Truncated",
                [] {
                    auto bytes = make_bundle(good_bundle());
                    // The first half still begins like a real archive, unlike NotAnArchive, so the
                    // failure comes from data that ends early.
                    return bytes.substr(0, bytes.size() / 2);
                },
                "bundle"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BundleInstall, RefusesABundleThatUnpacksBeyondTheLimit) {
    auto entries = good_bundle();
    // 64 KiB of one letter compresses to far below the 32 KiB limit set below, so only counting
    // the unpacked bytes can catch it.
    entries.push_back({"PelliMoor/big", Entry::file, std::string(64 * 1024, 'z')});
    auto before = snapshot(install);
    updater::BundleLimits limits;
    limits.max_unpacked_bytes = 32 * 1024;
    EXPECT_THROW(updater::install_bundle(make_bundle(entries), install, "pellimoor", limits),
                 updater::Error);
    EXPECT_EQ(snapshot(install), before);
    expect_no_leftovers();
}

// The bundle is good, so the missing folder is the only reason to refuse: install_bundle replaces
// an installation and does not create a first one.
TEST_F(BundleInstall, FailsWhenTheInstallFolderIsMissing) {
    EXPECT_THROW(
        updater::install_bundle(make_bundle(good_bundle()), dir.path / "nowhere", "pellimoor"),
        updater::Error);
}

}  // namespace
