// One update attempt against the update host double over HTTPS on loopback:
// feed request, manifest, download, signature check and install.
#include "shell/updater/component.h"
#include "core/config.h"
#include "core/json.h"
#include "support.h"
#include "update_host.h"

#include <gtest/gtest.h>

namespace {

using namespace updater_test;

// Runs updater::install_update from feed to installed program against a local host that serves
// files from a temporary folder. The UpdateAttempt fixture makes a signing key, starts the host,
// lays down an old installation and points the settings at all three; publish() then writes a
// signed bundle and the manifest offering it. Tests alter the published files or the settings, run
// an attempt, and check its result, the requests the host counted and the files on disk. The last
// tests use the release script in place of publish(), checking that its output installs and that
// it refuses unfit folders.
const std::string NEW_PROGRAM = "#!/bin/sh\necho 0.2.0\n";
// Differs from NEW_PROGRAM, so reading the installed file tells which release is in place.
const std::string OLD_PROGRAM = "#!/bin/sh\necho 0.1.3\n";

// GoogleTest makes a new fixture for each test, so keys, published files and request counts do not
// carry over from one to the next.
class UpdateAttempt : public ::testing::Test {
  public:  // the case tables arrange the fixture
    // The key and the host come first because the settings take the public key and the feed
    // address from them.
    void SetUp() override {
        key = std::make_unique<KeyPair>(dir.path, "release");
        root = dir.path / "host";
        // The release script test moves a manifest into linux/ with fs::rename, which does not
        // create missing folders.
        fs::create_directories(root / "linux");
        host = std::make_unique<update_host::UpdateHost>(root, tls_file("server.pem"),
                                                         tls_file("server.key"));
        install = dir.path / "apps" / "PelliMoor";
        write_file(install / "pellimoor", OLD_PROGRAM);
        fs::permissions(install / "pellimoor", fs::perms(0755));
        write_file(install / MARKER, "");

        settings.endpoint = host->url("/linux/latest.json");
        settings.public_key = key->configured();
        // The version offers are measured against: 0.2.0 is an update, while 0.1.3 and 0.1.2 are
        // not.
        settings.running_version = "0.1.3";
        settings.install_folder = install;
        settings.executable_name = "pellimoor";
        // Lets the updater accept the host's certificate. The field is optional, and
        // UntrustedCertificate empties it.
        settings.ca_file = tls_file("ca.pem");
    }

    // Publishes a bundle holding NEW_PROGRAM and a manifest offering `version`.
    void publish(const std::string& version, const std::string& comment_version = "",
                 const KeyPair* signer = nullptr) {
        std::string bundle = make_bundle({{"PelliMoor/", Entry::folder, "", 0755},
                                          {"PelliMoor/pellimoor", Entry::file, NEW_PROGRAM, 0755},
                                          {"PelliMoor/" + MARKER, Entry::file, "", 0644}});
        // Written before signing, because sign() is given the file's path.
        write_file(root / "bundle.tar.gz", bundle);
        // The signature's comment names a version of its own, which the updater compares with the
        // manifest's. An empty comment_version makes the two agree; publish("0.2.0", "0.3.0")
        // makes them differ.
        std::string comment = "timestamp:1\tfile:bundle.tar.gz\tversion:" +
                              (comment_version.empty() ? version : comment_version);
        // Without a signer the fixture's own key is used, the one whose public half is in the
        // settings.
        std::string signature =
            (signer ? signer : key.get())->sign(root / "bundle.tar.gz", comment);
        // The updater looks for its own platform's key here; NoEntryForThisPlatform covers a
        // manifest without it.
        pm::Json manifest = {
            {"version", version},
            {"platforms",
             {{"linux-x86_64-folder",
               {{"url", host->url("/bundle.tar.gz")}, {"signature", signature}}}}}};
        write_file(root / "linux" / "latest.json", manifest.dump());
    }

    // Declared first and so destroyed last, after the host that serves files from below it.
    TempDir dir;
    std::unique_ptr<KeyPair> key;
    fs::path root, install;
    // Held by pointer because it starts in SetUp() and the Unreachable row stops it by resetting
    // it.
    std::unique_ptr<update_host::UpdateHost> host;
    updater::Settings settings;
};

TEST_F(UpdateAttempt, InstallsANewerSignedRelease) {
    publish("0.2.0");
    auto result = updater::install_update(settings);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(read_file(install / "pellimoor"), NEW_PROGRAM);

    auto requests = host->requests();
    // Stops the test on a wrong count, since the indexing below would otherwise run past the end
    // of a shorter list.
    ASSERT_EQ(requests.size(), 2u);
    // The agent names the version from core/config.h, not settings.running_version, which the
    // fixture sets by hand.
    std::string agent = "pellimoor-updater/" + std::string(pm::config::VERSION);
    EXPECT_EQ(requests[0].path, "/linux/latest.json");
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[0].user_agent, agent);
    EXPECT_EQ(requests[1].path, "/bundle.tar.gz");
    EXPECT_EQ(requests[1].accept, "application/octet-stream");
    EXPECT_EQ(requests[1].user_agent, agent);
}

