// Signatures made by the real minisign, checked by the update component.
#include "core/config.h"
#include "shell/updater/error.h"
#include "shell/updater/minisign.h"
#include "shell/updater/version.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace updater_test;

// gtest builds a new fixture object for each test, so counter_ restarts at 0, while the static
// folder and keys last for the whole suite and minisign has to generate keys only once.
// SignatureRefusals inherits the set-up and runs it again for its own suite.
class Signatures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The folder has to exist first, because both key pairs are written into it.
        dir_ = new TempDir;
        release_ = new KeyPair(dir_->path, "release");
        other_ = new KeyPair(dir_->path, "other");
    }
    static void TearDownTestSuite() {
        delete release_;
        delete other_;
        // Removes the folder from disk, with the keys and every data and signature file in it.
        delete dir_;
    }

    // A bundle-like file with the given trusted comment, signed by `key`.
    std::pair<std::string, std::string> signed_data(const std::string& comment, bool legacy = false,
                                                    const KeyPair* key = nullptr) {
        // The content takes the counter before the increment and the file name takes it after: the
        // first call writes text ending in 0 to data1. After the call, "data" + counter_ therefore
        // names the newest file, which the tampering tests rely on to find its .minisig.
        std::string data = "bundle bytes \x01\x02\x03 " + std::to_string(counter_++);
        fs::path file = dir_->path / ("data" + std::to_string(counter_));
        write_file(file, data);
        return {data, (key ? key : release_)->sign(file, comment, legacy)};
    }

    static updater::PublicKey key() { return updater::parse_public_key(release_->configured()); }

    static inline TempDir* dir_ = nullptr;
    static inline KeyPair* release_ = nullptr;
    static inline KeyPair* other_ = nullptr;
    int counter_ = 0;
};

TEST_F(Signatures, PrehashedAndLegacyFormsVerifyAndReturnTheTrustedComment) {
    // The legacy form signs the file's bytes themselves, the other one a hash of them, so each
    // needs its own pass.
    for (bool legacy : {false, true}) {
        auto [data, signature] = signed_data("timestamp:1\tfile:b.tar.gz\tversion:0.2.0", legacy);
        EXPECT_EQ(updater::verify_signature(data, signature, key()),
                  "timestamp:1\tfile:b.tar.gz\tversion:0.2.0")
            << (legacy ? "legacy" : "prehashed");
    }
}

TEST_F(Signatures, ConfiguredKeyHasTheDocumentedShape) {
    // The file is a 55-character comment line with a 16-digit key id, a 56-character key line and
    // two newlines: 113 bytes, which base64 turns into 38 groups of 4, or 152 characters.
    EXPECT_EQ(release_->configured().size(), 152u);
    EXPECT_NO_THROW(updater::parse_public_key(pm::config::UPDATE_PUBKEY));
}

// An edit applied in place to the data, to the decoded text of the .minisig file, or to both.
struct Tamper {
    const char* name;
    std::function<void(std::string& data, std::string& signature_file)> change;
};

// gtest finds this overload by the argument's type and prints the name instead of the struct's raw
// bytes.
void PrintTo(const Tamper& c, std::ostream* os) {
    *os << c.name;
}

class SignatureRefusals : public Signatures, public ::testing::WithParamInterface<Tamper> {};

TEST_P(SignatureRefusals, RefuseTamperedDataOrSignature) {
    for (bool legacy : {false, true}) {
        auto [data, signature] = signed_data("timestamp:1\tversion:0.2.0", legacy);
        // signed_data returns the signature in base64, but the edits need the plain text, so it is
        // read back from disk and encoded again for the check.
        std::string file = read_file(dir_->path / ("data" + std::to_string(counter_) + ".minisig"));
        GetParam().change(data, file);
        EXPECT_THROW(updater::verify_signature(data, base64(file), key()), updater::Error)
            << GetParam().name << (legacy ? " legacy" : " prehashed");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignatureRefusals,
    ::testing::Values(Tamper{"ChangedByte", [](std::string& data, std::string&) { data[3] ^= 1; }},
                      Tamper{"AppendedByte", [](std::string& data, std::string&) { data += '\0'; }},
                      Tamper{"EditedTrustedComment",
                             [](std::string&, std::string& file) {
                                 // Both version texts are 13 characters long, so the file keeps
                                 // its length and layout and only the signature over the trusted
                                 // comment can reveal the edit.
                                 auto at = file.find("version:0.2.0");
                                 file.replace(at, 13, "version:0.9.0");
                             }},
                      Tamper{"SwappedSignatureLines",
                             [](std::string&, std::string& file) {
                                 // drop the global signature line
                                 file = file.substr(0, file.rfind('\n', file.size() - 2) + 1);
                             }},
                      Tamper{"NotMinisign",
                             [](std::string&, std::string& file) { file = "hello\n"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Signatures, RefusesASignatureOfAnotherKey) {
    auto [data, signature] = signed_data("version:0.2.0", false, other_);
    // Caught by hand rather than with EXPECT_THROW because the message matters: a foreign key must
    // be reported as such, not as damaged data.
    try {
        updater::verify_signature(data, signature, key());
        FAIL() << "accepted";
    } catch (const updater::Error& e) {
        EXPECT_NE(std::string(e.what()).find("another key"), std::string::npos) << e.what();
    }
}

TEST_F(Signatures, RefusesAnotherKeyEvenWithThisKeysId) {
    // A signature by another key, relabelled with this key's id, must still fail.
    auto [data, signature] = signed_data("version:0.2.0", false, other_);
    std::string file = read_file(dir_->path / ("data" + std::to_string(counter_) + ".minisig"));
    // The second line of a .minisig file holds the signature record: 2 bytes of algorithm, 8 of
    // key id and 64 of signature.
    auto line_start = file.find('\n') + 1;
    auto line_end = file.find('\n', line_start);
    std::string record = unbase64(file.substr(line_start, line_end - line_start));
    std::string public_file = read_file(release_->public_file);
    // The key line's 56 characters decode to 42 bytes: algorithm, key id and a 32-byte key. The id
    // sits at bytes 2 to 9, as in the signature record, so the same range is copied across.
    std::string key_record = unbase64(public_file.substr(public_file.find('\n') + 1, 56));
    record.replace(2, 8, key_record.substr(2, 8));
    file.replace(line_start, line_end - line_start, base64(record));
    // With the ids now equal, the refusal has to come from the cryptographic check itself.
    EXPECT_THROW(updater::verify_signature(data, base64(file), key()), updater::Error);
}

struct VersionField {
    const char* comment;
    const char* offered;
    bool accepted;
};

void PrintTo(const VersionField& c, std::ostream* os) {
    *os << "\"" << c.comment << "\" for " << c.offered;
}

class SignedVersion : public ::testing::TestWithParam<VersionField> {};

TEST_P(SignedVersion, MustMatchTheOfferWhenNamed) {
    const auto& c = GetParam();
    auto offered = updater::parse_feed_version(c.offered);
    // Ends the test here if the offer does not parse, since it is dereferenced below.
    ASSERT_TRUE(offered);
    if (c.accepted) {
        EXPECT_NO_THROW(updater::check_signed_version(c.comment, *offered)) << c.comment;
    } else {
        EXPECT_THROW(updater::check_signed_version(c.comment, *offered), updater::Error)
            << c.comment;
    }
}

// A version counts only as a tab-separated field of its own, so "file:version:0.9.0" names none
// and passes, as does an empty comment. A leading v makes no difference on either side, but a
// pre-release or build suffix does. A field that is present but empty or unreadable is refused,
// not treated as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, SignedVersion,
    ::testing::Values(VersionField{"timestamp:1\tfile:x\tversion:0.2.0", "0.2.0", true},
                      VersionField{"version:v0.2.0", "0.2.0", true},
                      VersionField{"timestamp:1\tversion:0.2.0", "v0.2.0", true},
                      VersionField{"timestamp:1\tfile:x", "0.2.0", true},
                      VersionField{"", "0.2.0", true},
                      VersionField{"file:version:0.9.0", "0.2.0", true},
                      VersionField{"timestamp:1\tversion:0.3.0", "0.2.0", false},
                      VersionField{"version:0.2.0-rc.1", "0.2.0", false},
                      VersionField{"version:0.2.0+b", "0.2.0", false},
                      VersionField{"version:", "0.2.0", false},
                      VersionField{"version:banana", "0.2.0", false}));

}  // namespace