struct NoUpdate {
    const char* name;
    std::function<void(UpdateAttempt&)> arrange;
};

void PrintTo(const NoUpdate& c, std::ostream* os) {
    *os << c.name;
}

class NoUpdates : public UpdateAttempt, public ::testing::WithParamInterface<NoUpdate> {};

// Having nothing to install is a success with installed left false. The zero bundle count shows
// that the feed's answer alone settles it.
TEST_P(NoUpdates, SucceedWithoutDownloading) {
    GetParam().arrange(*this);
    auto result = updater::install_update(settings);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.installed);
    EXPECT_EQ(host->count("/linux/latest.json"), 1);
    EXPECT_EQ(host->count("/bundle.tar.gz"), 0);
    EXPECT_EQ(read_file(install / "pellimoor"), OLD_PROGRAM);
}

// A leading v does not change the comparison, and a pre-release sorts below its release, so
// 0.1.3-rc.1 is older than the running 0.1.3.
INSTANTIATE_TEST_SUITE_P(
    Table, NoUpdates,
    ::testing::Values(NoUpdate{"NoContent",
                               [](UpdateAttempt& t) {
                                   // A file named after the resource with .status added sets the
                                   // status the host answers with, here 204 for no content.
                                   write_file(t.root / "linux" / "latest.json.status", "204");
                               }},
                      NoUpdate{"SameVersion", [](UpdateAttempt& t) { t.publish("0.1.3"); }},
                      NoUpdate{"SameVersionWithV", [](UpdateAttempt& t) { t.publish("v0.1.3"); }},
                      NoUpdate{"LowerVersion", [](UpdateAttempt& t) { t.publish("0.1.2"); }},
                      NoUpdate{"PreReleaseOfRunning",
                               [](UpdateAttempt& t) { t.publish("0.1.3-rc.1"); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct Failing {
    const char* name;
    std::function<void(UpdateAttempt&)> arrange;
    // Tells how far the attempt got: 0 when it ended before the host saw a bundle request, 1 when
    // the bundle was asked for and the attempt then failed.
    int downloads;      // bundle requests expected
    const char* words;  // part of the failure text
};

void PrintTo(const Failing& c, std::ostream* os) {
    *os << c.name;
}

class FailingAttempts : public UpdateAttempt, public ::testing::WithParamInterface<Failing> {};

// Failures are reported through the result, not thrown, so each row reads ok, installed and error.
TEST_P(FailingAttempts, FailWithAMessageAndInstallNothing) {
    GetParam().arrange(*this);
    // Taken after arrange(), because InstallFolderIsNotABundle changes the install folder itself.
    auto before = snapshot(install);
    auto result = updater::install_update(settings);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.installed);
    EXPECT_NE(result.error.find(GetParam().words), std::string::npos) << result.error;
    // The failure text has to stay on one line, whichever step it comes from.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << result.error;
    // The Unreachable row has destroyed the host, so there is no count to read and its -1 is not
    // compared.
    if (host) {
        EXPECT_EQ(host->count("/bundle.tar.gz"), GetParam().downloads);
    }
    EXPECT_EQ(snapshot(install), before);
}

// Rows that call publish() first and then spoil one thing leave the rest valid, so the expected
// words point at that one cause. FeedMissing publishes nothing and gets the host's 404.
// BadConfiguredKey publishes nothing either, yet expects the key to be named, so a bad key has to
// be reported ahead of a missing feed.
INSTANTIATE_TEST_SUITE_P(
    Table, FailingAttempts,
    ::testing::Values(
        Failing{"ServerError",
                [](UpdateAttempt& t) { write_file(t.root / "linux" / "latest.json.status", "500"); },
                0, "status 500"},
        Failing{"FeedMissing", [](UpdateAttempt&) {}, 0, "status 404"},
        Failing{"NotAManifest",
                [](UpdateAttempt& t) { write_file(t.root / "linux" / "latest.json", "<html/>"); }, 0,
                "invalid update manifest"},
        Failing{"NoEntryForThisPlatform",
                [](UpdateAttempt& t) {
                    // The manifest is well formed and offers a newer version, but only for another
                    // platform; the error must name the platform that was looked for.
                    write_file(t.root / "linux" / "latest.json",
                               R"({"version":"0.2.0","platforms":{"darwin-x86_64-app":)"
                               R"({"url":"https://127.0.0.1/x","signature":"x"}}})");
                },
                0, "linux-x86_64"},
        Failing{"Unreachable",
                [](UpdateAttempt& t) {
                    // Read before reset(), which destroys the host.
                    int port = t.host->port();
                    t.host.reset();
                    t.settings.endpoint =
                        "https://127.0.0.1:" + std::to_string(port) + "/linux/latest.json";
                },
                -1, "failed"},
        Failing{"UntrustedCertificate",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    t.settings.ca_file.reset();  // the system store does not know the test CA
                },
                0, "certificate"},
        Failing{"PlainHttpBundle",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    auto text = read_file(t.root / "linux" / "latest.json");
                    auto at = text.find("https://");
                    text.replace(at, 8, "http://");
                    write_file(t.root / "linux" / "latest.json", text);
                },
                0, "failed"},
        Failing{"BundleMissing",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    write_file(t.root / "bundle.tar.gz.status", "404");
                },
                1, "status 404"},
        Failing{"BundleTooLarge",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    // Smaller than the published bundle. The request is still counted, so the
                    // limit takes effect once the host is answering.
                    t.settings.max_bundle_bytes = 64;
                },
                1, "more than 64 bytes"},
        Failing{"SignedByAnotherKey",
                [](UpdateAttempt& t) {
                    // May go out of scope with this function, because publish() finishes signing
                    // before it returns.
                    KeyPair other(t.dir.path, "other");
                    t.publish("0.2.0", "", &other);
                },
                1, "another key"},
        Failing{"ChangedByte",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    auto bytes = read_file(t.root / "bundle.tar.gz");
                    // Flips a single bit and keeps the size, so only the check against the
                    // signature made earlier can notice.
                    bytes[bytes.size() / 2] ^= 0x20;
                    write_file(t.root / "bundle.tar.gz", bytes);
                },
                1, "does not match"},
        Failing{"SignedForAnotherVersion", [](UpdateAttempt& t) { t.publish("0.2.0", "0.3.0"); }, 1,
                "version 0.3.0"},
        Failing{"InstallFolderIsNotABundle",
                [](UpdateAttempt& t) {
                    t.publish("0.2.0");
                    // Turns the folder into one the updater must not replace. The expected count
                    // of 0 means this is found before the bundle is downloaded.
                    fs::remove(t.install / MARKER);
                    write_file(t.install / "other-program", "keep me");
                },
                0, "not a PelliMoor bundle folder"},
        Failing{"BadConfiguredKey", [](UpdateAttempt& t) { t.settings.public_key = "not a key"; },
                0, "public key"}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused bundle must not be kept and reused: both failed attempts fetch the feed and the
// bundle, giving two requests for each.
TEST_F(UpdateAttempt, DownloadsAgainAfterARefusedSignature) {
    KeyPair other(dir.path, "other");
    publish("0.2.0", "", &other);
    EXPECT_FALSE(updater::install_update(settings).ok);
    EXPECT_FALSE(updater::install_update(settings).ok);
    EXPECT_EQ(host->count("/linux/latest.json"), 2);
    EXPECT_EQ(host->count("/bundle.tar.gz"), 2);

    publish("0.2.0");  // the host now serves a properly signed bundle
    auto result = updater::install_update(settings);
    EXPECT_TRUE(result.ok && result.installed) << result.error;
    EXPECT_EQ(read_file(install / "pellimoor"), NEW_PROGRAM);
}

}  // namespace

namespace {

// The script's output has to install as it stands, with only the manifest moved to where the feed
// is served.
TEST_F(UpdateAttempt, InstallsAReleaseMadeByTheReleaseScript) {
    fs::path staging = dir.path / "staging" / "PelliMoor";
    write_file(staging / "pellimoor", NEW_PROGRAM);
    fs::permissions(staging / "pellimoor", fs::perms(0755));
    write_file(staging / "lib" / "extra.txt", "extra");
    // A failing script makes run() throw, which ends the test here. The version goes in as v0.2.0
    // and is expected without the v in the manifest, the signature's comment and the archive's
    // name.
    run(std::string(PM_TEST_MAKE_RELEASE) + " --version v0.2.0 --folder " + quote(staging) +
        " --key " + quote(key->secret_file) + " --base-url " + quote(host->url("/releases/")) +
        " --out " + quote(root / "releases") + " --notes 'Faster start' >/dev/null");
    // The script writes the manifest beside the archive, while the settings ask for it under
    // linux/. The archive stays in releases/, matching the base URL given above.
    fs::rename(root / "releases" / "latest.json", root / "linux" / "latest.json");

    auto manifest = pm::Json::parse(read_file(root / "linux" / "latest.json"));
    EXPECT_EQ(manifest["version"], "0.2.0");
    EXPECT_EQ(manifest["notes"], "Faster start");
    // The manifest carries the signature file as base64. Decoded, its comment must end in the
    // version, since the updater compares that with the offered one.
    std::string signature_file =
        unbase64(manifest["platforms"]["linux-x86_64-folder"]["signature"]);
    EXPECT_NE(signature_file.find("\tversion:0.2.0\n"), std::string::npos) << signature_file;

    auto result = updater::install_update(settings);
    EXPECT_TRUE(result.ok && result.installed) << result.error;
    // The release carries the bundle marker, so the next update installs too;
    // the release's own folder is left as it was.
    auto installed = snapshot(install);
    // Erasing by key returns how many entries went, so this checks that the marker was installed
    // and also keeps it out of the comparison below.
    EXPECT_EQ(installed.erase(MARKER), 1u);
    // What the launchers need (looked at closely by the end-to-end test).
    for (const char* added :
         {"install-desktop-entry", "share/applications/dev.pellimoor.desktop.desktop",
          "share/icons/hicolor/32x32/apps/dev.pellimoor.desktop.png",
          "share/icons/hicolor/128x128/apps/dev.pellimoor.desktop.png",
          "share/icons/hicolor/256x256/apps/dev.pellimoor.desktop.png"}) {
        EXPECT_EQ(installed.count(added), 1u) << added;
    }
    // The files added by the script were checked by name above and are dropped here, so the rest
    // can be compared exactly. The "share" prefix also removes the entries for the folders
    // themselves.
    std::erase_if(installed, [](const auto& entry) {
        return entry.first == "install-desktop-entry" || entry.first.starts_with("share");
    });
    EXPECT_EQ(installed,
              (std::map<std::string, std::string>{
                  {"lib", "<dir>"}, {"lib/extra.txt", "extra"}, {"pellimoor", NEW_PROGRAM}}));
    EXPECT_FALSE(fs::exists(staging / MARKER));
    // The updater took the archive's address from the manifest, so the name the script chose is
    // the one requested.
    EXPECT_EQ(host->count("/releases/pellimoor-0.2.0-linux-x86_64.tar.gz"), 1);
}

struct ReleaseRefusal {
    const char* name;
    // Receives a staging folder that already holds a runnable program and adds the one thing the
    // script must refuse.
    std::function<void(const fs::path&)> arrange;
};

void PrintTo(const ReleaseRefusal& c, std::ostream* os) {
    *os << c.name;
}

class ReleaseScriptRefusals : public UpdateAttempt,
                              public ::testing::WithParamInterface<ReleaseRefusal> {};

TEST_P(ReleaseScriptRefusals, MakeNoRelease) {
    fs::path staging = dir.path / "staging" / "PelliMoor";
    write_file(staging / "pellimoor", NEW_PROGRAM);
    fs::permissions(staging / "pellimoor", fs::perms(0755));
    GetParam().arrange(staging);
    EXPECT_THROW(run(std::string(PM_TEST_MAKE_RELEASE) + " --version 0.2.0 --folder " +
                     quote(staging) + " --key " + quote(key->secret_file) +
                     " --base-url https://h/ --out " + quote(root / "releases") + " 2>/dev/null"),
                 std::runtime_error);
    // The manifest is what an updater asks for, so its absence means nothing is on offer.
    EXPECT_FALSE(fs::exists(root / "releases" / "latest.json"));
}

// The updater refuses bundles with these same two faults, so the script must stop before making
// one.
INSTANTIATE_TEST_SUITE_P(Table, ReleaseScriptRefusals,
                         ::testing::Values(ReleaseRefusal{"LinkInTheFolder",
                                                          [](const fs::path& staging) {
                                                              // The link is relative and leads to the program
                                                              // beside it; even a link that stays inside the
                                                              // folder is refused.
                                                              fs::create_symlink("pellimoor",
                                                                                 staging / "run");
                                                          }},
                                           ReleaseRefusal{"MarkerIsAFolder",
                                                          [](const fs::path& staging) {
                                                              fs::create_directory(staging /
                                                                                   MARKER);
                                                          }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
